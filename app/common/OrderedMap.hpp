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
#include <unordered_map>
#include <utility>

namespace vantrel {

// A map that is walked in the order its keys were first added. Entries live in a list, so
// references and iterators to an entry stay valid until that entry is erased; later code
// keeps references to records of the configuration's maps. A text key is stored once, in its
// entry: the index holds a view of it.
template<typename K, typename V, typename Hash = std::hash<K>>
class OrderedMap {
    // A view of a text key. A new key is placed in the index as a view of the caller's text,
    // then repointed at the entry's own copy of the same text: one lookup finds or places it.
    struct TextKey {
        mutable std::string_view text;
        bool operator==(const TextKey& other) const { return text == other.text; }
    };
    struct TextKeyHash {
        std::size_t operator()(const TextKey& key) const { return std::hash<std::string_view>{}(key.text); }
    };
    static constexpr bool kTextKeys = std::is_same_v<K, std::string> && std::is_same_v<Hash, std::hash<K>>;
    using IndexKey = std::conditional_t<kTextKeys, TextKey, K>;
    using IndexHash = std::conditional_t<kTextKeys, TextKeyHash, Hash>;
    static IndexKey indexKey(const K& key)
    {
        if constexpr (kTextKeys)
            return TextKey{key};
        else
            return key;
    }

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
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    std::size_t size() const { return m_entries.size(); }
    // Room in the index for count keys, so filling a large map does not rehash on the way.
    void reserve(std::size_t count) { m_index.reserve(count); }
    bool empty() const { return m_entries.empty(); }

    iterator find(const K& key)
    {
        auto it = m_index.find(indexKey(key));
        return it == m_index.end() ? m_entries.end() : it->second;
    }
    const_iterator find(const K& key) const
    {
        auto it = m_index.find(indexKey(key));
        return it == m_index.end() ? m_entries.end() : const_iterator(it->second);
    }
    bool contains(const K& key) const { return m_index.contains(indexKey(key)); }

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
        auto [slot, isNew] = m_index.try_emplace(indexKey(key), m_entries.end());
        if (!isNew)
            return {slot->second, false};
        try {
            m_entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                std::forward_as_tuple(std::forward<Args>(args)...));
        } catch (...) {
            m_index.erase(slot);
            throw;
        }
        iterator added = std::prev(m_entries.end());
        if constexpr (kTextKeys)
            slot->first.text = added->first;
        slot->second = added;
        return {added, true};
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
        auto it = m_index.find(indexKey(key));
        if (it == m_index.end())
            return 0;
        m_entries.erase(it->second);
        m_index.erase(it);
        return 1;
    }
    iterator erase(const_iterator pos)
    {
        m_index.erase(indexKey(pos->first));
        return m_entries.erase(pos);
    }

    void clear()
    {
        m_index.clear();
        m_entries.clear();
    }

    bool operator==(const OrderedMap& other) const { return m_entries == other.m_entries; }

private:
    void reindex()
    {
        m_index.clear();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            m_index.emplace(indexKey(it->first), it);
    }

    std::list<value_type> m_entries;
    std::unordered_map<IndexKey, iterator, IndexHash> m_index;
};

} // namespace vantrel
