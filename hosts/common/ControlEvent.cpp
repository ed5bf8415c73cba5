/*
 * Holds each event as a JSON line and as fields, and derives one from the other: an object is
 * dumped at once, while a line is parsed only when fields() is first called. The append functions
 * let a caller write such a line without building an object. RecentEvents copies names and lines
 * into a ring of reused slots, so what it keeps outlives the buffer an event's line views.
 */
#include "hosts/common/ControlEvent.hpp"

#include "engine/text/Utf8.hpp"
#include "hosts/common/ControlCommands.hpp"

#include <charconv>

using nlohmann::json;

namespace host {

namespace {

// The most storage a kept line holds on to once cleared.
constexpr std::size_t kMaxKeptCapacity = 4096;

} // namespace

ControlEvent::ControlEvent(json fields)
{
    try {
        // This strict dump throws on bytes that are not UTF-8. Only then is the text dumped again
        // with replacement and parsed back, so that line and fields hold the same characters.
        m_ownLine = fields.dump();
    } catch (const json::type_error&) {
        m_ownLine = fields.dump(-1, ' ', false, json::error_handler_t::replace);
        fields = json::parse(m_ownLine);
    }
    m_fields = std::move(fields);
    m_line = m_ownLine;
    // Looked up after the move, because the name is a view of the string inside m_fields. Without
    // a text "ev" it stays empty.
    if (auto ev = m_fields->find("ev"); ev != m_fields->end() && ev->is_string())
        m_name = ev->get_ref<const std::string&>();
}

const json& ControlEvent::fields() const
{
    if (!m_fields)
        m_fields = json::parse(m_line);
    return *m_fields;
}

bool appendJsonText(std::string& line, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    bool ascii = true;
    line += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        ascii &= c < 0x80;
        switch (c) {
        case '\b': line += "\\b"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\f': line += "\\f"; break;
        case '\r': line += "\\r"; break;
        case '"': line += "\\\""; break;
        case '\\': line += "\\\\"; break;
        default:
            if (c < 0x20) {
                line += "\\u00";
                line += kHex[c >> 4];
                line += kHex[c & 15];
            } else {
                line += ch;
            }
        }
    }
    line += '"';
    return ascii || engine::isUtf8(text);
}

void appendJsonNumber(std::string& line, long long value)
{
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error; // 24 characters hold any long long
    line.append(digits, end);
}

void RecentEvents::add(const ControlEvent& event)
{
    Kept* slot;
    // Slots left by clear() are filled first, then new ones are made up to m_max, then the oldest
    // is overwritten. With a max of 3 the fourth event lands in slot 0 and m_first becomes 1, so
    // the order is 1, 2, 0.
    if (m_count < m_kept.size()) {
        slot = &m_kept[(m_first + m_count) % m_kept.size()];
        ++m_count;
    } else if (m_kept.size() < m_max) {
        slot = &m_kept.emplace_back();
        ++m_count;
    } else if (m_max > 0) {
        slot = &m_kept[m_first];
        m_first = (m_first + 1) % m_kept.size();
    } else {
        return;
    }
    slot->name.assign(event.name());
    slot->line.assign(event.line());
}

void RecentEvents::clear()
{
    // A long line (a script with a receipt, say) is not held on to for the next ones.
    for (std::size_t i = 0; i < m_count; ++i)
        if (Kept& kept = m_kept[(m_first + i) % m_kept.size()]; kept.line.capacity() > kMaxKeptCapacity)
            std::string().swap(kept.line);
    m_first = 0;
    m_count = 0;
}

bool RecentEvents::anyWaitedFor(const json& want) const
{
    const json& ev = want["ev"];
    if (!ev.is_string())
        return false;
    for (std::size_t i = 0; i < m_count; ++i) {
        const Kept& kept = m_kept[(m_first + i) % m_kept.size()];
        // Only an event of the name waited for is read back.
        if (kept.name == ev.get_ref<const std::string&>() && waitedFor(json::parse(kept.line), want))
            return true;
    }
    return false;
}

} // namespace host
