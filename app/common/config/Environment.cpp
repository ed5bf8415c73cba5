/*
 * Holds the process-wide settings, their built-in defaults and the reset that rebuilds one from
 * the other. setBuiltIns changes only the stored defaults; resetForNewProcess builds a fresh State
 * from them and assigns it over the live one. takeLaunchTitle turns a waiting notification title
 * into an internal link.
 */
#include "app/common/config/Environment.hpp"

#include "app/common/core/ProcessState.hpp"

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

// A function-local static is built on first use, so it is ready even when another file's static
// initialiser asks for it.
EnvironmentBuiltIns& builtInsStore()
{
    static EnvironmentBuiltIns builtIns;
    return builtIns;
}

// Initialising this constant is what registers the reset; the comma expression only supplies its
// value.
[[maybe_unused]] const bool kResetRegistered = (registerProcessReset(&Environment::resetForNewProcess), true);

} // namespace

Environment::State Environment::s_state;

// vantrelURL starts as a copy of baseURL, and fields not listed here take their in-class
// initialisers.
Environment::State::State(const EnvironmentBuiltIns& builtIns)
    : baseURL(builtIns.baseURL)
    , baseURL_REVIEW(builtIns.baseURL_REVIEW)
    , vantrelURL(builtIns.baseURL)
    , staticDataBaseURL(builtIns.staticDataBaseURL)
    , staticDataFrontURL(builtIns.staticDataFrontURL)
    , vantrelStageAppID(builtIns.vantrelStageAppID)
    , appsFlyer_DevKey(builtIns.appsFlyer_DevKey)
    , appsFlyer_AppID(builtIns.appsFlyer_AppID)
    , oneSignal_AppID(builtIns.oneSignal_AppID)
    , adMob_AppID(builtIns.adMob_AppID)
{
}

void Environment::InternalLink::clear()
{
    type.clear();
    link.clear();
}

std::string Environment::getVersion()
{
    return std::to_string(VerMajor) + "." + std::to_string(VerMinor) + "." + std::to_string(VerPatch) + "."
        + std::to_string(VersionCode);
}

std::string Environment::getStoreTypeString()
{
    return "a";
}

bool Environment::isiOSVersion12()
{
    return false;
}

bool Environment::isiOSVersion13Over()
{
    return false;
}

bool Environment::isiOSVersionOver(const std::string& ver)
{
    // Not iOS, so no version is too new for it.
    (void)ver;
    return true;
}

EnvironmentBase::BuildPlan Environment::Vantrel_Build(BuildPlatform::Platform buildPlatform)
{
    std::string bundleVersion = std::to_string(VerMajor) + "." + std::to_string(VerMinor) + "." + std::to_string(VerPatch);
    return Vantrel_BatchBuild(buildPlatform, {"SplashScene", "IntroScene", "InGameScene"}, ProjectName, VersionCode,
        std::move(bundleVersion));
}

void Environment::setBuiltIns(EnvironmentBuiltIns builtIns)
{
    builtInsStore() = std::move(builtIns);
}

// Refers to the live store, so a reference held across setBuiltIns sees the new values.
const EnvironmentBuiltIns& Environment::builtIns()
{
    return builtInsStore();
}

void Environment::takeLaunchTitle()
{
    if (!m_LocalPushTitles)
        return;
    // Emptied before the check, so a title that matches no item is used up too and leaves
    // internalLink as it was.
    std::string title = std::exchange(launch_title, std::string());
    if (title.empty())
        return;
    const std::vector<std::string>& titles = *m_LocalPushTitles;
    if (std::find(titles.begin(), titles.end(), title) != titles.end()) {
        internalLink.type = "localpush";
        internalLink.link = std::move(title);
    }
}

void Environment::resetForNewProcess()
{
    // Assigns into the existing object, which the static references are bound to. Pointers or
    // iterators into a setting's contents do not survive this.
    s_state = State(builtInsStore());
    dropCachedInstance();
}

} // namespace vantrel
