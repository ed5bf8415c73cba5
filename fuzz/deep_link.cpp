// Deep links with their launcher options, as the first link of a process applies them.
#include "FuzzSupport.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/deeplink/DeepLinkManager.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"

using namespace vantrel;
using namespace vantrel::fuzz;

// Runs one input as a whole process: reset the state, open the link, check the outcome, then open
// a second link and check again. The clock and runtime are shared by all inputs, while the
// preference store is new for each.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    static engine::ManualClock clock;
    static engine::Runtime runtime(clock);
    engine::MemoryPrefStore prefs;
    engine::setPrefs(&prefs);
    resetProcessState();
    const std::string url(textOf(data, size));
    // Copied after the reset and before the link, which may replace the address.
    const std::string live = Environment::vantrelURL;

    DeepLinkManager::onDeepLinkActivated(url);
    if (Environment::vantrelURL != live && Environment::vantrelURL != Environment::baseURL_REVIEW)
        broken("a link chooses only between the game hosts");
    if (Environment::m_bFirstLauncherCmdExec)
        broken("only the first link of a process carries options");

    // A second link of the same process changes nothing.
    const std::string launch = Environment::launch_url;
    DeepLinkManager::onDeepLinkActivated(url + "?server=review&countrycode=ZZ");
    if (Environment::launch_url != launch)
        broken("a later link leaves the launch address");
    // The store is a local, so its pointer must not stay registered past the return.
    engine::setPrefs(nullptr);
    return 0;
}
