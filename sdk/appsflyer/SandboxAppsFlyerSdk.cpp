/*
 * Imitates the attribution service inside the process: what the app sets stays in memory, and
 * conversion and deep-link results are made here or injected. initSDKImpl has to come before
 * startSDKImpl, which settles the device id and, in automatic mode, queues an organic conversion
 * for the next frame. inject raises the same events from given data and does not need a start. In
 * both cases the handler is looked up only when the event is delivered, so one set in the meantime
 * is the one called.
 */
#include "sdk/appsflyer/SandboxAppsFlyerSdk.hpp"

#include "engine/files/DataFile.hpp"

#include <cctype>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace sdk {

namespace {

std::string makeId()
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::random_device device;
    // Two 32-bit draws fill the 64-bit seed, so ids made in the same millisecond still differ in
    // their digits.
    std::mt19937_64 random((std::uint64_t(device()) << 32) ^ device());
    std::uniform_int_distribution<int> digit(0, 9);
    std::string id = std::to_string(ms) + "-";
    // Draws 0 to 8 give '1' to '9', and a draw of 9 wraps to '1' again.
    id += char('1' + digit(random) % 9); // no leading zero, like the real ids
    for (int i = 1; i < 19; ++i)
        id += char('0' + digit(random));
    return id;
}

std::string readSmallFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text;
    // Stops at the line break that loadOrCreateId writes after the id, which would otherwise make
    // the text one character too long for isValidId.
    std::getline(in, text);
    return text;
}

} // namespace

SandboxAppsFlyerSdk::SandboxAppsFlyerSdk(AppsFlyerFacts facts)
    : Sandbox("appsflyer")
    , m_facts(std::move(facts))
{
}

bool SandboxAppsFlyerSdk::isValidId(const std::string& id)
{
    // The length, 33 in all, is tested first, so id[13] is in range even for the empty text of a
    // missing file.
    if (id.size() != 13 + 1 + 19 || id[13] != '-')
        return false;
    for (std::size_t i = 0; i < id.size(); ++i)
        if (i != 13 && !std::isdigit(static_cast<unsigned char>(id[i])))
            return false;
    return true;
}

bool SandboxAppsFlyerSdk::loadOrCreateId()
{
    // Without a directory each new object makes its own id, so each one reports a first launch.
    if (m_facts.dataDir.empty()) {
        m_id = makeId();
        return true;
    }
    // Errors go to ec instead of being thrown; a directory that could not be made shows up as a
    // failed write below.
    std::error_code ec;
    std::filesystem::create_directories(m_facts.dataDir, ec);
    const auto path = m_facts.dataDir / kIdFileName;
    std::string kept = readSmallFile(path);
    if (isValidId(kept)) {
        m_id = kept;
        return false;
    }
    std::string made = makeId();
    // A damaged file is replaced whole; a missing one is made only while its name is free, so
    // when another process kept an id first, that one wins.
    bool present = std::filesystem::exists(path, ec);
    engine::FileWrite written = engine::writeFileWhole(path, made + "\n",
        present ? engine::Existing::Replace : engine::Existing::Keep);
    using Outcome = engine::FileWrite::Outcome;
    // When it could not be written at all, the id holds for this object only.
    if (written.outcome == Outcome::Written
        || (written.outcome == Outcome::Failed && written.failedStep != engine::FileWrite::Step::Place)) {
        m_id = made;
        return true;
    }
    // The name was taken or the Place step failed, so the file is read again. A valid id found
    // there is adopted and false returned, since the install already had one; otherwise the made
    // id serves in memory.
    kept = readSmallFile(path);
    m_id = isValidId(kept) ? kept : made;
    return !isValidId(kept);
}

void SandboxAppsFlyerSdk::initSDKImpl(const std::string& devKey, const std::string& appId,
    AppsFlyerConversionHandlers handlers)
{
    m_devKey = devKey;
    m_appId = appId;
    m_handlers = std::move(handlers);
    m_initialised = true;
}

void SandboxAppsFlyerSdk::enableTCFDataCollectionImpl(bool enable)
{
    m_tcf = enable;
}

void SandboxAppsFlyerSdk::subscribeDeepLinksImpl(std::function<void(const std::string&)> onDeepLinking)
{
    m_onDeepLinking = std::move(onDeepLinking);
}

void SandboxAppsFlyerSdk::setIsDebugImpl(bool debug)
{
    m_debug = debug;
}

void SandboxAppsFlyerSdk::startSDKImpl()
{
    if (!m_initialised || m_started)
        return;
    m_started = true;
    // Done in manual mode too, because getAppsFlyerId answers from m_id once started.
    bool firstLaunch = loadOrCreateId();
    if (!automatic())
        return;
    nlohmann::json data = {
        {"af_status", "Organic"},
        {"af_message", "organic install"},
        {"is_first_launch", firstLaunch},
    };
    nextFrame([this, text = data.dump()] {
        raiseEvent("conversion", [this, text] {
            if (m_handlers.onConversionDataSuccess)
                m_handlers.onConversionDataSuccess(text);
        });
    });
}

std::string SandboxAppsFlyerSdk::getAppsFlyerIdImpl()
{
    return m_started ? m_id : std::string();
}

void SandboxAppsFlyerSdk::setCustomerUserIdImpl(const std::string& id)
{
    m_customerUserId = id;
}

void SandboxAppsFlyerSdk::sendEventImpl(const std::string& name, const AppsFlyerEventValues& values)
{
    m_events.push_back({name, values});
}

bool SandboxAppsFlyerSdk::inject(const std::string& event, const nlohmann::json& fields)
{
    auto textOf = [&fields](const char* key, std::string& out) {
        if (!fields.is_object())
            return false;
        auto it = fields.find(key);
        if (it == fields.end())
            return false;
        // A JSON string is passed without its quotes and anything else as JSON text: "abc" arrives
        // as abc, {"a": 1} as {"a":1}.
        out = it->is_string() ? it->get<std::string>() : it->dump();
        return true;
    };
    std::string text;
    if (event == "conversion") {
        if (!textOf("data", text))
            return false;
        // The event counts as accepted even when no handler is set; only a missing field makes
        // inject return false.
        raiseEvent("conversion", [this, text] {
            if (m_handlers.onConversionDataSuccess)
                m_handlers.onConversionDataSuccess(text);
        });
        return true;
    }
    if (event == "deeplink") {
        if (!textOf("response", text))
            return false;
        raiseEvent("deeplink", [this, text] {
            if (m_onDeepLinking)
                m_onDeepLinking(text);
        });
        return true;
    }
    return false;
}

} // namespace sdk
