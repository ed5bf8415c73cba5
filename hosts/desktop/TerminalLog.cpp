/*
 * Turns page events into single log lines, with addresses shortened and control characters
 * escaped, and sends them through write. The last failure is remembered in m_lastFailure so that
 * the next popup line can name it, and m_processEnd tells whether that failure was an ended
 * process. Quiet mode drops only the output; this state is kept all the same.
 */
#include "hosts/desktop/TerminalLog.hpp"

#include <cstdio>
#include <utility>

namespace desktop {

TerminalLog::TerminalLog(std::ostream& out, bool quiet)
    : m_out(out)
    , m_quiet(quiet)
{
}

std::string TerminalLog::safeAddress(const std::string& url)
{
    std::string address = url.substr(0, url.find_first_of("?#"));
    auto authority = address.find("://");
    if (authority != std::string::npos) {
        auto start = authority + 3;
        auto end = address.find('/', start);
        // The last "@" before the path ends the user part, so a password holding "@" goes whole,
        // and an "@" in the path stays.
        auto at = address.rfind('@', end == std::string::npos ? address.size() : end);
        if (at != std::string::npos && at >= start)
            address.erase(start, at + 1 - start);
    }
    return oneLine(address);
}

std::string TerminalLog::oneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that UTF-8 bytes from 0x80 up pass unchanged instead of comparing as negative,
    // below 0x20.
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += char(c);
    }
    return out;
}

void TerminalLog::write(const std::string& line)
{
    if (!m_quiet)
        m_out << "vantrel: " << line << std::endl;
}

void TerminalLog::loading(const std::string& url)
{
    // A new load forgets an ended process, but a failed load stays remembered until a popup
    // reports it or another failure replaces it.
    if (std::exchange(m_processEnd, false))
        m_lastFailure.clear();
    write("loading " + safeAddress(url));
}

void TerminalLog::loadFailed(const std::string& url, int status, const std::string& error)
{
    std::string why = status ? "status " + std::to_string(status) : oneLine(error);
    m_lastFailure = "the load of " + safeAddress(url) + " failed: " + why;
    m_processEnd = false;
    write(m_lastFailure);
}

void TerminalLog::pageProcessEnded(const std::string& url, const std::string& why)
{
    m_lastFailure = "the process of the page " + safeAddress(url) + " ended: " + oneLine(why);
    m_processEnd = true;
    write(m_lastFailure);
}

void TerminalLog::pageConsole(const std::string& level, const std::string& text, const std::string& source,
                              unsigned line)
{
    std::string where;
    if (!source.empty())
        where = " (" + safeAddress(source) + (line ? ":" + std::to_string(line) : "") + ")";
    // WebKit's own messages name addresses in full: their queries go as in any address here.
    std::string said;
    for (std::size_t at = 0; at < text.size();) {
        auto scheme = text.find("://", at);
        if (scheme == std::string::npos) {
            said += text.substr(at);
            break;
        }
        auto end = text.find_first_of(" \t\n\r\"'()<>", scheme);
        if (end == std::string::npos)
            end = text.size();
        auto cut = text.find_first_of("?#", scheme);
        said += text.substr(at, (cut < end ? cut : end) - at);
        at = end;
    }
    write("page console " + oneLine(level) + ": " + oneLine(said) + where);
}

void TerminalLog::ignored(const std::string& what)
{
    write("ignored " + oneLine(what));
}

void TerminalLog::watching(const std::string& dir)
{
    write("watching " + oneLine(dir) + ": a save there reloads the page");
}

void TerminalLog::popup(const std::string& text)
{
    std::string line = "popup \"" + oneLine(text) + "\"";
    // Taken out as it is reported, so a second popup does not repeat the same cause.
    if (!m_lastFailure.empty())
        line += " after " + std::exchange(m_lastFailure, {});
    m_processEnd = false;
    write(line);
}

} // namespace desktop
