/*
 * Sends events to the AppsFlyer SDK, takes in its attribution results and counts active play time
 * for Mistplay installs. Init reads the stored mark and hands the SDK its callbacks; conversion
 * data and deep links can then set IsMistPlayer, which gates the clock. setUserActivity starts the
 * clock, onUpdate advances or stops it and sends the play-time event, and nextUpdateIn works out
 * from the same fields how long the next update can wait. Exceptions from the SDK calls end here,
 * so a failing SDK costs events and does not stop the caller.
 */
#include "app/common/analytics/AppsFlyerManager.hpp"

#include "app/common/config/Environment.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/appsflyer/AppsFlyerSdk.hpp"
#include "engine/Uuid.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <stdexcept>

namespace vantrel {

namespace {

sdk::AppsFlyerEventValues valuesOf(const OrderedMap<std::string, std::string>& map)
{
    sdk::AppsFlyerEventValues values;
    values.reserve(map.size());
    for (const auto& [key, value] : map)
        values.emplace_back(key, value);
    return values;
}

// A conversion value as text; a missing value is an error of the data.
std::string textOf(const nlohmann::json& value)
{
    // A string is returned bare, because dump() would put quotes around it and the comparison with
    // kMistplayInstall would fail. Other values keep their JSON form, so the number 12 becomes the
    // text 12.
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        throw std::invalid_argument("conversion value is null");
    return value.dump();
}

// Changes only A to Z, so the result does not depend on the locale and the bytes of UTF-8 text
// stay as they are.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

void AppsFlyerManager::Init()
{
    if (bInit)
        return;
    // Read before the SDK is touched, so a stored mark counts even when the SDK fails to start.
    IsMistPlayer = engine::prefs().getInt(kMistplayKey, 0) == 1;
    try {
        sdk::AppsFlyerSdk& appsFlyer = sdk::appsFlyer();
        sdk::AppsFlyerConversionHandlers handlers;
        handlers.onConversionDataSuccess = engine::whileAlive(*this, &AppsFlyerManager::onConversionDataSuccess);
        handlers.onConversionDataFail = engine::whileAlive(*this, &AppsFlyerManager::onConversionDataFail);
        handlers.onAppOpenAttribution = engine::whileAlive(*this, &AppsFlyerManager::onAppOpenAttribution);
        handlers.onAppOpenAttributionFailure = engine::whileAlive(*this, &AppsFlyerManager::onAppOpenAttributionFailure);
        // The App Store id belongs to Apple builds; this shell is the Android build.
        appsFlyer.initSDK(Environment::appsFlyer_DevKey, "", std::move(handlers));
        appsFlyer.enableTCFDataCollection(true);
        appsFlyer.subscribeDeepLinks(engine::whileAlive(*this, &AppsFlyerManager::onDeepLinking));
        appsFlyer.setIsDebug(false);
        appsFlyer.startSDK();
        UID = appsFlyer.getAppsFlyerId();
    } catch (const std::exception&) {
        // No attribution in this build; the page address carries an empty id.
    }
    // Set after a failure too: a later call makes no second attempt, and UID stays empty.
    bInit = true;
}

void AppsFlyerManager::onStart()
{
    sessionId = NewGuid();
    // The threshold is in counted play time, so the first event needs more than 300 active
    // seconds, however long ago the start was.
    nextEvent = float(eventDelay);
}

void AppsFlyerManager::onUpdate()
{
    if (!IsMistPlayer)
        return;
    const engine::Time& time = runtime().time();
    if (active) {
        // Inactivity is measured in game time but the timer grows by unscaled time. The frame that
        // finds the limit passed adds nothing to the timer.
        if (float(time.time) - lastActive > float(inactivityDelay))
            active = false;
        else
            timer += float(time.unscaledDeltaTime);
    }
    if (timer > nextEvent) {
        // Counted from the current timer, not from the old threshold: if one long frame takes the
        // timer from 299 to 1000, one event goes out and the next is due after 1300.
        nextEvent = timer + float(eventDelay);
        sendPlaytimeEvent();
    }
}

// Seconds until onUpdate has something to do, the nearer of the next event and the inactivity
// check. It has to follow the conditions in onUpdate; a new one added there alone could be acted
// on late.
double AppsFlyerManager::nextUpdateIn() const
{
    if (!IsMistPlayer || !active)
        return std::numeric_limits<double>::infinity(); // the play time stands still
    const engine::Time& time = runtime().time();
    double event = std::max(0.0, double(nextEvent) - double(timer));
    // The inactivity is on game time, which moves at most maximumDeltaTime a frame.
    double idle = std::numeric_limits<double>::infinity();
    // Dividing by timeScale turns game seconds into real ones: last activity at 100, now 130 and a
    // scale of 2 give (100 + 60 - 130) / 2 = 15, before the cap. At scale 0 game time stands
    // still, so only the event counts.
    if (time.timeScale > 0)
        idle = std::clamp((double(lastActive) + inactivityDelay - time.time) / time.timeScale, 0.0,
                          time.maximumDeltaTime);
    return std::min(event, idle);
}

// Pausing and resuming both stop the clock; it runs again only after the next setUserActivity.
void AppsFlyerManager::onPause(bool)
{
    active = false;
}

void AppsFlyerManager::setUserActivity()
{
    lastActive = float(runtime().time().time);
    active = true;
}

void AppsFlyerManager::sendPlaytimeEvent()
{
    if (!IsMistPlayer)
        return;
    OrderedMap<std::string, std::string> values;
    values["TimeStamp"] = RoundTripTimeStamp(std::chrono::system_clock::now());
    values["Session"] = sessionId;
    values["EventVersion"] = eventVersion;
    SendEvent(kPlaytimeEvent, values);
}

void AppsFlyerManager::SendEvent(const std::string& eventKey)
{
    SendEvent(eventKey, {});
}

void AppsFlyerManager::SendEvent(const std::string& eventKey, const OrderedMap<std::string, std::string>& eventValue)
{
    if (eventKey.empty())
        return;
    try {
        sdk::appsFlyer().sendEvent(eventKey, valuesOf(eventValue));
    } catch (const std::exception&) {
        // An event that cannot be sent is only missing from the attribution.
    }
}

void AppsFlyerManager::SendEvent_FirstLaunch()
{
    // The mark is written first and SendEvent swallows SDK errors, so a failed send still leaves
    // the first launch marked as done.
    engine::prefs().setInt(Environment::APPLOG_FIRST_LAUNCH, 1);
    SendEvent(Environment::APPLOG_FIRST_LAUNCH);
}

void AppsFlyerManager::setCustomerUserId(const std::string& id)
{
    try {
        sdk::appsFlyer().setCustomerUserId(id);
    } catch (const std::exception&) {
        // Attribution goes on without the id.
    }
}

void AppsFlyerManager::markMistplay()
{
    IsMistPlayer = true;
    engine::prefs().setInt(kMistplayKey, 1);
}

void AppsFlyerManager::onConversionDataSuccess(const std::string& conversionData)
{
    // A null value makes textOf throw, which skips whatever is not yet read: a null campaign
    // leaves media_source stored, while a null deep_link_value ends the work before af_status.
    try {
        auto data = nlohmann::json::parse(conversionData);
        if (!data.is_object())
            return;
        // Conversion data is matched exactly; only the deep-link result ignores case.
        if (auto it = data.find("deep_link_value"); it != data.end() && textOf(*it) == kMistplayInstall)
            markMistplay();
        if (auto status = data.find("af_status"); status != data.end() && textOf(*status) == "Non-organic") {
            if (auto it = data.find("media_source"); it != data.end())
                af_media_source = textOf(*it);
            if (auto it = data.find("campaign"); it != data.end())
                af_campaign_id = textOf(*it);
        }
    } catch (const std::exception&) {
        // Data the SDK could not have meant: ignored.
    }
}

void AppsFlyerManager::onConversionDataFail(const std::string&)
{
}

// Parsing runs with exceptions off, so malformed text gives a discarded value and nothing is
// thrown into the caller.
void AppsFlyerManager::onAppOpenAttribution(const std::string& attributionData)
{
    // Read and dropped: nothing of the app-open attribution is used.
    auto attribution = nlohmann::json::parse(attributionData, nullptr, false);
    (void)attribution;
}

void AppsFlyerManager::onAppOpenAttributionFailure(const std::string&)
{
}

void AppsFlyerManager::onDeepLinking(const std::string& response)
{
    try {
        sdk::DeepLinkResult result = sdk::parseDeepLinkResult(response);
        std::string value;
        if (result.status == sdk::DeepLinkResult::Status::Found && result.deepLinkValue("deep_link_value", value)) {
            // Any other found value switches play time off for this process; the stored mark stays.
            IsMistPlayer = lowerAscii(value) == kMistplayInstall;
            if (IsMistPlayer)
                markMistplay();
        }
    } catch (const std::exception&) {
        // A deep link that does not read is no Mistplay install.
    }
    // Outside the try, so the raw response is kept even when it could not be parsed.
    af_deeplink_value = response;
}

std::string AppsFlyerManager::RoundTripTimeStamp(std::chrono::system_clock::time_point when)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    long offset = 0;
    // If the conversion fails the offset stays 0 and the time is written as UTC.
    if (localtime_r(&seconds, &local))
        offset = local.tm_gmtoff;
    return RoundTripTimeStamp(when, offset);
}

std::string AppsFlyerManager::RoundTripTimeStamp(std::chrono::system_clock::time_point when, long utcOffsetSeconds)
{
    using namespace std::chrono;
    // Shifting by the offset first lets the UTC calendar types yield local fields: 04:04:05 UTC
    // with 32400 seconds becomes 13:04:05.
    auto local = time_point_cast<nanoseconds>(when) + seconds(utcOffsetSeconds);
    // floor rounds down before 1970 as well, so the time of day left over is never negative.
    auto day = floor<days>(local);
    year_month_day date{day};
    hh_mm_ss<nanoseconds> clock{local - day};
    long long ticks = clock.subseconds().count() / 100; // seven decimals: 100 ns
    // The sign is printed on its own, so hours and minutes come from the magnitude: -12600 gives 3
    // and 30, written -03:30.
    long magnitude = std::labs(utcOffsetSeconds);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%07lld%c%02ld:%02ld", int(date.year()),
        unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
        int(clock.seconds().count()), ticks, utcOffsetSeconds < 0 ? '-' : '+', magnitude / 3600,
        (magnitude % 3600) / 60);
    return text;
}

std::string AppsFlyerManager::NewGuid()
{
    return engine::randomUuid();
}

} // namespace vantrel
