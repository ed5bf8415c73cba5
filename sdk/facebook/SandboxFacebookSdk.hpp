#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/facebook/FacebookSdk.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

namespace engine {
class SecretBox;
}

namespace sdk {

// What the device tells the sandbox at start.
struct FacebookDeviceFacts {
    // Whether the device holds a Facebook login; it is current once the SDK is initialised.
    // Unset: the login kept in dataDir, if any. Set, it replaces the kept one: true keeps
    // the kept login or makes a new one, false drops it.
    std::optional<bool> loggedIn;
    // Where the device's Facebook login is kept across processes; empty keeps it in memory
    // for this object only. A kept login or key that is damaged is moved aside to
    // "<name>.damaged" (".damaged.2", ...) and reported (reportSetAside); the device then
    // has no login. One that is there but cannot be read (no permission, a folder in its
    // place) makes the constructor throw std::runtime_error naming it.
    std::filesystem::path dataDir;
};

// The social-login SDK in its test mode ("facebook"). On its own it initialises, lets an
// interactive login succeed with a new user id, access token and authentication token,
// answers the Graph profile ("/me") and friends ("/me/friends"), and lets share and the
// friend finder succeed. The current access token is kept on disk like the device's own
// Facebook app keeps it: a login or refresh writes it, a logout removes it.
//
// Manual mode holds the answers that have an event: "init_done", "login" (user, token, oidc;
// absent user or token are generated, absent oidc gives no authentication token),
// "login_error" (error), "login_cancel" and "refresh". Graph requests and dialogs have no
// event, so they keep answering on their own; otherwise nothing could ever answer them.
class SandboxFacebookSdk final : public FacebookSdk, public Sandbox {
public:
    static constexpr double kInitSeconds = 0.2;
    static constexpr double kLoginSeconds = 1.0;
    static constexpr double kRefreshSeconds = 0.3;
    static constexpr double kGraphSeconds = 0.3;
    static constexpr double kDialogSeconds = 0.5;
    static constexpr const char* kPlayerName = "Sandbox Player";
    static constexpr const char* kLoginFileName = "login.json";
    static constexpr const char* kLoginKeyFileName = "login.key"; // seals the kept token
    static constexpr const char* kDamagedSuffix = ".damaged";

    explicit SandboxFacebookSdk(FacebookDeviceFacts facts = {});

    bool inject(const std::string& event, const nlohmann::json& fields) override;

    // What the player chose in the sign-in dialog: an account (its user id; "" for the one
    // the device keeps, or a new one), or to cancel.
    struct AccountChoice {
        bool cancelled = false;
        std::string userId;
    };
    // Lets a host show the sign-in dialog's account choice; keptUserId is the account the
    // device keeps, if any. Empty: the kept account (or a new one) after kLoginSeconds.
    using AccountPrompt =
        std::function<void(const std::optional<std::string>& keptUserId, std::function<void(AccountChoice)> answer)>;
    void setAccountPrompt(AccountPrompt prompt) { m_prompt = std::move(prompt); }

    // The app events, activations and purchases logged so far, oldest first.
    const std::vector<nlohmann::json>& eventLog() const { return m_eventLog; }

protected:
    void initImpl(InitHandler onInitComplete, HideHandler onHide) override;
    bool isInitializedImpl() const override { return m_initialized; }
    bool isLoggedInImpl() const override { return m_initialized && m_token.has_value(); }
    std::optional<FacebookAccessToken> currentAccessTokenImpl() const override;
    void logInImpl(const std::vector<std::string>& permissions, LoginHandler onResult) override;
    void logOutImpl() override;
    void refreshImpl(RefreshHandler onResult) override;
    void graphGetImpl(const std::string& query, GraphHandler onResult) override;
    void shareLinkImpl(const FacebookShareContent& content, DialogHandler onResult) override;
    void friendFinderImpl(DialogHandler onResult) override;
    void activateAppImpl() override;
    void logAppEventImpl(const std::string& name, double valueToSum, const FacebookEventParams& params) override;
    void logPurchaseImpl(double amount, const std::string& currency, const FacebookEventParams& params) override;

private:
    AccountPrompt m_prompt;

    struct Friend {
        std::string id;
        std::string name;
    };

    void finishInit();
    void finishLogin(FacebookLoginResult result);
    void finishRefresh(std::uint64_t id);
    FacebookGraphResult answerGraph(const std::string& query) const;
    nlohmann::json profile(const std::string& fields) const;
    void openDialog();
    void closeDialog();

    std::string digits(std::size_t count);
    std::string letters(std::size_t count);
    FacebookAccessToken newToken(const std::string& userId);

    // The kept login: read once at start, rewritten whenever the current token changes.
    std::optional<FacebookAccessToken> loadKeptLogin() const;
    void keepLogin() const;
    std::unique_ptr<engine::SecretBox> loginBox() const;

    FacebookDeviceFacts m_facts;
    std::mt19937_64 m_random;

    InitHandler m_initHandler;
    HideHandler m_hideHandler;
    bool m_initPending = false;
    bool m_initialized = false;

    std::optional<FacebookAccessToken> m_token;
    std::vector<Friend> m_friends;

    LoginHandler m_pendingLogin;
    std::uint64_t m_loginSerial = 0;

    struct PendingRefresh {
        std::uint64_t id;
        RefreshHandler handler;
    };
    std::vector<PendingRefresh> m_pendingRefresh;
    std::uint64_t m_nextRefreshId = 0;

    // The SDK's own interface covers the app while any dialog is open.
    int m_openDialogs = 0;
    bool m_covering = false;

    std::vector<nlohmann::json> m_eventLog;
};

} // namespace sdk
