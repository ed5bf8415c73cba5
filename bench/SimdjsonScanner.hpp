#pragma once

#include "app/common/data/JsonScanner.hpp"

#include <simdjson.h>

#include <cstring>
#include <string>
#include <string_view>

namespace vantrel {

// simdjson's On-Demand reader in the shape of JsonScanner, so the static-data walk
// (app/common/data/StaticDataWalk.hpp) can run on either and the two be weighed on the same
// document. simdjson reads past the end of its input, so the scanner works on its own copy
// with simdjson's padding; texts are views into that copy, escaped ones decoded where they
// stand, and all last as long as the scanner. Skipped values are walked to their scalars, so
// that what is skipped is still checked. Where the two differ: simdjson refuses some malformed
// documents as a whole before the walk (a raw control character, text after the object, bytes
// that are not UTF-8), so their reasons name byte 0 rather than the fault. The On-Demand
// reader is compiled into this program for the machine's baseline instruction set.
class SimdjsonScanner {
public:
    using SyntaxError = JsonScanner::SyntaxError;

    explicit SimdjsonScanner(std::string_view text)
    {
        m_text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
        m_text.assign(text);
        std::size_t start = m_text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        m_start = start;
        // An error here is thrown at the first read, inside the caller's handling.
        m_error = parser().iterate(m_text.data() + start, m_text.size() - start, m_text.capacity() - start).get(m_doc);
    }

    bool lasts(std::string_view) const { return true; }

    bool atEnd()
    {
        if (!m_started) {
            for (std::size_t i = m_start; i < m_text.size(); ++i)
                if (!isSpace(m_text[i]))
                    return false;
            return true;
        }
        const char* at = nullptr;
        return m_doc.current_location().get(at) == simdjson::OUT_OF_BOUNDS;
    }

    char peek()
    {
        check(m_error);
        simdjson::ondemand::json_type type;
        check(m_started ? m_value.type().get(type) : m_doc.type().get(type));
        switch (type) {
        case simdjson::ondemand::json_type::object: return '{';
        case simdjson::ondemand::json_type::array: return '[';
        case simdjson::ondemand::json_type::string: return '"';
        case simdjson::ondemand::json_type::boolean: return 't';
        case simdjson::ondemand::json_type::null: return 'n';
        case simdjson::ondemand::json_type::number: return '0';
        }
        return '0';
    }

    template<typename F>
    void object(F&& onMember)
    {
        simdjson::ondemand::object object;
        if (!m_started) {
            m_started = true;
            check(m_doc.get_object().get(object));
        } else {
            check(m_value.get_object().get(object));
        }
        for (auto member : object) {
            simdjson::ondemand::field field;
            check(std::move(member).get(field));
            std::string_view key;
            check(field.unescaped_key().get(key));
            m_value = field.value();
            onMember(key);
        }
    }

    template<typename F>
    void array(F&& onElement)
    {
        simdjson::ondemand::array array;
        check(m_value.get_array().get(array));
        for (auto element : array) {
            check(std::move(element).get(m_value));
            onElement();
        }
    }

    std::string_view readText()
    {
        std::string_view raw = m_value.raw_json_token();
        while (!raw.empty() && isSpace(raw.back()))
            raw.remove_suffix(1);
        if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
            throw SyntaxError{};
        std::string_view inner = raw.substr(1, raw.size() - 2);
        if (!std::memchr(inner.data(), '\\', inner.size()))
            return inner;
        std::string_view decoded;
        if (m_value.get_string().get(decoded))
            return decodeOurselves(inner);
        char* at = const_cast<char*>(inner.data());
        std::memmove(at, decoded.data(), decoded.size());
        return {at, decoded.size()};
    }

    void skipValue()
    {
        if (!m_started) {
            check(m_doc.type().error());
            m_started = true;
            return;
        }
        skip(m_value);
    }

    std::size_t offset()
    {
        const char* at = nullptr;
        if (m_error)
            return m_start;
        if (m_doc.current_location().get(at))
            return m_text.size();
        return std::size_t(at - m_text.data());
    }

private:
    static simdjson::ondemand::parser& parser()
    {
        static thread_local simdjson::ondemand::parser parser;
        return parser;
    }
    // As JsonScanner: deeper documents are refused rather than risking the stack.
    static constexpr int kMaxDepth = 256;
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static void check(simdjson::error_code error)
    {
        if (error)
            throw SyntaxError{};
    }

    // Walks a value to its scalars, checking each.
    static void skip(simdjson::ondemand::value& value, int depth = 0)
    {
        if (depth > kMaxDepth)
            throw SyntaxError{};
        simdjson::ondemand::json_type type;
        check(value.type().get(type));
        switch (type) {
        case simdjson::ondemand::json_type::object: {
            simdjson::ondemand::object object;
            check(value.get_object().get(object));
            for (auto member : object) {
                simdjson::ondemand::field field;
                check(std::move(member).get(field));
                check(field.unescaped_key().error());
                simdjson::ondemand::value inner = field.value();
                skip(inner, depth + 1);
            }
            return;
        }
        case simdjson::ondemand::json_type::array: {
            simdjson::ondemand::array array;
            check(value.get_array().get(array));
            for (auto element : array) {
                simdjson::ondemand::value inner;
                check(std::move(element).get(inner));
                skip(inner, depth + 1);
            }
            return;
        }
        case simdjson::ondemand::json_type::string:
            // A string simdjson cannot decode (a lone surrogate) is still JSON.
            return;
        case simdjson::ondemand::json_type::boolean:
            check(value.get_bool().error());
            return;
        case simdjson::ondemand::json_type::null: {
            bool null = false;
            check(value.is_null().get(null));
            if (!null)
                throw SyntaxError{};
            return;
        }
        case simdjson::ondemand::json_type::number:
            check(value.get_number().error());
            return;
        }
    }

    // Escapes simdjson refuses (a lone surrogate) read as U+FFFD, as JsonScanner reads them.
    std::string_view decodeOurselves(std::string_view inner)
    {
        std::string quoted;
        quoted.reserve(inner.size() + 2);
        quoted += '"';
        quoted += inner;
        quoted += '"';
        JsonScanner scanner(quoted);
        scanner.readString(m_scratch);
        char* at = const_cast<char*>(inner.data());
        std::memcpy(at, m_scratch.data(), m_scratch.size());
        return {at, m_scratch.size()};
    }

    std::string m_text;
    std::size_t m_start = 0;
    simdjson::ondemand::document m_doc;
    simdjson::ondemand::value m_value;
    bool m_started = false;
    simdjson::error_code m_error = simdjson::SUCCESS;
    std::string m_scratch;
};

} // namespace vantrel
