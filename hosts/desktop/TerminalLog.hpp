#pragma once

#include <ostream>
#include <string>

namespace desktop {

// The short readable log on standard error: what the app loads and what fails, why a popup
// came, what the page said in its console. One line each, "vantrel: " first; what a page
// wrote comes after "page console", with its line breaks and other control characters
// escaped, so a page cannot write a line that reads as the app's own. Addresses are given
// without their query, fragment and user info: a game page's address carries the player's
// tokens.
class TerminalLog {
public:
    // quiet: nothing is written.
    TerminalLog(std::ostream& out, bool quiet);

    void loading(const std::string& url);
    // status: the HTTP status of a page that came with an error status, or 0 with error.
    void loadFailed(const std::string& url, int status, const std::string& error);
    // The page's process ended: a popup before the next load says so.
    void pageProcessEnded(const std::string& url, const std::string& why);
    void pageConsole(const std::string& level, const std::string& text, const std::string& source, unsigned line);
    void ignored(const std::string& what);
    // With --dev: a save in this folder reloads the page shown.
    void watching(const std::string& dir);
    // A popup is up: its text, and the last failure before it when there was one.
    void popup(const std::string& text);

    // The address as logged: scheme, host and path.
    static std::string safeAddress(const std::string& url);
    // Control characters as escapes, so the text stays on its line.
    static std::string oneLine(const std::string& text);

private:
    void write(const std::string& line);

    std::ostream& m_out;
    bool m_quiet;
    std::string m_lastFailure; // since the last popup
    bool m_processEnd = false;  // it is the page's process end, which a load after it settles
};

} // namespace desktop
