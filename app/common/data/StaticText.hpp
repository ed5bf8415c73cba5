#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel {

class StaticField;

// A text of the static data. The load makes views into the one store of field texts that its
// table keeps (StaticText::view), so that a catalogue of thousands of rows costs no string per
// field; a text made from a string anywhere else owns a copy, so that code filling records by
// hand cannot leave one pointing at a temporary. It reads as a std::string_view and converts
// to a std::string. It takes 16 bytes, an advert row having fourteen of them.
class StaticText {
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
        : m_data(other.m_data)
        , m_size(other.m_size)
    {
        if (other.m_kind == Kind::Owned)
            *this = StaticText(other.str(), Own{});
    }
    StaticText(StaticText&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
        , m_kind(other.m_kind == Kind::Owned ? Kind::Owned : Kind::View)
    {
        other.m_kind = Kind::View;
    }
    StaticText& operator=(const StaticText& other)
    {
        if (this != &other)
            *this = StaticText(other);
        return *this;
    }
    StaticText& operator=(StaticText&& other) noexcept
    {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_kind = other.m_kind == Kind::Owned ? Kind::Owned : Kind::View;
            other.m_kind = Kind::View;
        }
        return *this;
    }
    ~StaticText() { release(); }

    std::string_view str() const noexcept { return {m_data, m_size}; }
    operator std::string_view() const noexcept { return str(); }
    operator std::string() const { return std::string(m_data, m_size); }

    const char* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    // Whether this text owns its bytes (a view's bytes belong to a store).
    bool owned() const noexcept { return m_kind == Kind::Owned; }

    bool operator==(const StaticText& other) const noexcept { return str() == other.str(); }
    bool operator==(std::string_view other) const noexcept { return str() == other; }
    bool operator==(const char* other) const noexcept { return str() == other; }
    bool operator==(const std::string& other) const noexcept { return str() == other; }
    auto operator<=>(const StaticText& other) const noexcept { return str() <=> other.str(); }
    auto operator<=>(std::string_view other) const noexcept { return str() <=> other; }

private:
    friend class StaticField;
    // Absent marks the text held by an empty StaticField.
    enum class Kind : std::uint32_t { View, Owned, Absent };
    struct Own {};

    explicit StaticText(std::string_view text)
        : m_data(text.data())
        , m_size(sizeOf(text))
    {
    }
    StaticText(std::string_view text, Own)
    {
        if (text.empty())
            return;
        auto* bytes = new char[text.size()];
        std::memcpy(bytes, text.data(), text.size());
        m_data = bytes;
        m_size = sizeOf(text);
        m_kind = Kind::Owned;
    }
    static std::uint32_t sizeOf(std::string_view text)
    {
        if (text.size() > UINT32_MAX)
            throw std::length_error("StaticText: a text of 4 GB or more");
        return static_cast<std::uint32_t>(text.size());
    }
    void release() noexcept
    {
        if (m_kind == Kind::Owned)
            delete[] m_data;
    }

    const char* m_data = nullptr;
    std::uint32_t m_size = 0;
    Kind m_kind = Kind::View;
};

inline std::ostream& operator<<(std::ostream& out, const StaticText& text)
{
    return out << text.str();
}

inline std::string& operator+=(std::string& out, const StaticText& text)
{
    return out.append(text.data(), text.size());
}

// Test failures show the text, not its bytes one by one.
inline void PrintTo(const StaticText& text, std::ostream* out)
{
    *out << '"' << text.str() << '"';
}

// A field of a static-data row: a text, or absent when the row did not give it (or gave null).
// It reads as std::optional<StaticText> does, in the space of one StaticText. An absent field
// is unequal to every text, "" included.
class StaticField {
public:
    StaticField() noexcept { m_text.m_kind = StaticText::Kind::Absent; }
    StaticField(std::nullopt_t) noexcept
        : StaticField()
    {
    }
    StaticField(StaticText text) noexcept
        : m_text(std::move(text))
    {
    }
    StaticField(const char* text)
        : m_text(text)
    {
    }
    StaticField(const std::string& text)
        : m_text(text)
    {
    }
    // A text copied or moved is never absent, so absence goes across by hand.
    StaticField(const StaticField& other)
        : m_text(other.m_text)
    {
        if (!other)
            reset();
    }
    StaticField(StaticField&& other) noexcept
    {
        bool present = other.has_value();
        m_text = std::move(other.m_text);
        if (!present)
            reset();
    }
    StaticField& operator=(const StaticField& other)
    {
        if (this != &other)
            *this = StaticField(other);
        return *this;
    }
    StaticField& operator=(StaticField&& other) noexcept
    {
        bool present = other.has_value();
        m_text = std::move(other.m_text);
        if (!present)
            reset();
        return *this;
    }
    StaticField& operator=(std::nullopt_t) noexcept
    {
        reset();
        return *this;
    }

    bool has_value() const noexcept { return m_text.m_kind != StaticText::Kind::Absent; }
    explicit operator bool() const noexcept { return has_value(); }

    const StaticText& operator*() const noexcept { return m_text; }
    StaticText& operator*() noexcept { return m_text; }
    const StaticText* operator->() const noexcept { return &m_text; }
    StaticText* operator->() noexcept { return &m_text; }
    const StaticText& value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    std::string_view value_or(std::string_view fallback) const noexcept
    {
        return has_value() ? m_text.str() : fallback;
    }

    void reset() noexcept
    {
        m_text = StaticText();
        m_text.m_kind = StaticText::Kind::Absent;
    }

    bool operator==(const StaticField& other) const noexcept
    {
        return has_value() == other.has_value() && (!has_value() || m_text == other.m_text);
    }
    bool operator==(std::nullopt_t) const noexcept { return !has_value(); }
    bool operator==(std::string_view text) const noexcept { return has_value() && m_text == text; }
    bool operator==(const char* text) const noexcept { return has_value() && m_text == text; }
    bool operator==(const std::string& text) const noexcept { return has_value() && m_text == text; }
    bool operator==(const StaticText& text) const noexcept { return has_value() && m_text == text; }

private:
    StaticText m_text;
};

inline void PrintTo(const StaticField& field, std::ostream* out)
{
    if (field)
        PrintTo(*field, out);
    else
        *out << "(absent)";
}

} // namespace vantrel

template<>
struct std::hash<vantrel::StaticText> : std::hash<std::string_view> {
};
