#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel {

// A text of the static data. The load makes views into the one store of field texts that its
// table keeps (StaticText::view), so that a catalogue of thousands of rows costs no string per
// field; a text made from a string anywhere else owns a copy, so that code filling records by
// hand cannot leave one pointing at a temporary. It reads as a std::string_view and converts
// to a std::string.
class StaticText : public std::string_view {
public:
    StaticText() = default;
    StaticText(const char* text)
        : StaticText(std::string_view(text), Own{})
    {
    }
    StaticText(const std::string& text)
        : StaticText(std::string_view(text), Own{})
    {
    }

    // A view of text that the caller keeps alive for as long as this text and its copies live.
    static StaticText view(std::string_view text) { return StaticText(text); }
    // A copy of text.
    static StaticText copy(std::string_view text) { return StaticText(text, Own{}); }

    StaticText(const StaticText& other)
        : StaticText(other.m_owned ? StaticText(other, Own{}) : StaticText(std::string_view(other)))
    {
    }
    StaticText(StaticText&& other) noexcept
        : std::string_view(other)
        , m_owned(std::move(other.m_owned))
    {
        static_cast<std::string_view&>(other) = {};
    }
    StaticText& operator=(const StaticText& other)
    {
        if (this != &other)
            *this = StaticText(other);
        return *this;
    }
    StaticText& operator=(StaticText&& other) noexcept
    {
        static_cast<std::string_view&>(*this) = other;
        m_owned = std::move(other.m_owned);
        static_cast<std::string_view&>(other) = {};
        return *this;
    }

    operator std::string() const { return std::string(data(), size()); }
    std::string_view str() const { return *this; }

    // Whether this text owns its bytes (a view's bytes belong to a document).
    bool owned() const { return m_owned != nullptr; }

private:
    struct Own {};
    explicit StaticText(std::string_view text)
        : std::string_view(text)
    {
    }
    StaticText(std::string_view text, Own)
    {
        if (text.empty())
            return;
        m_owned = std::make_unique<char[]>(text.size());
        std::memcpy(m_owned.get(), text.data(), text.size());
        static_cast<std::string_view&>(*this) = std::string_view(m_owned.get(), text.size());
    }

    std::unique_ptr<char[]> m_owned;
};

// Test failures show the text, not its bytes one by one.
inline void PrintTo(const StaticText& text, std::ostream* out)
{
    *out << '"' << std::string_view(text) << '"';
}

} // namespace vantrel

template<>
struct std::hash<vantrel::StaticText> : std::hash<std::string_view> {
};
