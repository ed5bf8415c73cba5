#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>
#include <utility>

namespace vantrel {

// A map that is walked in the order its keys were first added. Entries live in a list, so
// references and iterators to an entry stay valid until that entry is erased; later code
// keeps references to records of the configuration's maps. Each key is stored once, in its
// entry; the index is one flat table (open addressing, linear probing, at most half full) of
// where each entry is, so that a map of thousands of entries is not thousands of index nodes
// spread over the heap.
template<typename K, typename V, typename Hash = std::hash<K>>
class OrderedMap {
public:
    using value_type = std::pair<const K, V>;
    using iterator = typename std::list<value_type>::iterator;
    using const_iterator = typename std::list<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> entries)
    {
        for (const value_type& entry : entries)
            insert(entry);
    }
    OrderedMap(const OrderedMap& other)
        : m_entries(other.m_entries)
    {
        reindex();
    }
    OrderedMap& operator=(const OrderedMap& other)
    {
        if (this != &other) {
            m_entries = other.m_entries;
            reindex();
        }
        return *this;
    }
    // Moving a list keeps its nodes, so the index stays right.
    OrderedMap(OrderedMap&& other) noexcept
        : m_entries(std::move(other.m_entries))
        , m_slots(std::move(other.m_slots))
    {
        other.clear();
    }
    OrderedMap& operator=(OrderedMap&& other) noexcept
    {
        if (this != &other) {
            m_entries = std::move(other.m_entries);
            m_slots = std::move(other.m_slots);
            other.clear();
        }
        return *this;
    }

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    std::size_t size() const { return m_entries.size(); }
    // Room in the index for count keys, so filling a large map does not rehash on the way.
    void reserve(std::size_t count) { grow(count); }
    bool empty() const { return m_entries.empty(); }

    iterator find(const K& key)
    {
        if (m_slots.empty())
            return end();
        const Slot& slot = m_slots[lookUp(key, hashOf(key))];
        return slot.used() ? slot.entry : end();
    }
    const_iterator find(const K& key) const
    {
        if (m_slots.empty())
            return end();
        const Slot& slot = m_slots[lookUp(key, hashOf(key))];
        return slot.used() ? const_iterator(slot.entry) : end();
    }
    bool contains(const K& key) const { return find(key) != end(); }

    V& at(const K& key)
    {
        auto it = find(key);
        if (it == end())
            throw std::out_of_range("OrderedMap::at: no such key");
        return it->second;
    }
    const V& at(const K& key) const
    {
        auto it = find(key);
        if (it == end())
            throw std::out_of_range("OrderedMap::at: no such key");
        return it->second;
    }

    // Adds a default value at the end when the key is new.
    V& operator[](const K& key) { return try_emplace(key).first->second; }

    // An existing key keeps its value and place; the bool says whether one was added.
    template<typename... Args>
    std::pair<iterator, bool> try_emplace(const K& key, Args&&... args)
    {
        if (2 * (m_entries.size() + 1) > m_slots.size())
            grow(m_entries.size() + 1);
        std::size_t hash = hashOf(key);
        Slot& slot = m_slots[lookUp(key, hash)];
        if (slot.used())
            return {slot.entry, false};
        // A value that fails to build leaves the slot empty.
        m_entries.emplace_back(
            std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::forward<Args>(args)...));
        slot = {hash, std::prev(m_entries.end())};
        return {slot.entry, true};
    }
    template<typename... Args>
    std::pair<iterator, bool> emplace(const K& key, Args&&... args)
    {
        return try_emplace(key, std::forward<Args>(args)...);
    }
    std::pair<iterator, bool> insert(const value_type& entry) { return try_emplace(entry.first, entry.second); }
    std::pair<iterator, bool> insert(value_type&& entry) { return try_emplace(entry.first, std::move(entry.second)); }

    std::size_t erase(const K& key)
    {
        if (m_slots.empty())
            return 0;
        std::size_t at = lookUp(key, hashOf(key));
        if (!m_slots[at].used())
            return 0;
        m_entries.erase(m_slots[at].entry);
        vacate(at);
        return 1;
    }
    iterator erase(const_iterator pos)
    {
        vacate(lookUp(pos->first, hashOf(pos->first)));
        return m_entries.erase(pos);
    }

    void clear()
    {
        m_slots.clear();
        m_entries.clear();
    }

    bool operator==(const OrderedMap& other) const { return m_entries == other.m_entries; }

private:
    // hash 0 marks an empty slot; a key whose hash is 0 is filed under 1.
    struct Slot {
        std::size_t hash = 0;
        iterator entry{};
        bool used() const { return hash != 0; }
    };

    static std::size_t hashOf(const K& key)
    {
        std::size_t hash = Hash{}(key);
        return hash == 0 ? 1 : hash;
    }
    // The slot of key, or the empty one where it would go.
    std::size_t lookUp(const K& key, std::size_t hash) const
    {
        std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (!slot.used() || (slot.hash == hash && slot.entry->first == key))
                return i;
        }
    }
    // Empties slot at, moving later slots of the same run back into the hole so that every
    // key stays reachable from its home slot without a gap.
    void vacate(std::size_t at)
    {
        std::size_t mask = m_slots.size() - 1;
        for (std::size_t next = (at + 1) & mask; m_slots[next].used(); next = (next + 1) & mask) {
            std::size_t home = m_slots[next].hash & mask;
            bool staysBehind = at <= next ? (at < home && home <= next) : (at < home || home <= next);
            if (!staysBehind) {
                m_slots[at] = m_slots[next];
                at = next;
            }
        }
        m_slots[at] = Slot{};
    }
    // An index for at least count keys, at most half full.
    void grow(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        if (capacity <= m_slots.size())
            return;
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        for (const Slot& slot : old)
            if (slot.used())
                place(slot);
    }
    void place(const Slot& slot)
    {
        std::size_t mask = m_slots.size() - 1;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].used())
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
    void reindex()
    {
        m_slots.clear();
        if (m_entries.empty())
            return;
        grow(m_entries.size());
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            place({hashOf(it->first), it});
    }

    std::list<value_type> m_entries;
    std::vector<Slot> m_slots;
};

} // namespace vantrel
