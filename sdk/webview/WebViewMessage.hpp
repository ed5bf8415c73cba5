#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace sdk {

// The arguments of a message: each key once, iterated in key order (bytes compared, the order
// std::map<std::string, std::string> kept them in, so whatever prints them prints as before).
// A flat list with room for the usual few inside; the texts belong to the message.
class WebViewArgs {
public:
    using value_type = std::pair<std::string_view, std::string_view>; // key, value
    using const_iterator = const value_type*;
    using iterator = const_iterator;

    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // end() when the key is absent.
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != end(); }
    // Throws std::out_of_range when the key is absent, as std::map::at does.
    std::string_view at(std::string_view key) const;

    bool operator==(const WebViewArgs& other) const;
    // For tables of expected arguments.
    friend bool operator==(const WebViewArgs& args, const std::map<std::string, std::string>& expected);

private:
    friend class WebViewMessage;

    value_type* data() { return m_spilled ? m_spill.data() : m_inline; }
    const value_type* data() const { return m_spilled ? m_spill.data() : m_inline; }
    void clear();
    // Where key belongs in key order; *found tells whether it is there already.
    std::size_t position(std::string_view key, bool* found) const;
    void insert(std::size_t at, std::string_view key, std::string_view value)
    {
        // The usual case, a key after the others with room inside, without a call.
        if (!m_spilled && at == m_size && m_size < kInline) {
            m_inline[m_size].first = key;
            m_inline[m_size].second = value;
            ++m_size;
            return;
        }
        insertMoving(at, {key, value});
    }
    void insertMoving(std::size_t at, value_type pair);

    static constexpr std::size_t kInline = 6;
    value_type m_inline[kInline];
    std::vector<value_type> m_spill; // all of them, once there are more than kInline
    std::size_t m_size = 0;
    bool m_spilled = false;
};

// One message from a page: the address it navigated to, split into a command.
//
// Lifetime: a message parsed in place (the handlers' message, or parseWebViewMessage into a
// message of the caller's) views the address it came from wherever that needed no decoding, so
// it is good only while that address lives: during the dispatch for handlers. To keep one
// beyond that, copy it: a copy (or a move, or a message built from its parts) owns all its
// text, and so does what the optional-returning parse gives.
class WebViewMessage {
public:
    std::string_view scheme; // as sent: not decoded, case kept
    std::string_view path;   // decoded, trailing "/" removed
    WebViewArgs args;        // decoded; a repeated key holds "old,new"

    WebViewMessage() = default;
    // An owning message of these parts; a repeated key joins its values as parsing does.
    WebViewMessage(std::string_view scheme, std::string_view path,
                   std::initializer_list<WebViewArgs::value_type> args = {});
    WebViewMessage(const WebViewMessage& other) { ownCopyOf(other); }
    WebViewMessage(WebViewMessage&& other) { ownCopyOf(other); }
    WebViewMessage& operator=(const WebViewMessage& other);
    WebViewMessage& operator=(WebViewMessage&& other) { return *this = other; }

    // The same scheme, path and arguments.
    bool operator==(const WebViewMessage& other) const;

    // Adds an argument as a page would send it again: a key already there gets ",value".
    // Its text is copied into the message.
    void addArg(std::string_view key, std::string_view value);

private:
    friend bool parseWebViewMessage(std::string_view url, WebViewMessage& message);

    void clear();
    // The path and the arguments of rest, the address after its scheme separator. With
    // stopAtColon, false as soon as a ":" comes, which may start a separator to drop first.
    bool readCommand(std::string_view rest, bool stopAtColon);
    void ownCopyOf(const WebViewMessage& other);
    // A view of text, copied into the message.
    std::string_view own(std::string_view text);
    // Makes room for n more bytes of owned text; the views of it follow when it has to move.
    void reserveText(std::size_t n);
    // Into slot: raw itself when it is plain (nothing to decode), else its decoded copy here.
    void decodeInto(std::string_view raw, std::string_view& slot, bool plain)
    {
        if (plain)
            slot = raw;
        else
            decodeCopy(raw, slot);
    }
    void decodeCopy(std::string_view raw, std::string_view& slot);
    // Adds key and value (views the message may hold); a repeated key joins the values.
    void put(std::string_view key, std::string_view value);
    template<typename F>
    void forEachView(F&& visit);

    std::string m_text;   // the decoded and copied pieces
    std::string m_joined; // the address with its further separators removed, when it had any
    std::string_view m_pending[2]; // a key and value on their way in, followed like the rest
};

// Builds the message of a page navigation. Pages rely on this exact split, quirks included:
// the first of "://", ":/", ":" that occurs separates the scheme, every further occurrence of
// it vanishes, only the text between the first and second "?" carries arguments, and a pair
// without "=" is skipped. nullopt when the address has no separator at all. The message owns
// its text.
std::optional<WebViewMessage> parseWebViewMessage(std::string_view url);
// The same into a message the caller keeps (its storage is reused); false as nullopt above.
// The message views url (see WebViewMessage), so url must outlive its use.
bool parseWebViewMessage(std::string_view url, WebViewMessage& message);
// A temporary string would leave the message viewing freed text.
template<typename S>
    requires(std::is_same_v<std::remove_cvref_t<S>, std::string> && !std::is_lvalue_reference_v<S>)
bool parseWebViewMessage(S&& url, WebViewMessage& message) = delete;

// "%XX" becomes that byte and "+" a space; the bytes are read as UTF-8, each broken sequence
// becoming U+FFFD. A "%" without two hexadecimal digits stays as it is. A text without "%"
// and "+" comes back unchanged.
std::string decodeUrlComponent(std::string_view text);

} // namespace sdk
