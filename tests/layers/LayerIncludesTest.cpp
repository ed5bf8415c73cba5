#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

// Which folder may include which: each layer includes only the layers below it, the app's
// shared part never the game scenes built on it, and the app only the outside components'
// interfaces (their sandboxes are the hosts' to install). Only the layers' own sources are
// held to this; tests, fuzz targets and benchmarks wire layers together and may include anything.
namespace {

namespace fs = std::filesystem;

// The folders of the source tree: an include below none of them is no file of ours.
const std::vector<std::string> kTreeFolders = {"engine/", "sdk/", "app/", "hosts/", "gamehost/",
                                               "tests/", "fuzz/", "bench/", "web/"};

// Paths are matched by their start; a "*" stands for any part of one folder or file name.
struct Rule {
    std::string folder; // the including file lies below this folder
    std::vector<std::string> forbidden; // and may not include anything below these
    std::vector<std::string> only = {}; // nor, when any are given, a file of ours below none of these
};

// The folders of the app's shared part, bottom up. A folder includes only the folders of the
// rows below its own: the generic data code and the base pieces nothing of the rest, the
// configuration no service, and a service no other service of its row.
const std::vector<std::vector<std::string>>& commonLayers()
{
    static const std::vector<std::vector<std::string>> layers = {
        {"data", "core", "ui", "page"},
        {"config", "popup"},
        {"device"},
        {"analytics"},
        {"login", "ads", "purchase", "push", "review"},
        {"deeplink", "remote"},
    };
    return layers;
}

const std::vector<Rule>& layerRules()
{
    static const std::vector<Rule> rules = [] {
        std::vector<Rule> made = {
            {"engine/", {"sdk/", "app/", "hosts/", "gamehost/"}},
            {"sdk/", {"app/", "hosts/", "gamehost/"}},
            {"app/", {"hosts/", "gamehost/", "sdk/*/Sandbox"}},
            {"app/common/", {"app/game/"}},
            {"hosts/common/", {"hosts/sim/", "hosts/desktop/"}},
            {"hosts/sim/", {"hosts/desktop/"}},
            {"hosts/desktop/", {"hosts/sim/"}},
            {"gamehost/", {}, {"gamehost/", "engine/", "sdk/"}},
        };
        const auto& layers = commonLayers();
        for (std::size_t row = 0; row < layers.size(); ++row) {
            for (const std::string& folder : layers[row]) {
                Rule rule{"app/common/" + folder + "/", {}};
                for (std::size_t above = row; above < layers.size(); ++above) {
                    for (const std::string& other : layers[above]) {
                        if (other != folder)
                            rule.forbidden.push_back("app/common/" + other + "/");
                    }
                }
                made.push_back(std::move(rule));
            }
        }
        return made;
    }();
    return rules;
}

// The path starts with the pattern, each "*" of which matches within one name.
bool startsWith(std::string_view text, std::string_view pattern)
{
    while (!pattern.empty()) {
        if (pattern.front() == '*') {
            pattern.remove_prefix(1);
            for (std::size_t end = 0; end <= text.size() && (end == 0 || text[end - 1] != '/'); ++end)
                if (startsWith(text.substr(end), pattern))
                    return true;
            return false;
        }
        if (text.empty() || text.front() != pattern.front())
            return false;
        text.remove_prefix(1);
        pattern.remove_prefix(1);
    }
    return true;
}

bool startsWithAny(const std::string& text, const std::vector<std::string>& patterns)
{
    for (const std::string& pattern : patterns)
        if (startsWith(text, pattern))
            return true;
    return false;
}

bool breaks(const Rule& rule, const std::string& target)
{
    if (startsWithAny(target, rule.forbidden))
        return true;
    return !rule.only.empty() && startsWithAny(target, kTreeFolders) && !startsWithAny(target, rule.only);
}

// The included file as a path from the source root. A quoted include is looked up beside the
// including file first, as the compiler does, so "../" cannot step around a rule.
std::string includedPath(const fs::path& root, const fs::path& includer, const std::string& name, bool quoted)
{
    if (quoted) {
        const fs::path beside = (includer.parent_path() / name).lexically_normal();
        std::error_code ignored;
        if (fs::exists(beside, ignored))
            return beside.lexically_relative(root).generic_string();
    }
    return fs::path(name).lexically_normal().generic_string();
}

// Source files of the app's shared part outside every folder of commonLayers(), which no
// layer rule would hold.
std::vector<std::string> unlayeredCommonFiles(const fs::path& root)
{
    std::vector<std::string> found;
    const fs::path common = root / "app" / "common";
    if (!fs::is_directory(common))
        return found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(common)) {
        if (!entry.is_regular_file())
            continue;
        const fs::path inside = entry.path().lexically_relative(common);
        const std::string folder = inside.has_parent_path() ? inside.begin()->generic_string() : std::string();
        bool layered = false;
        for (const auto& row : commonLayers())
            layered = layered || std::find(row.begin(), row.end(), folder) != row.end();
        if (!layered)
            found.push_back(entry.path().lexically_relative(root).generic_string());
    }
    return found;
}

