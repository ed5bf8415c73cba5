/*
 * Loads and shows interstitial and rewarded adverts by unit id and reports each outcome through
 * the cbAd callbacks. Init hooks the SDK's events and builds the preload targets; from then on
 * onUpdate runs a clock and periodically asks for every target that is not backing off. Page calls
 * and preload passes meet in load, which marks a unit in requestAds until an SDK event or the
 * deadline clears the mark. The event handlers also keep the failure counts from which the next
 * permitted preload time is worked out. Showing goes through the consent gate first.
 */
#include "app/common/ads/MaxManager.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/data/Codecs.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "engine/Slot.hpp"
#include "sdk/ads/AdsSdk.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

using engine::raise;

const std::string kInterstitialBusy = "already requested!";
const std::string kRewardedBusy = "AdLoadFailed";

// Both branches build the same JSON type, so an absent text becomes an explicit null and its key
// stays in the record.
nlohmann::ordered_json textOrNull(const std::optional<std::string>& text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

} // namespace

// Names are tried first, then a whole decimal number: "+2" gives 2 and "7" gives 7, while "", "+",
// "2x" and a number too large for int32_t give nullopt. Callers must therefore still check that
// the value names a kind.
std::optional<int32_t> tryParseWebAdType(const std::string& text)
{
    if (text == "None")
        return int32_t(WEB_ADTYPE::None);
    if (text == "Reward")
        return int32_t(WEB_ADTYPE::Reward);
    if (text == "Interstitial")
        return int32_t(WEB_ADTYPE::Interstitial);
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin; // from_chars takes a minus sign only
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // ptr must have reached the end, otherwise "2x" would pass as 2.
    if (begin == end || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::string ImpressionInfo::ToJson() const
{
    // The ordered variant keeps keys as inserted; plain nlohmann::json would sort them by name.
    nlohmann::ordered_json json;
    json["AdUnitIdentifier"] = textOrNull(AdUnitIdentifier);
    json["AdFormat"] = textOrNull(AdFormat);
    json["NetworkName"] = textOrNull(NetworkName);
    json["NetworkPlacement"] = textOrNull(NetworkPlacement);
    json["Placement"] = textOrNull(Placement);
    json["CreativeIdentifier"] = textOrNull(CreativeIdentifier);
    json["Revenue"] = Revenue;
    json["RevenuePrecision"] = textOrNull(RevenuePrecision);
    json["CountryCode"] = textOrNull(CountryCode);
    return json.dump();
}

void MaxManager::installCountryCodeSource()
{
    // The lambda captures nothing, so it does not depend on a living manager and looks the SDK up
    // afresh at each call.
    NativeUtil::maxConfigCountryCode = [] {
        sdk::AdsSdk* ads = sdk::adsOrNull();
        return ads ? ads->configuration().countryCode : std::string();
    };
}

void MaxManager::onCreate()
{
    installCountryCodeSource();
}

void MaxManager::Init()
{
    // The flag is set only after all the steps, so an Init that throws part-way can be run again.
    // After a completed one, later changes to the static data do not reach the targets.
    if (m_isInit)
        return;
    InitializeInterstitialAds();
    InitializeRewardedAds();
    initializePreloadable();
    m_isInit = true;
}

void MaxManager::InitializeInterstitialAds()
{
    registerHandlers(sdk::AdKind::Interstitial);
}

void MaxManager::InitializeRewardedAds()
{
    registerHandlers(sdk::AdKind::Rewarded);
}

void MaxManager::registerHandlers(sdk::AdKind kind)
{
    // The SDK may outlive this process's manager; a handler finds it gone and does nothing.
    sdk::AdListener listener;
    listener.onLoaded = engine::whileAlive(*this, [](MaxManager& m, const std::string& unit, const sdk::AdInfo*) {
        m.onAdLoaded(unit);
    });
    listener.onLoadFailed = engine::whileAlive(*this, &MaxManager::onAdLoadFailed);
    listener.onDisplayed = engine::whileAlive(*this, &MaxManager::onAdDisplayed);
    listener.onDisplayFailed = engine::whileAlive(
        *this, [](MaxManager& m, const std::string& unit, const sdk::AdError& error, const sdk::AdInfo*) {
            m.onAdDisplayFailed(unit, error);
        });
    // Revenue is the page's business, through the impression record; rewards are granted by the game.
    listener.onRevenuePaid = [](const std::string&, const sdk::AdInfo*) {};
    if (kind == sdk::AdKind::Rewarded)
        listener.onRewardReceived = [](const std::string&, const sdk::AdReward&, const sdk::AdInfo*) {};
    try {
        sdk::ads().setListener(kind, std::move(listener));
    } catch (const std::exception&) {
        // Without an SDK no event will come.
    }
}

// Selects the records that are enabled, marked for preloading and have a non-empty
// placement_id_aos. Every target leaves here with placement_id set, which is why the other methods
// dereference it without a check.
void MaxManager::initializePreloadable()
{
    std::vector<StaticData_AdsData> targets;
    for (auto& [nameKey, record] : Environment::m_StaticAdsData) {
        if (record.enabled == "1" && record.preload == "1" && record.placement_id_aos
            && !record.placement_id_aos->empty()) {
            // record is a reference into Environment's table, so the effective id is written there
            // as well as into the copy pushed next.
            record.placement_id = record.placement_id_aos;
            targets.push_back(record);
        }
    }
    preload_targets = std::move(targets);
    m_targetsText = Environment::m_StaticAdsData.text(); // what the targets' texts view
    m_targetIndex.clear();
    // emplace ignores a key that is already present, so when two targets share a unit the first
    // one answers lookups. The index holds positions, so it has to be rebuilt whenever
    // preload_targets changes.
    for (std::size_t i = 0; i < preload_targets.size(); ++i)
        m_targetIndex.emplace(*preload_targets[i].placement_id, i);
}

void MaxManager::onUpdate()
{
    if (preload_targets.empty())
        return;
    // The comparison is strict and both values start at 0, so the first frame only advances the
    // clock. With 0.5 s frames the second frame runs a pass at 0.5 and sets nextPreload to 1.5;
    // the next pass comes once the clock reads 2.0, not at 1.5 exactly.
    if (preloadTimer - nextPreload > 0) {
        nextPreload = preloadTimer + PRELOAD_DELAY;
        preloadPass();
        return; // the clock stands still on a pass's frame
    }
    preloadTimer += float(runtime().time().unscaledDeltaTime);
}

double MaxManager::nextUpdateIn() const
{
    // Without targets onUpdate has nothing to do, so no update is ever due.
    if (preload_targets.empty())
        return std::numeric_limits<double>::infinity();
    return std::max(0.0, double(nextPreload) - double(preloadTimer));
}

// Uses the underscore loaders, whose result is dropped, so a unit that is already loaded or
// loading raises no callback on each pass. The back-off is applied only here; a load asked for by
// the page goes ahead regardless of canLoad.
void MaxManager::preloadPass()
{
    for (const StaticData_AdsData& target : preload_targets) {
        const std::string& unit = *target.placement_id;
        if (!canLoad(unit))
            continue;
        if (target.type == "1")
            (void)_LoadRewardedAd(unit);
        else
            (void)_LoadInterstitial(unit);
    }
}

bool MaxManager::sdkReady(sdk::AdKind kind, const std::string& adUnitId)
{
    try {
        return sdk::ads().isAdReady(kind, adUnitId);
    } catch (const std::exception&) {
        return false;
    }
}

int MaxManager::_LoadInterstitial(const std::string& adUnitId)
{
    return load(sdk::AdKind::Interstitial, adUnitId);
}

int MaxManager::_LoadRewardedAd(const std::string& adUnitId)
{
    return load(sdk::AdKind::Rewarded, adUnitId);
}

// Returns 1 when an advert is already there, -1 when a request is still pending and 0 when a new
// one was made. Readiness is checked first, so a loaded unit reports 1 even if an old mark
// remains.
int MaxManager::load(sdk::AdKind kind, const std::string& adUnitId)
{
    if (sdkReady(kind, adUnitId))
        return 1;
    if (isRequested(adUnitId))
        return -1;
    // Marked before the SDK is called, so that an answer arriving inside loadAd would find the
    // mark and clear it. Asked at clock 10, the unit counts as loading until 100.
    requestAds[adUnitId] = preloadTimer + LOAD_TIMEOUT;
    try {
        sdk::ads().loadAd(kind, adUnitId);
    } catch (const std::exception&) {
        // An SDK that cannot take the load never answers it; the deadline forgets the request.
    }
    return 0;
}

void MaxManager::LoadInterstitial(const std::string& adUnitId)
{
    // Here the caller gets an outcome at once for a loaded or busy unit. The busy answer is not
    // counted as a failure and does not lengthen the back-off.
    switch (_LoadInterstitial(adUnitId)) {
    case 1: raise(cbAdLoadComplete, adUnitId); break;
    case -1: raise(cbAdLoadFailed, adUnitId, kInterstitialBusy); break;
    default: break; // the SDK's event reports
    }
}

void MaxManager::LoadRewardedAd(const std::string& adUnitId)
{
    switch (_LoadRewardedAd(adUnitId)) {
    case 1: raise(cbAdLoadComplete, adUnitId); break;
    case -1: raise(cbAdLoadFailed, adUnitId, kRewardedBusy); break;
    default: break;
    }
}

// Expiry is lazy: an overdue request is dropped only when somebody asks about it, so this query
// can change requestAds. As no failure is counted, the unit may be requested again immediately.
bool MaxManager::isRequested(const std::string& adUnitId)
{
    auto it = requestAds.find(adUnitId);
    if (it == requestAds.end())
        return false;
    if (preloadTimer - it->second > 0) {
        requestAds.erase(it); // never answered: forgotten, and not a failure
        return false;
    }
    return true;
}

// A unit that has never failed has no entry and may load. Entries are not removed on success; they
// simply fall into the past.
bool MaxManager::canLoad(const std::string& adUnitId) const
{
    auto it = nextLoadTime.find(adUnitId);
    return it == nextLoadTime.end() || preloadTimer >= it->second;
}

void MaxManager::addFailCount(const std::string& adUnitId)
{
    ++failedCount[adUnitId];
}

void MaxManager::resetFailCount(const std::string& adUnitId)
{
    if (auto it = failedCount.find(adUnitId); it != failedCount.end())
        it->second = 0;
}

int32_t MaxManager::getFailCount(const std::string& adUnitId) const
{
    auto it = failedCount.find(adUnitId);
    return it == failedCount.end() ? 0 : it->second;
}

// Call after addFailCount, since the delay comes from the updated count. Failures 1, 2 and 3 in a
// row wait 120, 240 and 480 s; the 4th waits 480 + 240 = 720 s and the 5th 960 s, with no upper
// limit.
void MaxManager::updateNextLoadTime(const std::string& adUnitId)
{
    // Doubling up to the third failure, then 240 s more for each further one.
    int32_t n = getFailCount(adUnitId);
    double delay = 60.0 * std::pow(2.0, std::min(n, 3));
    if (n >= 4)
        delay += 240.0 * (n - 3);
    nextLoadTime[adUnitId] = preloadTimer + float(delay);
}

// The kind comes from the built-in unit lists; a unit in neither list is ignored without a
// callback.
void MaxManager::adLoad(const std::string& adUnitId)
{
    switch (ADTYPE(adIDcheck(adUnitId))) {
    case ADTYPE::Interstitial: LoadInterstitial(adUnitId); break;
    case ADTYPE::Reward: LoadRewardedAd(adUnitId); break;
    case ADTYPE::None: break;
    }
}

void MaxManager::adLoadV2(const std::string& adUnitId, const std::string& adType)
{
    std::optional<int32_t> type = tryParseWebAdType(adType);
    if (!type)
        return;
    // The number must be compared with WEB_ADTYPE, because ADTYPE swaps the two: "1" is a rewarded
    // advert here. 0, unknown numbers and unreadable text load nothing and raise nothing.
    if (*type == int32_t(WEB_ADTYPE::Reward))
        LoadRewardedAd(adUnitId);
    else if (*type == int32_t(WEB_ADTYPE::Interstitial))
        LoadInterstitial(adUnitId);
}

int32_t MaxManager::adIDcheck(const std::string& adUnitId) const
{
    if (std::find(_interstitialAdUnits.begin(), _interstitialAdUnits.end(), adUnitId) != _interstitialAdUnits.end())
        return int32_t(ADTYPE::Interstitial);
    if (std::find(_rewardedAdUnits.begin(), _rewardedAdUnits.end(), adUnitId) != _rewardedAdUnits.end())
        return int32_t(ADTYPE::Reward);
    return int32_t(ADTYPE::None);
}

bool MaxManager::isLoaded(const std::string& adUnitId, const std::string& adType) const
{
    std::optional<int32_t> type = tryParseWebAdType(adType);
    if (!type)
        return false;
    if (*type == int32_t(WEB_ADTYPE::Reward))
        return sdkReady(sdk::AdKind::Rewarded, adUnitId);
    if (*type == int32_t(WEB_ADTYPE::Interstitial))
        return sdkReady(sdk::AdKind::Interstitial, adUnitId);
    return false;
}

// The pointer refers into preload_targets and holds only until that vector changes.
const StaticData_AdsData* MaxManager::findTarget(const std::string& adUnitId) const
{
    auto it = m_targetIndex.find(adUnitId);
    return it == m_targetIndex.end() ? nullptr : &preload_targets[it->second];
}

int32_t MaxManager::IsReady(const std::string& adUnitId) const
{
    const StaticData_AdsData* target = findTarget(adUnitId);
    if (!target)
        return 0;
    // Type "1" is rewarded and anything else interstitial, the same rule preloadPass uses; the two
    // must stay in step or readiness would be asked for the wrong kind.
    if (target->type == "1")
        return sdkReady(sdk::AdKind::Rewarded, adUnitId) ? 1 : -1;
    return sdkReady(sdk::AdKind::Interstitial, adUnitId) ? 2 : -2;
}

std::string MaxManager::_unitToName(const std::string& adUnitId) const
{
    const StaticData_AdsData* target = findTarget(adUnitId);
    return target ? std::string(target->name_key.value_or("")) : adUnitId;
}

std::string MaxManager::GetPreloadState()
{
    std::string state;
    for (const StaticData_AdsData& target : preload_targets) {
        const std::string& unit = *target.placement_id;
        if (!state.empty())
            state += ',';
        state += target.name_key.value_or("");
        state += ',';
        // Asked first, so a pending request wins over readiness. "Ready" is the remaining case,
        // neither loading nor loaded; two targets might give "a,Loaded,b,Ready".
        if (isRequested(unit))
            state += "Loading";
        else if (IsReady(unit) > 0)
            state += "Loaded";
        else
            state += "Ready";
    }
    return state;
}

// Can throw, from the SDK lookup or from ToJson, so a caller that must carry on has to catch, as
// onAdDisplayed does.
std::string MaxManager::TrackRevenue(const sdk::AdInfo* adInfo) const
{
    if (!adInfo)
        return "";
    ImpressionInfo info;
    info.AdUnitIdentifier = adInfo->adUnitIdentifier;
    info.AdFormat = adInfo->adFormat;
    info.NetworkName = adInfo->networkName;
    info.NetworkPlacement = adInfo->networkPlacement;
    info.Placement = adInfo->placement;
    info.CreativeIdentifier = adInfo->creativeIdentifier;
    info.Revenue = adInfo->revenue;
    info.RevenuePrecision = adInfo->revenuePrecision;
    info.CountryCode = sdk::ads().configuration().countryCode;
    return codecs::encodeBase64(info.ToJson());
}

void MaxManager::onAdLoaded(const std::string& adUnitId)
{
    // The mark goes before the callback runs, so a callback that asks for this unit again is not
    // told it is busy.
    requestAds.erase(adUnitId);
    resetFailCount(adUnitId);
    raise(cbAdLoadComplete, adUnitId);
}

void MaxManager::onAdLoadFailed(const std::string& adUnitId, const sdk::AdError& error)
{
    // Counting comes first because updateNextLoadTime reads the count, and both precede the
    // callback, which then sees the finished state.
    addFailCount(adUnitId);
    updateNextLoadTime(adUnitId);
    requestAds.erase(adUnitId);
    raise(cbAdLoadFailed, adUnitId, error.message);
}

void MaxManager::onAdDisplayed(const std::string& adUnitId, const sdk::AdInfo* adInfo)
{
    std::string impressionData;
    try {
        impressionData = TrackRevenue(adInfo);
    } catch (const std::exception&) {
        impressionData.clear(); // the show is reported all the same
    }
    raise(cbAdShowComplete, adUnitId, impressionData);
    requestAds.erase(adUnitId);
}

// Passes on the error code's name rather than the message used for load failures, and leaves the
// load back-off untouched.
void MaxManager::onAdDisplayFailed(const std::string& adUnitId, const sdk::AdError& error)
{
    requestAds.erase(adUnitId);
    raise(cbAdShowFailed, adUnitId, sdk::adErrorCodeName(error.code));
}

void MaxManager::ShowInterstitial(const std::string& adUnitId)
{
    show(sdk::AdKind::Interstitial, adUnitId);
}

void MaxManager::ShowRewardedAd(const std::string& adUnitId)
{
    show(sdk::AdKind::Rewarded, adUnitId);
}

void MaxManager::show(sdk::AdKind kind, const std::string& adUnitId)
{
    // The consent answer may come long after this call returns, so kind and adUnitId are captured
    // by value and readiness is checked only once the answer is in.
    checkCMP(engine::whileAlive(*this, [kind, adUnitId](MaxManager& manager, bool complete) {
        if (complete && sdkReady(kind, adUnitId)) {
            try {
                sdk::ads().showAd(kind, adUnitId);
                return; // the displayed or display-failed event reports
            } catch (const std::exception&) {
                // An advert that cannot be shown is reported as failed below.
            }
        }
        // Reached when consent was not completed, the unit is not ready or showAd threw; the
        // callback cannot tell these apart.
        raise(manager.cbAdShowFailed, adUnitId, std::string("NoFill"));
    }));
}

} // namespace vantrel
