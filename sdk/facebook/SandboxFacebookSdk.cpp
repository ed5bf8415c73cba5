#include "sdk/facebook/SandboxFacebookSdk.hpp"

#include "engine/files/DataFile.hpp"
#include "engine/files/SetAside.hpp"
#include "engine/prefs/SecretBox.hpp"
#include "engine/text/Hex.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace sdk {

namespace {

constexpr const char* kNotInitialized = "The Facebook SDK has not been initialised";
constexpr const char* kLoginInProgress = "A login is already in progress";
constexpr const char* kNoAccessToken = "No current access token";
constexpr const char* kNeedsAccessToken =
    "An active access token must be used to query information about the current user.";
constexpr const char* kGraphHost = "https://graph.facebook.com/";

// A field that must be text when it is there.
bool optionalText(const nlohmann::json& fields, const char* key, std::optional<std::string>& out)
{
    // An absent key succeeds and leaves out unset, so the caller can tell it from an empty string.
    // A key that holds null is present but not text, so it fails.
    if (!fields.contains(key))
        return true;
    if (!fields[key].is_string())
        return false;
    out = fields[key].get<std::string>();
    return true;
}

// Fills both the plain message and the raw JSON, so a caller that reads either one sees the
// failure.
FacebookGraphResult graphError(const std::string& message)
{
    FacebookGraphResult result;
    result.error = message;
    result.rawResult = nlohmann::json{{"error", {{"message", message}, {"type", "OAuthException"}}}}.dump();
    return result;
}

constexpr const char* kTokenName = "facebook.token";

// Sealed bytes can have any value, while a JSON string must be valid UTF-8, so they are stored as
// hex.
std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Reading each byte as unsigned keeps the table index from going negative: 0xAF gives
    // digits[10] and digits[15], "af".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view text)
{
    if (text.size() % 2)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = engine::hexDigitValue(text[i], engine::HexCase::Lower);
        int lo = engine::hexDigitValue(text[i + 1], engine::HexCase::Lower);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

void setAside(const std::filesystem::path& file, const std::string& reason)
{
    reportSetAside({file, engine::moveAside(file, SandboxFacebookSdk::kDamagedSuffix), reason});
}

} // namespace

SandboxFacebookSdk::SandboxFacebookSdk(FacebookDeviceFacts facts)
    : Sandbox("facebook")
    , m_facts(std::move(facts))
    , m_random(std::random_device{}())
{
    for (const char* name : {"Avery Stone", "Jordan Vale", "Riley Moss"})
        m_friends.push_back({"1" + digits(14), name});

    // The device's login at start: what the facts say, else what an earlier process kept.
    if (m_facts.loggedIn != false)
        m_token = loadKeptLogin();
    // An unset fact compares unequal to both true and false, so it loads a kept login above but
    // makes up none here.
    if (m_facts.loggedIn == true && !m_token)
        m_token = newToken("1" + digits(14));
    // With the fact set to false m_token is still empty here, so this call removes the kept file.
    // An unset fact leaves the file as it is.
    if (m_facts.loggedIn.has_value())
        keepLogin();
}

std::optional<FacebookAccessToken> SandboxFacebookSdk::loadKeptLogin() const
{
    if (m_facts.dataDir.empty())
        return std::nullopt;
    const auto path = m_facts.dataDir / kLoginFileName;
    // One that is there but does not read stops here, naming it: taken for no login, it would
    // be replaced by the next one.
    std::optional<std::string> text = engine::readDataFile(path, "kept Facebook login");
    if (!text)
        return std::nullopt;
    // A damaged file, or a token that no longer opens, is no login; it is set aside, so the
    // next login does not replace it.
    nlohmann::json kept = nlohmann::json::parse(*text, nullptr, false);
    if (!kept.is_object() || !kept.contains("user_id") || !kept.contains("token") || !kept["user_id"].is_string()
        || !kept["token"].is_string() || kept["user_id"].get<std::string>().empty()) {
        setAside(path, "not a kept login");
        return std::nullopt;
    }
    std::optional<std::string> sealed = fromHex(kept["token"].get<std::string>());
    if (!sealed) {
        setAside(path, "its token is not sealed");
        return std::nullopt;
    }
    std::optional<std::string> tokenString = loginBox()->open(*sealed, kTokenName);
    if (!tokenString || tokenString->empty()) {
        setAside(path, std::string("its token does not open with ") + kLoginKeyFileName);
        return std::nullopt;
    }
    return FacebookAccessToken{kept["user_id"].get<std::string>(), *tokenString};
}

std::unique_ptr<engine::SecretBox> SandboxFacebookSdk::loginBox() const
{
    const auto keyFile = m_facts.dataDir / kLoginKeyFileName;
    try {
        return std::make_unique<engine::SecretBox>(keyFile);
    } catch (const engine::SecretBox::DamagedKey& damage) {
        // What it sealed no longer opens: the player signs in again, under a fresh key.
        setAside(keyFile, damage.what());
        return std::make_unique<engine::SecretBox>(keyFile);
    }
}

void SandboxFacebookSdk::keepLogin() const
{
    if (m_facts.dataDir.empty())
        return;
    std::error_code ec;
    const auto path = m_facts.dataDir / kLoginFileName;
    if (!m_token) {
        std::filesystem::remove(path, ec);
        return;
    }
    std::filesystem::create_directories(m_facts.dataDir, ec);
    // Not kept when the folder cannot be written: the login then lasts for this process only.
    // The token is sealed under a key of the device, as the app's own store keeps tokens.
    std::string sealed;
    try {
        sealed = loginBox()->seal(m_token->tokenString, kTokenName);
    } catch (const std::exception&) {
        return;
    }
    // Not kept, as above, when it cannot be written.
    (void)engine::writeFileWhole(path, nlohmann::json{{"user_id", m_token->userId}, {"token", toHex(sealed)}}.dump(),
        engine::Existing::Replace);
}

// Built as text, so leading zeros survive and the length is exactly count.
std::string SandboxFacebookSdk::digits(std::size_t count)
{
    std::uniform_int_distribution<int> pick(0, 9);
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += char('0' + pick(m_random));
    return out;
}

std::string SandboxFacebookSdk::letters(std::size_t count)
{
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Both bounds are inclusive, hence the - 1: 62 characters give indexes 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += kAlphabet[pick(m_random)];
    return out;
}

// Only builds the token; the caller stores it in m_token and calls keepLogin().
FacebookAccessToken SandboxFacebookSdk::newToken(const std::string& userId)
{
    return {userId, "EAAB" + letters(180)};
}

void SandboxFacebookSdk::initImpl(InitHandler onInitComplete, HideHandler onHide)
{
    m_initHandler = std::move(onInitComplete);
    m_hideHandler = std::move(onHide);
    m_initPending = true;
    if (automatic())
        later(kInitSeconds, [this] {
            // inject("init_done") may have finished the init before the timer fires; the cleared
            // flag then makes the timer do nothing.
            if (m_initPending)
                finishInit();
        });
}

void SandboxFacebookSdk::finishInit()
{
    m_initPending = false;
    m_initialized = true;
    raiseEvent("init_done", [handler = m_initHandler] { handler(); });
}

// The constructor may have loaded a token already, but it stays hidden until the init is done.
std::optional<FacebookAccessToken> SandboxFacebookSdk::currentAccessTokenImpl() const
{
    if (!m_initialized)
        return std::nullopt;
    return m_token;
}

void SandboxFacebookSdk::logInImpl(const std::vector<std::string>&, LoginHandler onResult)
{
    // One login can wait at a time. A refused call gets its answer on the next frame, not inside
    // this call, and leaves the waiting login untouched.
    if (!m_initialized || m_pendingLogin) {
        FacebookLoginResult refused;
        refused.error = m_initialized ? kLoginInProgress : kNotInitialized;
        nextFrame([onResult = std::move(onResult), refused] { onResult(refused); });
        return;
    }
    m_pendingLogin = std::move(onResult);
    // Ties the timer or prompt answer to this login. The first login has serial 1, finishLogin()
    // raises it to 2 and the next login gets 3, so a late timer still holding 1 cannot answer the
    // new login.
    std::uint64_t serial = ++m_loginSerial;
    openDialog();
    if (!automatic())
        return;
    // The account the dialog signs in: the one the device keeps, or a new one.
    auto signIn = [this](std::string userId) {
        FacebookLoginResult result;
        // A user id chosen in the prompt comes first, then the id of the current token, then a new
        // 15-digit one.
        result.accessToken = newToken(!userId.empty() ? userId : m_token ? m_token->userId : "1" + digits(14));
        result.authenticationToken = FacebookAuthenticationToken{
            "eyJhbGciOiJSUzI1NiJ9." + letters(96) + "." + letters(43)};
        finishLogin(std::move(result));
    };
    if (!m_prompt) {
        later(kLoginSeconds, [this, serial, signIn] {
            if (m_pendingLogin && serial == m_loginSerial)
                signIn("");
        });
        return;
    }
    std::optional<std::string> kept;
    if (m_token)
        kept = m_token->userId;
    // The host may answer after inject() has already finished this login, so the answer is checked
    // against the pending handler and the serial like the timer's.
    m_prompt(kept, answerLater<AccountChoice>([this, serial, signIn](AccountChoice choice) {
        if (!m_pendingLogin || serial != m_loginSerial)
            return;
        if (!choice.cancelled)
            return signIn(choice.userId);
        FacebookLoginResult cancelled;
        cancelled.cancelled = true;
        finishLogin(std::move(cancelled));
    }));
}

void SandboxFacebookSdk::finishLogin(FacebookLoginResult result)
{
    LoginHandler handler = std::move(m_pendingLogin);
    m_pendingLogin = nullptr;
    ++m_loginSerial;
    if (result.accessToken) {
        m_token = result.accessToken;
        keepLogin();
    }
    closeDialog();
    raiseEvent("login", [handler = std::move(handler), result = std::move(result)] { handler(result); });
}

void SandboxFacebookSdk::logOutImpl()
{
    m_token.reset();
    keepLogin();
}

void SandboxFacebookSdk::refreshImpl(RefreshHandler onResult)
{
    // Several refreshes can wait together. An id finds its entry even after others have been
    // erased, which an index would not.
    std::uint64_t id = m_nextRefreshId++;
    m_pendingRefresh.push_back({id, std::move(onResult)});
    if (automatic())
        later(kRefreshSeconds, [this, id] { finishRefresh(id); });
}

void SandboxFacebookSdk::finishRefresh(std::uint64_t id)
{
    auto it = std::find_if(m_pendingRefresh.begin(), m_pendingRefresh.end(),
        [id](const PendingRefresh& p) { return p.id == id; });
    if (it == m_pendingRefresh.end())
        return;
    RefreshHandler handler = std::move(it->handler);
    m_pendingRefresh.erase(it);
    FacebookRefreshResult result;
    if (isLoggedInImpl()) {
        m_token = newToken(m_token->userId);
        keepLogin();
        result.accessToken = m_token;
    } else {
        result.error = m_initialized ? kNoAccessToken : kNotInitialized;
    }
    raiseEvent("refresh", [handler = std::move(handler), result = std::move(result)] { handler(result); });
}

void SandboxFacebookSdk::graphGetImpl(const std::string& query, GraphHandler onResult)
{
    // The query is answered when the timer fires, so it sees the login state of that moment.
    later(kGraphSeconds, [this, query, onResult = std::move(onResult)] { onResult(answerGraph(query)); });
}

FacebookGraphResult SandboxFacebookSdk::answerGraph(const std::string& query) const
{
    // "/me?fields=id,name" splits into the path "me" and the fields "id,name". Without a question
    // mark the whole query is the path.
    std::size_t questionMark = query.find('?');
    std::string path = query.substr(0, questionMark);
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    std::string fields;
    if (questionMark != std::string::npos) {
        std::stringstream parameters(query.substr(questionMark + 1));
        for (std::string parameter; std::getline(parameters, parameter, '&');)
            if (parameter.starts_with("fields="))
                fields = parameter.substr(7);
    }

    // Comes before the path is looked at, so an unknown path without a login reports the missing
    // token.
    if (!isLoggedInImpl())
        return graphError(kNeedsAccessToken);

    nlohmann::json body;
    if (path == "me") {
        body = profile(fields);
    } else if (path == "me/friends") {
        body["data"] = nlohmann::json::array();
        for (auto& f : m_friends)
            body["data"].push_back({{"name", f.name}, {"id", f.id}});
        body["summary"] = {{"total_count", m_friends.size()}};
    } else {
        return graphError("Unknown path components: /" + path);
    }
    FacebookGraphResult result;
    // The text must be taken before body is moved into the result.
    result.rawResult = body.dump();
    result.result = std::move(body);
    return result;
}

// Reads m_token unchecked, so it may only be called while logged in; answerGraph() makes sure of
// that.
nlohmann::json SandboxFacebookSdk::profile(const std::string& fields) const
{
    std::vector<std::string> wanted;
    std::stringstream list(fields);
    // Cuts modifiers off at the first dot, so "picture.type(large)" asks for "picture". Names not
    // handled below are left out of the answer without an error.
    for (std::string field; std::getline(list, field, ',');)
        wanted.push_back(field.substr(0, field.find('.')));
    if (wanted.empty())
        wanted = {"id", "name"};

    const std::string& id = m_token->userId;
    nlohmann::json body = nlohmann::json::object();
    for (auto& field : wanted) {
        if (field == "id")
            body["id"] = id;
        else if (field == "name")
            body["name"] = kPlayerName;
        else if (field == "picture")
            body["picture"] = {{"data",
                {{"height", 200}, {"width", 200}, {"is_silhouette", false},
                    {"url", std::string(kGraphHost) + id + "/picture?type=large"}}}};
    }
    return body;
}

void SandboxFacebookSdk::shareLinkImpl(const FacebookShareContent&, DialogHandler onResult)
{
    openDialog();
    // The post id is the user id, an underscore and 16 digits. It is fixed at the call, so a
    // logout before the answer does not alter it.
    std::string postId = (m_token ? m_token->userId : "1" + digits(14)) + "_" + digits(16);
    later(kDialogSeconds, [this, postId, onResult = std::move(onResult)] {
        closeDialog();
        FacebookDialogResult result;
        result.postId = postId;
        onResult(result);
    });
}

void SandboxFacebookSdk::friendFinderImpl(DialogHandler onResult)
{
    openDialog();
    later(kDialogSeconds, [this, onResult = std::move(onResult)] {
        closeDialog();
        onResult(FacebookDialogResult{});
    });
}

void SandboxFacebookSdk::openDialog()
{
    ++m_openDialogs;
    // The dialog appears on the next frame; one answered before that never covered the app.
    nextFrame([this] {
        // Of two dialogs opened in one frame, only the first callback reports the app as covered;
        // the second finds m_covering set.
        if (m_openDialogs > 0 && !m_covering) {
            m_covering = true;
            if (m_hideHandler)
                m_hideHandler(false);
        }
    });
}

void SandboxFacebookSdk::closeDialog()
{
    m_openDialogs = std::max(0, m_openDialogs - 1);
    // Only the last open dialog uncovers the app: with two open, the first close leaves a count of
    // 1 and says nothing, the second reaches 0 and calls the handler with true.
    if (m_openDialogs == 0 && m_covering) {
        m_covering = false;
        if (m_hideHandler)
            m_hideHandler(true);
    }
}

void SandboxFacebookSdk::activateAppImpl()
{
    m_eventLog.push_back({{"event", "activateApp"}});
}

void SandboxFacebookSdk::logAppEventImpl(const std::string& name, double valueToSum, const FacebookEventParams& params)
{
    nlohmann::json entry{{"event", "logAppEvent"}, {"name", name}, {"valueToSum", valueToSum}};
    // Each parameter becomes a [key, value] array, which keeps the order in which params yields
    // them; a JSON object would sort them by key.
    entry["params"] = nlohmann::json::array();
    for (auto& [key, value] : params)
        entry["params"].push_back({key, value});
    m_eventLog.push_back(std::move(entry));
}

void SandboxFacebookSdk::logPurchaseImpl(double amount, const std::string& currency, const FacebookEventParams& params)
{
    nlohmann::json entry{{"event", "logPurchase"}, {"amount", amount}, {"currency", currency}};
    entry["params"] = nlohmann::json::array();
    for (auto& [key, value] : params)
        entry["params"].push_back({key, value});
    m_eventLog.push_back(std::move(entry));
}

// Returns true only when the event answered something that was waiting. An unknown event,
// unsuitable fields or nothing to answer gives false and leaves pending requests waiting.
bool SandboxFacebookSdk::inject(const std::string& event, const nlohmann::json& fields)
{
    static const nlohmann::json kNoFields = nlohmann::json::object();
    if (!fields.is_null() && !fields.is_object())
        return false;
    const nlohmann::json& f = fields.is_null() ? kNoFields : fields;

    if (event == "init_done") {
        if (!m_initPending)
            return false;
        finishInit();
        return true;
    }
    if (event == "refresh") {
        if (m_pendingRefresh.empty())
            return false;
        // The ids are copied first because finishRefresh() erases entries and its handlers may add
        // new ones. Refreshes added meanwhile are not answered by this event.
        std::vector<std::uint64_t> ids;
        for (auto& p : m_pendingRefresh)
            ids.push_back(p.id);
        for (auto id : ids)
            finishRefresh(id);
        return true;
    }
    if (event != "login" && event != "login_error" && event != "login_cancel")
        return false;
    if (!m_pendingLogin)
        return false;

    FacebookLoginResult result;
    if (event == "login") {
        std::optional<std::string> user, token, oidc;
        // All fields are checked before finishLogin(), so a number given as "user" leaves the
        // login pending for another try.
        if (!optionalText(f, "user", user) || !optionalText(f, "token", token) || !optionalText(f, "oidc", oidc))
            return false;
        std::string userId = user ? *user : (m_token ? m_token->userId : "1" + digits(14));
        FacebookAccessToken issued = newToken(userId);
        if (token)
            issued.tokenString = *token;
        result.accessToken = issued;
        if (oidc)
            result.authenticationToken = FacebookAuthenticationToken{*oidc};
    } else if (event == "login_error") {
        std::optional<std::string> error;
        if (!optionalText(f, "error", error) || !error || error->empty())
            return false;
        result.error = *error;
    } else {
        result.cancelled = true;
    }
    // Works in automatic mode too: finishLogin() raises the serial, so the login's own timer or
    // prompt answer is then ignored.
    finishLogin(std::move(result));
    return true;
}

} // namespace sdk