// One line per include that breaks a rule: "file:line includes path".
std::vector<std::string> layerViolations(const fs::path& root)
{
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<std::string> found;
    for (const char* layer : {"engine", "sdk", "app", "hosts", "gamehost"}) {
        if (!fs::is_directory(root / layer))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / layer)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h"))
                continue;
            const std::string file = entry.path().lexically_relative(root).generic_string();
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include))
                    continue;
                const std::string target = includedPath(root, entry.path(), match[2].str(), match[1].str() == "\"");
                for (const Rule& rule : layerRules()) {
                    if (startsWith(file, rule.folder) && breaks(rule, target))
                        found.push_back(file + ":" + std::to_string(number) + " includes " + target);
                }
            }
        }
    }
    return found;
}

TEST(LayerIncludes, SourceTreeKeepsEveryLayerToWhatLiesBelowIt)
{
    const fs::path root = VANTREL_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "engine")) << root;
    for (const std::string& violation : layerViolations(root))
        ADD_FAILURE() << violation;
}

TEST(LayerIncludes, EverySourceOfTheSharedPartLiesInALayeredFolder)
{
    const fs::path root = VANTREL_SOURCE_DIR;
    for (const std::string& file : unlayeredCommonFiles(root))
        ADD_FAILURE() << file << " lies in no folder of commonLayers()";

    testsupport::TempDir tree;
    for (const char* file : {"app/common/Loose.hpp", "app/common/extra/Extra.cpp", "app/common/data/Kept.hpp"}) {
        fs::create_directories((tree.path() / file).parent_path());
        std::ofstream(tree.path() / file) << "#pragma once\n";
    }
    std::vector<std::string> found = unlayeredCommonFiles(tree.path());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"app/common/Loose.hpp", "app/common/extra/Extra.cpp"}));
}

