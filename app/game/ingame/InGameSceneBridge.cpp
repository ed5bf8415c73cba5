#include "app/common/login/LoginManager.hpp"
#include "app/common/page/PageContract.hpp"
#include "app/game/ingame/InGameScene.hpp"
#include "app/game/ingame/PageCommands.hpp"

#include "sdk/webview/WebViewWiring.hpp"

#include <string_view>
#include <unordered_map>

namespace vantrel {

namespace {

// The login protocol acts on it; this handler only accepts it.
constexpr std::string_view kLinkagePath = "linkage";

using CommandTable = std::unordered_map<std::string_view, void (*)(InGameScene&, const sdk::WebViewMessage&)>;

CommandTable buildTable(std::initializer_list<std::span<const PageCommand>> groups)
{
    CommandTable table;
    for (std::span<const PageCommand> group : groups)
        for (const PageCommand& command : group)
            table.emplace(command.path, command.run);
    return table;
}

const CommandTable& vantrelCommands()
{
    static const CommandTable table = buildTable({sceneControlCommands(), purchaseCommands(), advertCommands(),
                                                  accountCommands(), pushCommands(), deepLinkCommands(),
                                                  socialCommands()});
    return table;
}

const CommandTable& logEventTable()
{
    static const CommandTable table = buildTable({logEventCommands()});
    return table;
}

void run(const CommandTable& table, InGameScene& scene, const sdk::WebViewMessage& message)
{
    auto it = table.find(message.path);
    if (it == table.end())
        return sdk::ignoreMessage("unknown path", true);
    sdk::takeMessage();
    it->second(scene, message);
}

} // namespace

std::vector<std::string_view> gamePageCommandPaths(std::string_view scheme)
{
    std::vector<std::string_view> paths;
    if (scheme == page::kSchemeAccountLinkage)
        paths.push_back(kLinkagePath);
    const CommandTable* table = scheme == page::kSchemeVantrel ? &vantrelCommands()
        : scheme == page::kSchemeLogEvent                      ? &logEventTable()
                                                               : nullptr;
    if (table)
        for (const auto& [path, run] : *table)
            paths.push_back(path);
    return paths;
}

void InGameScene::setWebviewToArdoMessage()
{
    // A failing step leaves the later ones out; the scene goes on.
    try {
        for (std::string_view scheme : page::kGamePageSchemes)
            webView->addUrlScheme(std::string(scheme));
        // The login protocol sees every message first, for "applogin" and "accountlinkage".
        webView->messageReceived.subscribe(&LoginManager::MessageReceivedDelegate);
        webView->messageReceived.subscribe(engine::whileAlive(*this, &InGameScene::OnGamePageMessage));
    } catch (...) {
        // The page stays without its handlers; the scene itself goes on.
    }
}

void InGameScene::OnGamePageMessage(sdk::WebView&, const sdk::WebViewMessage& message)
{
    // Exact, case-sensitive: "vantrel://Close" is no command.
    if (message.scheme == page::kSchemeLogEvent)
        run(logEventTable(), *this, message);
    else if (message.scheme == page::kSchemeAccountLinkage && message.path == kLinkagePath)
        return; // the login protocol's handler acts on it
    else if (message.scheme == page::kSchemeVantrel)
        run(vantrelCommands(), *this, message);
    else if (message.scheme != page::kSchemeAccountLinkage && message.scheme != page::kSchemeAppLogin)
        sdk::ignoreMessage("unknown scheme", true); // registered, but in another case
}

} // namespace vantrel
