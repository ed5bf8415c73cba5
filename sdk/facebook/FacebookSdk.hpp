#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sdk {

// The player's Facebook access token as the SDK holds it.
struct FacebookAccessToken {
    std::string userId;
    std::string tokenString;
};

// The OpenID Connect token that some logins give besides the access token.
struct FacebookAuthenticationToken {
    std::string tokenString;
};

struct FacebookLoginResult {
    std::string error; // "" unless the login failed
    bool cancelled = false;
    std::optional<FacebookAccessToken> accessToken;
    std::optional<FacebookAuthenticationToken> authenticationToken;
};

struct FacebookRefreshResult {
    std::string error;
    std::optional<FacebookAccessToken> accessToken;
};

struct FacebookGraphResult {
    std::string error;     // "" on success
    std::string rawResult; // the response's JSON text
    nlohmann::json result; // rawResult parsed; null on error
};

struct FacebookShareContent {
    std::string contentURL;
    std::string contentTitle;
    std::string contentDescription;
    std::string photoURL;
};

// The outcome of a dialog (share link, friend finder).
struct FacebookDialogResult {
    bool cancelled = false;
    std::string error;
    std::string postId; // share only, "" when the dialog gives none
};

// Event parameters, in the order the caller gives them.
using FacebookEventParams = std::vector<std::pair<std::string, std::string>>;

// The social-login SDK. Every result reaches its handler later, on the main thread, never
// inside the call. Nothing here throws for a refused or failed request: failures come back
// as the result's error text.
class FacebookSdk {
public:
    using InitHandler = std::function<void()>;
    // False when the SDK is about to cover the app with its own interface, true when it
    // has uncovered it again.
    using HideHandler = std::function<void(bool isGameShown)>;
    using LoginHandler = std::function<void(const FacebookLoginResult&)>;
    using RefreshHandler = std::function<void(const FacebookRefreshResult&)>;
    using GraphHandler = std::function<void(const FacebookGraphResult&)>;
    using DialogHandler = std::function<void(const FacebookDialogResult&)>;

    virtual ~FacebookSdk() = default;

    // Starts the SDK; onInitComplete runs once it has finished, whether or not it came up
    // (isInitialized() tells). The hide handler stays installed for the SDK's dialogs.
    void init(InitHandler onInitComplete, HideHandler onHide);
    bool isInitialized() const { return isInitializedImpl(); }

    // False before the SDK is initialised.
    bool isLoggedIn() const { return isLoggedInImpl(); }
    std::optional<FacebookAccessToken> currentAccessToken() const { return currentAccessTokenImpl(); }

    // Opens the login dialog. The result carries an error text, or is cancelled, or carries
    // the new tokens, which also become the current ones.
    void logInWithReadPermissions(const std::vector<std::string>& permissions, LoginHandler onResult);
    // Forgets the current login at once; no result.
    void logOut();
    // Fails (error text, no token) when nobody is logged in.
    void refreshCurrentAccessToken(RefreshHandler onResult);

    // A Graph API GET, for instance "/me?fields=id,name". Fails without a login or for a
    // path the API does not know.
    void graphGet(const std::string& query, GraphHandler onResult);
    void shareLink(const FacebookShareContent& content, DialogHandler onResult);
    void openFriendFinderDialog(DialogHandler onResult);

    void activateApp();
    void logAppEvent(const std::string& name, double valueToSum, const FacebookEventParams& params);
    void logPurchase(double amount, const std::string& currency, const FacebookEventParams& params);

protected:
    virtual void initImpl(InitHandler onInitComplete, HideHandler onHide) = 0;
    virtual bool isInitializedImpl() const = 0;
    virtual bool isLoggedInImpl() const = 0;
    virtual std::optional<FacebookAccessToken> currentAccessTokenImpl() const = 0;
    virtual void logInImpl(const std::vector<std::string>& permissions, LoginHandler onResult) = 0;
    virtual void logOutImpl() = 0;
    virtual void refreshImpl(RefreshHandler onResult) = 0;
    virtual void graphGetImpl(const std::string& query, GraphHandler onResult) = 0;
    virtual void shareLinkImpl(const FacebookShareContent& content, DialogHandler onResult) = 0;
    virtual void friendFinderImpl(DialogHandler onResult) = 0;
    virtual void activateAppImpl() = 0;
    virtual void logAppEventImpl(const std::string& name, double valueToSum, const FacebookEventParams& params) = 0;
    virtual void logPurchaseImpl(double amount, const std::string& currency, const FacebookEventParams& params) = 0;
};

// The SDK of the running process. facebook() throws std::logic_error while none is installed;
// facebookOrNull() is for callers that go on without one.
FacebookSdk& facebook();
FacebookSdk* facebookOrNull();
void setFacebook(std::unique_ptr<FacebookSdk> sdk);

} // namespace sdk
