/*
 * Plays an advert SDK without a network of adverts: it initialises, fills, shows and rewards test
 * adverts and raises the matching listener events. In automatic mode timers move each step on; in
 * manual mode the calls only record state and inject() brings the results. Both ways end in the
 * same few methods, which change the state first and then raise the event. The state is kept per
 * advert unit, plus the one unit now showing. A unit has to be loaded before it can be shown, and
 * each show uses its advert up.
 */
#include "sdk/ads/SandboxAdsSdk.hpp"

#include "engine/Slot.hpp"
#include "engine/http/Http.hpp"

#include <sodium.h>

#include <cstdio>
#include <random>

namespace sdk {

namespace {

std::optional<AdKind> kindFromText(const std::string& text)
{
    if (text == "interstitial")
        return AdKind::Interstitial;
    if (text == "rewarded")
        return AdKind::Rewarded;
    return std::nullopt;
}

// A field of another type counts as absent, so a numeric "message" gets the caller's default
// rather than an exception.
std::optional<std::string> textField(const nlohmann::json& fields, const char* key)
{
    if (!fields.is_object())
        return std::nullopt;
    auto it = fields.find(key);
    if (it == fields.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// A code as a number, or as a text naming one ("NoFill", "-24").
std::optional<int> codeField(const nlohmann::json& code)
{
    if (code.is_number_integer())
        return code.get<int>();
    if (code.is_string())
        return parseAdErrorCode(code.get<std::string>());
    return std::nullopt;
}

// Handlers are copied before they run: one of them may replace the listener.
using engine::raise;

} // namespace

SandboxAdsSdk::SandboxAdsSdk(AdsDeviceFacts facts)
    : Sandbox("ads")
    , m_facts(std::move(facts))
{
}

void SandboxAdsSdk::initializeSdkImpl()
{
    if (m_initializing || m_initialized)
        return;
    m_initializing = true;
    // In manual mode the SDK stays in the initialising state until an "init_done" is injected.
    if (automatic())
        later(kInitSeconds, [this] { finishInit(); });
}

void SandboxAdsSdk::finishInit()
{
    // An injected "init_done" can overtake the timer; whichever comes second must not raise the
    // event again.
    if (m_initialized)
        return;
    m_initializing = false;
    m_initialized = true;
    m_configuration.countryCode = m_facts.localeCountry;
    m_configuration.consentFlowUserGeography
        = m_facts.geography == "gdpr" ? ConsentFlowUserGeography::Gdpr : ConsentFlowUserGeography::Other;
    raiseEvent("init_done", [this, configuration = m_configuration] { raise(m_initHandler, configuration); });
}

void SandboxAdsSdk::setListenerImpl(AdKind kind, AdListener listener)
{
    m_listeners[kind == AdKind::Rewarded ? 1 : 0] = std::move(listener);
}

SandboxAdsSdk::Unit& SandboxAdsSdk::unit(AdKind kind, const std::string& adUnitId)
{
    // Creates the entry on first use, so callers that only ask about a unit look it up with find()
    // instead.
    Unit& u = m_units[adUnitId];
    if (u.kind != kind) {
        // A unit id serves one format; asked for another, it starts over as that one.
        u = Unit{};
        u.kind = kind;
    }
    return u;
}

bool SandboxAdsSdk::isAdReadyImpl(AdKind kind, const std::string& adUnitId) const
{
    auto it = m_units.find(adUnitId);
    return it != m_units.end() && it->second.kind == kind && it->second.ready;
}

void SandboxAdsSdk::loadAdImpl(AdKind kind, const std::string& adUnitId)
{
    Unit& u = unit(kind, adUnitId);
    // The unit stays marked as loading until "loaded" or "load_failed" is injected, even if the
    // SDK is not up yet.
    if (!automatic()) {
        u.loading = true;
        return;
    }
    if (!m_initialized) {
        nextFrame([this, adUnitId] { failLoad(adUnitId, {int(AdErrorCode::AdLoadFailed), "SDK not initialized"}); });
        return;
    }
    if (u.loading)
        return; // the pending fill answers this one too
    if (u.ready) {
        // The advert may be shown before the next frame comes, so readiness is checked again
        // there; if it is gone, this load gets no "loaded" event.
        nextFrame([this, adUnitId] {
            auto it = m_units.find(adUnitId);
            if (it != m_units.end() && it->second.ready)
                raiseEvent("loaded", [this, adUnitId, kind = it->second.kind, info = it->second.info] {
                    raise(listener(kind).onLoaded, adUnitId, &info);
                });
        });
        return;
    }
    u.loading = true;
    // The ticket ties the timer to this load. If it is 5, an injected failure makes it 6 and the
    // next load 7; the first timer still holds 5 and does nothing, where the loading flag alone
    // would let it fill the second load too early.
    std::uint64_t ticket = ++u.loadTicket;
    later(kFillSeconds, [this, adUnitId, ticket] {
        auto it = m_units.find(adUnitId);
        if (it != m_units.end() && it->second.loading && it->second.loadTicket == ticket)
            fill(adUnitId);
    });
}

void SandboxAdsSdk::fill(const std::string& adUnitId)
{
    Unit& u = m_units[adUnitId];
    u.loading = false;
    u.ready = true;
    ++u.loadTicket;
    u.info = testAdvert(u.kind, adUnitId);
    // The kind and the advert information are copied, because the event may be delivered after the
    // unit has changed.
    raiseEvent("loaded", [this, adUnitId, kind = u.kind, info = u.info] { raise(listener(kind).onLoaded, adUnitId, &info); });
}

void SandboxAdsSdk::failLoad(const std::string& adUnitId, const AdError& error)
{
    Unit& u = m_units[adUnitId];
    u.loading = false;
    ++u.loadTicket;
    raiseEvent("load_failed", [this, adUnitId, kind = u.kind, error] { raise(listener(kind).onLoadFailed, adUnitId, error); });
}

void SandboxAdsSdk::showAdImpl(AdKind kind, const std::string& adUnitId)
{
    bool ready = isAdReadyImpl(kind, adUnitId);
    // No event follows a show in manual mode, not even for an advert that is not ready; the script
    // injects "displayed" or "display_failed" itself.
    if (!automatic()) {
        if (ready) {
            m_units[adUnitId].ready = false;
            m_showing = adUnitId;
        }
        return;
    }
    if (m_showing) {
        nextFrame([this, adUnitId, kind] {
            failDisplay(adUnitId, kind, {int(AdErrorCode::FullscreenAdAlreadyShowing), "Another ad is already showing"});
        });
        return;
    }
    if (!ready) {
        nextFrame([this, adUnitId, kind] {
            failDisplay(adUnitId, kind, {int(AdErrorCode::FullscreenAdNotReady), "Ad not ready"});
        });
        return;
    }
    // The advert is used up by the show; the display is reported on the next frame.
    m_units[adUnitId].ready = false;
    // Set now rather than in display(), so that a second show in the same frame already finds an
    // advert on screen.
    m_showing = adUnitId;
    nextFrame([this, adUnitId] { display(adUnitId); });
}

void SandboxAdsSdk::display(const std::string& adUnitId)
{
    // A host's own advert stays on screen until the player closes it.
    bool hostShows = m_prompt && automatic();
    // Without a host prompt the advert is over as soon as it is displayed. It is cleared before
    // the event goes out, so that a listener can show another advert from its handler.
    if (m_showing == adUnitId && !hostShows)
        m_showing.reset();
    Unit& u = m_units[adUnitId];
    u.ready = false;
    AdKind kind = u.kind;
    // An injected "displayed" can name a unit that was never filled; it gets a test advert made on
    // the spot.
    AdInfo info = u.info.adUnitIdentifier ? u.info : testAdvert(kind, adUnitId);
    // Display and revenue travel as one event, so a filter that drops or repeats it does so to
    // both.
    raiseEvent("displayed", [this, adUnitId, kind, info] {
        raise(listener(kind).onDisplayed, adUnitId, &info);
        raise(listener(kind).onRevenuePaid, adUnitId, &info);
    });
    if (!hostShows) {
        if (kind == AdKind::Rewarded)
            reward(adUnitId, info);
        return;
    }
    // The host answers when the player closes the advert. Until then the unit counts as showing,
    // and a rewarded advert earns only if the outcome says so.
    m_prompt(kind, info, answerLater<AdvertOutcome>([this, adUnitId, kind, info](AdvertOutcome outcome) {
        if (m_showing == adUnitId)
            m_showing.reset();
        if (kind == AdKind::Rewarded && outcome.rewarded)
            reward(adUnitId, info);
    }));
}

void SandboxAdsSdk::reward(const std::string& adUnitId, const AdInfo& info)
{
    const AdReward earned{"coins", 1};
    // Sent outside the event filter: dropping or repeating the "reward" event changes what the app
    // hears, not how many callbacks go out.
    sendRewardCallback(adUnitId, earned);
    raiseEvent("reward", [this, adUnitId, earned, info] {
        raise(listener(AdKind::Rewarded).onRewardReceived, adUnitId, earned, &info);
    });
}

void SandboxAdsSdk::sendRewardCallback(const std::string& adUnitId, const AdReward& earned)
{
    // Needs both an address to send to and a key to sign with; otherwise only the app is told of
    // the reward.
    if (m_facts.rewardCallback.empty() || !m_facts.rewardKey)
        return;
    // A fresh id per reward: the server credits each event once, and a process starts its
    // counts again.
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    // 16 random bytes become 32 hex digits, and the terminating zero makes 33.
    char eventId[2 * sizeof random + 1];
    sodium_bin2hex(eventId, sizeof eventId, random, sizeof random);
    // Serialised once and sent as a string inside the body, so that the receiver can check the
    // signature over exactly the bytes that were signed.
    const std::string payload = nlohmann::json{{"event_id", eventId}, {"user_id", m_userId}, {"ad_unit", adUnitId},
        {"reward_label", earned.label}, {"reward_amount", earned.amount}}
                                    .dump();
    const std::string body
        = nlohmann::json{{"payload", payload}, {"signature", m_facts.rewardKey->signBase64(payload)}}.dump();
    // The network's server tells the game's; the device waits for nothing of it. A refused
    // or lost callback earns nothing, as a player's connection dropping would.
    (void)engine::httpSend(
        "POST", m_facts.rewardCallback, body, {{"Content-Type", "application/json"}}, kCallbackTimeout);
}

void SandboxAdsSdk::failDisplay(const std::string& adUnitId, AdKind kind, const AdError& error)
{
    // A failure of another unit leaves the advert now on screen in place.
    if (m_showing == adUnitId)
        m_showing.reset();
    AdInfo info = testAdvert(kind, adUnitId);
    raiseEvent("display_failed", [this, adUnitId, kind, error, info] {
        raise(listener(kind).onDisplayFailed, adUnitId, error, &info);
    });
}

std::string SandboxAdsSdk::newCreativeTag()
{
    std::random_device random;
    // Eight hex digits and the terminating zero; a value of 42 gives "0000002a".
    char tag[9];
    std::snprintf(tag, sizeof tag, "%08x", unsigned(random()));
    return tag;
}

// Each call counts one creative further, so two adverts for the same unit carry different creative
// identifiers.
AdInfo SandboxAdsSdk::testAdvert(AdKind kind, const std::string& adUnitId)
{
    AdInfo info;
    info.adUnitIdentifier = adUnitId;
    info.adFormat = kind == AdKind::Rewarded ? "REWARDED" : "INTER";
    info.networkName = "Sandbox";
    info.networkPlacement = "sandbox-" + adUnitId;
    // Shows pass no placement name, so the SDK has none to report.
    info.creativeIdentifier = "sandbox-creative-" + m_creativeTag + "-" + std::to_string(++m_creatives);
    info.revenue = kind == AdKind::Rewarded ? 0.012 : 0.004;
    info.revenuePrecision = "exact";
    return info;
}

SandboxAdsSdk::Unit* SandboxAdsSdk::injectedUnit(const nlohmann::json& fields, std::string& adUnitId)
{
    std::optional<std::string> id = textField(fields, "unit");
    if (!id || id->empty())
        return nullptr;
    adUnitId = *id;
    std::optional<AdKind> kind;
    if (std::optional<std::string> kindText = textField(fields, "kind")) {
        kind = kindFromText(*kindText);
        if (!kind)
            return nullptr;
    }
    auto it = m_units.find(adUnitId);
    if (it == m_units.end()) {
        if (!kind)
            return nullptr; // a unit the app never asked for, and no format to give it
        return &unit(*kind, adUnitId);
    }
    // Naming the other format for a known unit resets it through unit(), losing a ready advert.
    return kind ? &unit(*kind, adUnitId) : &it->second;
}

bool SandboxAdsSdk::inject(const std::string& event, const nlohmann::json& fields)
{
    if (event == "init_done") {
        // Initialisation happens once, so a second "init_done" is refused.
        if (m_initialized)
            return false;
        // The injected values replace the device's facts first, because finishInit() builds the
        // configuration from them.
        if (auto country = textField(fields, "country"))
            m_facts.localeCountry = *country;
        if (auto geography = textField(fields, "geography"))
            m_facts.geography = *geography;
        finishInit();
        return true;
    }

    if (event != "loaded" && event != "load_failed" && event != "displayed" && event != "display_failed")
        return false;
    // Failures carry a code; a load failure without one is a no-fill.
    int code = int(AdErrorCode::NoFill);
    // Checked before the unit is looked up, since that lookup can create or reset one; an
    // unreadable code therefore changes nothing.
    if (fields.is_object() && fields.contains("code")) {
        std::optional<int> parsed = codeField(fields.at("code"));
        if (!parsed)
            return false;
        code = *parsed;
    } else if (event == "display_failed") {
        return false;
    }

    std::string adUnitId;
    // From here on the event takes effect whether or not the app asked for it: "loaded" fills a
    // unit with no load pending.
    Unit* u = injectedUnit(fields, adUnitId);
    if (!u)
        return false;
    if (event == "loaded")
        fill(adUnitId);
    else if (event == "displayed")
        display(adUnitId);
    else if (event == "load_failed")
        failLoad(adUnitId, {code, textField(fields, "message").value_or("")});
    else
        failDisplay(adUnitId, u->kind, {code, textField(fields, "message").value_or(adErrorCodeName(code))});
    return true;
}

} // namespace sdk