TEST(LayerIncludes, EachRuleCatchesTheIncludeItForbids)
{
    struct Case {
        std::string file, line;
        bool violation;
    };
    const Case cases[] = {
        {"engine/Clock.hpp", "#include \"sdk/webview/WebView.hpp\"", true},
        {"engine/Clock.hpp", "#include \"app/common/remote/Util.hpp\"", true},
        {"engine/http/Http.cpp", "  #  include <hosts/sim/Sim.hpp>", true},
        {"engine/Clock.cpp", "#include \"gamehost/GameHost.hpp\"", true},
        {"sdk/store/StoreSdk.hpp", "#include \"app/common/purchase/IAPManager.hpp\"", true},
        {"sdk/store/StoreSdk.hpp", "#include \"hosts/common/HostCore.hpp\"", true},
        {"sdk/store/Store.cpp", "#include \"../../app/common/purchase/IAPManager.hpp\"", true},
        {"app/AppProcess.cpp", "#include \"hosts/sim/Sim.hpp\"", true},
        {"app/common/remote/Util.cpp", "#include \"gamehost/GameHost.hpp\"", true},
        {"app/common/remote/Util.cpp", "#include \"app/game/ingame/InGameScene.hpp\"", true},
        {"app/common/popup/Popup.cpp", "#include \"../../game/intro/IntroScene.hpp\"", true},
        {"engine/Clock.hpp", "#include \"engine/Runtime.hpp\"", false},
        {"engine/Clock.hpp", "#include <sdk.h>", false},
        {"sdk/store/StoreSdk.hpp", "#include \"engine/Runtime.hpp\"", false},
        {"app/game/intro/IntroScene.cpp", "#include \"app/common/remote/Util.hpp\"", false},
        {"app/common/remote/Util.cpp", "// #include \"app/game/ingame/InGameScene.hpp\"", false},
        {"app/common/remote/Util.cpp", "#include \"app/gamekit/Kit.hpp\"", false},
        {"tests/app/SomeTest.cpp", "#include \"hosts/sim/Sim.hpp\"", false},
        {"hosts/sim/Sim.cpp", "#include \"gamehost/GameHost.hpp\"", false},
        {"hosts/common/HostCore.cpp", "#include \"hosts/desktop/DesktopApp.hpp\"", true},
        {"hosts/sim/Simulator.cpp", "#include \"hosts/desktop/DesktopApp.hpp\"", true},
        {"hosts/desktop/DesktopApp.cpp", "#include \"hosts/sim/Simulator.hpp\"", true},
        {"hosts/desktop/DesktopApp.cpp", "#include \"hosts/common/HostCore.hpp\"", false},
        {"app/AppProcess.cpp", "#include \"sdk/store/SandboxStoreSdk.hpp\"", true},
        {"app/common/purchase/IAPManager.cpp", "#include \"../../../sdk/ads/SandboxAdsSdk.hpp\"", true},
        {"app/AppProcess.cpp", "#include \"sdk/store/StoreSdk.hpp\"", false},
        {"app/AppProcess.cpp", "#include \"sdk/Sandbox.hpp\"", false},
        {"app/AppProcess.cpp", "#include \"sdk/store/ledger/SandboxLedger.hpp\"", false},
        {"gamehost/GameServer.cpp", "#include \"app/common/remote/Util.hpp\"", true},
        {"gamehost/GameServer.cpp", "#include \"hosts/common/HostCore.hpp\"", true},
        {"gamehost/GameServer.cpp", "#include \"tests/support/TempDir.hpp\"", true},
        {"gamehost/GameServer.cpp", "#include \"engine/files/DataFile.hpp\"", false},
        {"gamehost/GameServer.cpp", "#include \"sdk/store/AccountId.hpp\"", false},
        {"gamehost/GameServer.cpp", "#include \"gamehost/Pages.hpp\"", false},
        {"gamehost/GameServer.cpp", "#include <httplib.h>", false},
        {"app/common/data/JsonScanner.cpp", "#include \"app/common/purchase/IAPManager.hpp\"", true},
        {"app/common/data/StaticDataReader.cpp", "#include \"app/common/config/Environment.hpp\"", true},
        {"app/common/data/Codecs.cpp", "#include \"../purchase/IAPManager.hpp\"", true},
        {"app/common/core/ProcessState.cpp", "#include \"app/common/data/OrderedMap.hpp\"", true},
        {"app/common/ui/PurchaseButton.cpp", "#include \"app/common/purchase/IAPManager.hpp\"", true},
        {"app/common/config/EnvironmentBase.cpp", "#include \"app/common/login/LoginManager.hpp\"", true},
        {"app/common/purchase/IAPManager.cpp", "#include \"app/common/ads/MaxManager.hpp\"", true},
        {"app/common/purchase/IAPManager.cpp", "#include \"app/common/remote/Util.hpp\"", true},
        {"app/common/purchase/IAPManager.cpp", "#include \"app/common/data/Codecs.hpp\"", false},
        {"app/common/remote/StaticDataSetup.cpp", "#include \"app/common/purchase/IAPManager.hpp\"", false},
        {"app/common/deeplink/DeepLinkManager.cpp", "#include \"app/common/login/LoginManager.hpp\"", false},
        {"app/common/login/LoginManager.cpp", "#include \"app/common/login/LoginKeys.hpp\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.line);
        testsupport::TempDir tree;
        // Every file a relative include may name exists, as it would in the real tree.
        for (const char* present : {"app/common/purchase/IAPManager.hpp", "app/game/intro/IntroScene.hpp", "sdk/ads/SandboxAdsSdk.hpp"}) {
            fs::create_directories((tree.path() / present).parent_path());
            std::ofstream(tree.path() / present) << "#pragma once\n";
        }
        fs::create_directories((tree.path() / c.file).parent_path());
        std::ofstream(tree.path() / c.file) << "#pragma once\n\n" << c.line << "\n";
        const std::vector<std::string> found = layerViolations(tree.path());
        if (c.violation) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].rfind(c.file + ":3 includes ", 0), 0u) << found[0];
        } else {
            EXPECT_TRUE(found.empty()) << found.front();
        }
    }
}

} // namespace
