#pragma once

#include "sdk/webview/WebViewMessage.hpp"

#include <span>
#include <vector>
#include <string_view>

namespace vantrel {

class InGameScene;

// One command of the game page: the exact path and what it does. Groups live beside what
// they drive; the bridge joins them into one table per scheme.
struct PageCommand {
    std::string_view path;
    void (*run)(InGameScene& scene, const sdk::WebViewMessage& message);
};

// "vantrel" commands.
std::span<const PageCommand> sceneControlCommands();
std::span<const PageCommand> purchaseCommands();
std::span<const PageCommand> advertCommands();
std::span<const PageCommand> accountCommands();
std::span<const PageCommand> pushCommands();
std::span<const PageCommand> deepLinkCommands();
std::span<const PageCommand> socialCommands();
// "logevent" commands.
std::span<const PageCommand> logEventCommands();

// The paths the game scene's own handler takes for a scheme, from the tables it runs.
std::vector<std::string_view> gamePageCommandPaths(std::string_view scheme);

} // namespace vantrel
