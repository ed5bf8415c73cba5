#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace vantrel {

// Copies of texts, packed into blocks that never move: a view of a kept text stays valid for
// the store's life. The static data keeps its field texts here, one allocation per block
// rather than one per text, and none of the document's keys and punctuation.
class TextStore {
public:
    // The first block's size; each later one is at least as large as all before it.
    explicit TextStore(std::size_t firstBlock = 4096)
        : m_next(std::max<std::size_t>(firstBlock, 64))
    {
    }
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    // A copy of text, valid as long as the store (or until clear()).
    std::string_view keep(std::string_view text)
    {
        if (text.empty())
            return {};
        if (text.size() > m_left)
            grow(text.size());
        char* at = m_at;
        std::memcpy(at, text.data(), text.size());
        m_at += text.size();
        m_left -= text.size();
        return {at, text.size()};
    }

    // Forgets every text, keeping the first block for the next.
    void clear()
    {
        if (m_blocks.empty())
            return;
        m_blocks.resize(1);
        m_at = m_blocks.front().get();
        m_left = m_total = m_next = m_firstSize;
    }

private:
    void grow(std::size_t needed)
    {
        std::size_t size = std::max(m_next, needed);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        if (m_blocks.size() == 1)
            m_firstSize = size;
        m_at = m_blocks.back().get();
        m_left = size;
        m_next = m_total += size;
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_at = nullptr;
    std::size_t m_left = 0;
    std::size_t m_next;
    std::size_t m_total = 0;
    std::size_t m_firstSize = 0;
};

} // namespace vantrel
