// Whole page messages into the running app: the simulator signs in as a guest and shows the
// game page, then each input line is a navigation of that page. Every script the app sends
// back must be one call of a page function with quoted arguments, so nothing a page sends
// can make the app run script of the page's choosing.
#include "FuzzSupport.hpp"

#include "hosts/sim/Simulator.hpp"

#include <cctype>

using namespace vantrel::fuzz;
using Json = nlohmann::json;

namespace {

struct Session {
    std::string scene;
    bool loginPage = false; // the login page has loaded since the last scene change
    bool gamePage = false;  // the game page has
    bool quit = false;
};
Session g_session;

// name('a', 'b'); or name('a','b'); or name(12); or name(); with every quote inside an
// argument escaped.
bool isPageCall(std::string_view js)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < js.size() && (std::isalnum(static_cast<unsigned char>(js[i])) || js[i] == '_'))
        ++i;
    if (i == 0 || i >= js.size() || js[i++] != '(')
        return false;
    if (js.substr(i) == ");")
        return true;
    if (i < js.size() && isDigit(js[i])) {
        while (i < js.size() && isDigit(js[i]))
            ++i;
        return js.substr(i) == ");";
    }
    for (;;) {
        if (i >= js.size() || js[i] != '\'')
            return false;
        for (++i; i < js.size() && js[i] != '\''; ++i) {
            if (js[i] == '\r' || js[i] == '\n')
                return false;
            if (js[i] == '\\' && ++i >= js.size())
                return false;
        }
        if (i >= js.size())
            return false;
        ++i;
        if (js.substr(i, 2) == ", ")
            i += 2;
        else if (js.substr(i, 1) == ",")
            i += 1;
        else
            return js.substr(i) == ");";
    }
}

void onEvent(const Json& event)
{
    try {
        (void)event.dump();
    } catch (const Json::exception&) {
        broken("every event is written as JSON text");
    }
    const std::string ev = event.value("ev", "");
    if (ev == "scene") {
        g_session.scene = event.value("name", "");
        g_session.loginPage = g_session.gamePage = false;
    } else if (ev == "page_finished" && event.value("status", 0) == 200) {
        (g_session.scene == "IntroScene" ? g_session.loginPage : g_session.gamePage) = true;
    } else if (ev == "quit") {
        g_session.quit = true;
    } else if (ev == "eval" && !isPageCall(event.value("js", ""))) {
        std::fprintf(stderr, "script: %s\n", event.value("js", "").c_str());
        broken("every script into the page is one page call with quoted arguments");
    }
}

void run(sim::Simulator& sim, Json command)
{
    sim.handle(command);
}

// Signs in as a guest from the login page when it shows, until the game page is up.
void reachTheGamePage(sim::Simulator& sim)
{
    for (int i = 0; i < 100 && !(g_session.scene == "InGameScene" && g_session.gamePage); ++i) {
        run(sim, {{"do", "frames"}, {"n", 30}});
        if (g_session.scene == "IntroScene" && g_session.loginPage) {
            run(sim, {{"do", "page"}, {"url", "applogin://req_login?type=guest&restart=0"}});
            g_session.loginPage = false;
        }
        if (g_session.quit || (i > 0 && i % 20 == 0)) {
            g_session.quit = false;
            run(sim, {{"do", "restart"}});
        }
    }
    if (!(g_session.scene == "InGameScene" && g_session.gamePage))
        broken("the app reaches the game page again");
}

// Made once and never destroyed: libFuzzer ends the process with exit().
sim::Simulator& simulator()
{
    static sim::Simulator* instance = [] {
        keepRequestsOnThisMachine();
        auto* made = new sim::Simulator(sim::Options{}, onEvent);
        reachTheGamePage(*made);
        return made;
    }();
    return *instance;
}

bool startsWithScheme(std::string_view url)
{
    for (std::string_view scheme : {"vantrel:", "logevent:", "accountlinkage:", "applogin:"})
        if (url.substr(0, scheme.size()) == scheme)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    sim::Simulator& sim = simulator();
    for (std::string& url : linesOf(textOf(data, size), 4)) {
        // Only the bridge: an address of any other scheme would load a page from anywhere.
        if (!startsWithScheme(url))
            url = "vantrel://" + url;
        run(sim, {{"do", "page"}, {"url", url}});
        run(sim, {{"do", "frames"}, {"n", 3}});
    }
    if (g_session.quit || g_session.scene != "InGameScene" || !g_session.gamePage) {
        g_session.quit = false;
        reachTheGamePage(sim);
    }
    return 0;
}
