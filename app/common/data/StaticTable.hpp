#pragma once

#include "app/common/data/StaticText.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// A table of the static data keyed by text, walked in the order its keys were first added.
// Each key is stored once, in its entry; the index holds only where the entry is. Entries live
// in blocks that never move (each block holds as many entries as all before it), so references
// to an entry stay valid for the table's life; later code keeps references to its records.
// The document its texts view is kept alive by the table (keep()), and by its copies.
template<typename V>
class StaticTable {
public:
    using value_type = std::pair<const StaticText, V>;

    template<bool Const>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = StaticTable::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using Blocks = std::conditional_t<Const, const std::vector<std::vector<value_type>>, std::vector<std::vector<value_type>>>;

        Iterator() = default;
        Iterator(Blocks* blocks, std::size_t block, std::size_t pos)
            : m_blocks(blocks)
            , m_block(block)
            , m_pos(pos)
        {
        }
        operator Iterator<true>() const { return {m_blocks, m_block, m_pos}; }

        reference operator*() const { return (*m_blocks)[m_block][m_pos]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++()
        {
            if (++m_pos == (*m_blocks)[m_block].size()) {
                ++m_block;
                m_pos = 0;
            }
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_block == other.m_block && m_pos == other.m_pos; }

    private:
        Blocks* m_blocks = nullptr;
        std::size_t m_block = 0;
        std::size_t m_pos = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    StaticTable() = default;
    StaticTable(const StaticTable& other) { *this = other; }
    StaticTable& operator=(const StaticTable& other)
    {
        if (this != &other) {
            clear();
            reserve(other.size());
            for (const value_type& entry : other)
                try_emplace(entry.first, entry.second);
            m_text = other.m_text;
        }
        return *this;
    }
    // Moving the blocks keeps the entries where they are.
    StaticTable(StaticTable&& other) noexcept { *this = std::move(other); }
    StaticTable& operator=(StaticTable&& other) noexcept
    {
        if (this == &other)
            return *this;
        m_blocks = std::move(other.m_blocks);
        m_slots = std::move(other.m_slots);
        m_size = std::exchange(other.m_size, 0);
        m_text = std::move(other.m_text);
        other.clear();
        return *this;
    }

    iterator begin() { return {&m_blocks, 0, 0}; }
    iterator end() { return {&m_blocks, m_blocks.size(), 0}; }
    const_iterator begin() const { return {&m_blocks, 0, 0}; }
    const_iterator end() const { return {&m_blocks, m_blocks.size(), 0}; }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Room for count entries without a new block.
    void reserve(std::size_t count)
    {
        if (m_blocks.empty() && count > 0)
            m_blocks.emplace_back().reserve(count);
        if (count * 2 > m_slots.size())
            rehash(count);
    }

    // What the texts of the entries view; kept as long as the table or a copy of it lives.
    void keep(std::shared_ptr<const void> text) { m_text = std::move(text); }
    const std::shared_ptr<const void>& text() const { return m_text; }

    iterator find(std::string_view key)
    {
        const Slot* slot = lookUp(key, std::hash<std::string_view>{}(key));
        return slot->empty() ? end() : iterator(&m_blocks, slot->block, slot->pos);
    }
    const_iterator find(std::string_view key) const
    {
        const Slot* slot = lookUp(key, std::hash<std::string_view>{}(key));
        return slot->empty() ? end() : const_iterator(&m_blocks, slot->block, slot->pos);
    }
    bool contains(std::string_view key) const { return find(key) != end(); }

    V& at(std::string_view key)
    {
        auto it = find(key);
        if (it == end())
            throw std::out_of_range("StaticTable::at: no such key");
        return it->second;
    }
    const V& at(std::string_view key) const
    {
        auto it = find(key);
        if (it == end())
            throw std::out_of_range("StaticTable::at: no such key");
        return it->second;
    }

    // Adds a default value at the end when the key is new.
    V& operator[](StaticText key) { return try_emplace(std::move(key)).first->second; }

    // The hash a key is filed under.
    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
    // Brings the index slot of a key with that hash into the cache while the caller reads on:
    // a large table's index is out of the cache, and the load would otherwise wait on it at
    // every row. Inlined by force: GCC otherwise takes a function that only prefetches for one
    // without effect, and drops its calls.
    [[gnu::always_inline]] void prefetch(std::size_t hash) const
    {
        if (const Slot* slots = m_slots.data())
            __builtin_prefetch(slots + (hash & (m_slots.size() - 1)));
    }

    // An existing key keeps its value and place; the bool says whether one was added.
    template<typename... Args>
    std::pair<iterator, bool> try_emplace(StaticText key, Args&&... args)
    {
        std::size_t hash = hashOf(key);
        return try_emplace_hashed(hash, std::move(key), std::forward<Args>(args)...);
    }
    // As try_emplace, with the key's hashOf() already taken.
    template<typename... Args>
    std::pair<iterator, bool> try_emplace_hashed(std::size_t hash, StaticText key, Args&&... args)
    {
        assert(hash == hashOf(key));
        if (2 * (m_size + 1) > m_slots.size())
            rehash(2 * m_size);
        Slot* slot = lookUp(key, hash);
        if (!slot->empty())
            return {iterator(&m_blocks, slot->block, slot->pos), false};
        if (m_blocks.empty() || m_blocks.back().size() == m_blocks.back().capacity())
            m_blocks.emplace_back().reserve(m_size < 16 ? 16 : m_size);
        std::vector<value_type>& block = m_blocks.back();
        block.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
            std::forward_as_tuple(std::forward<Args>(args)...));
        *slot = {hash, std::uint32_t(m_blocks.size() - 1), std::uint32_t(block.size() - 1)};
        ++m_size;
        return {iterator(&m_blocks, slot->block, slot->pos), true};
    }
    template<typename... Args>
    std::pair<iterator, bool> emplace(StaticText key, Args&&... args)
    {
        return try_emplace(std::move(key), std::forward<Args>(args)...);
    }

    void clear()
    {
        m_blocks.clear();
        m_slots.clear();
        m_size = 0;
        m_text.reset();
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::uint32_t block = kEmpty;
        std::uint32_t pos = 0;
        bool empty() const { return block == kEmpty; }
    };
    static constexpr std::uint32_t kEmpty = ~std::uint32_t(0);
    static inline const Slot kNoSlot{};

    const value_type& entryOf(const Slot& slot) const { return m_blocks[slot.block][slot.pos]; }

    // The slot of key, or the empty one where it would go (linear probing, at most half full).
    Slot* lookUp(std::string_view key, std::size_t hash)
    {
        return const_cast<Slot*>(std::as_const(*this).lookUp(key, hash));
    }
    const Slot* lookUp(std::string_view key, std::size_t hash) const
    {
        if (m_slots.empty())
            return &kNoSlot;
        std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.empty() || (slot.hash == hash && std::string_view(entryOf(slot).first) == key))
                return &slot;
        }
    }
    void rehash(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        for (const Slot& slot : old) {
            if (slot.empty())
                continue;
            std::size_t i = slot.hash & (capacity - 1);
            while (!m_slots[i].empty())
                i = (i + 1) & (capacity - 1);
            m_slots[i] = slot;
        }
    }

    std::vector<std::vector<value_type>> m_blocks;
    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    std::shared_ptr<const void> m_text;
};

} // namespace vantrel
