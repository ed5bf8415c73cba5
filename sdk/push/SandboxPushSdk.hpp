#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/push/PushSdk.hpp"

#include <ctime>
#include <deque>
#include <map>
#include <vector>

namespace sdk {

// What the device tells the push sandbox.
struct PushDeviceFacts {
    PushPermission permission = PushPermission::NotDetermined;
    bool subscribed = true;     // false: the device never gets a push subscription
    std::string subscriptionId; // "" while subscribed: a new id is made at initialisation
    // The device's wall clock, which a push's "send_after" is read against. Empty: the system's.
    std::function<std::time_t()> wallClock;
};

// A push the device shows: the service's id, the heading and contents (the "en" text, else
// the first), and the launch address ("" when the push carries none).
struct ShownNotification {
    std::string id;
    std::string title;
    std::string body;
    std::string url;
    bool operator==(const ShownNotification&) const = default;
};

// The due time of a "send_after" text "yyyy-MM-dd HH:mm:ss GMT+hh:mm" (or without the
// offset, UTC); nullopt for any other text.
std::optional<std::time_t> pushSendAfterTime(const std::string& text);

// The push SDK in its test mode. On its own it answers the prompt "Authorized" while the
// permission is not determined (the state as it stands otherwise) and answers every post
// with a new notification id, each on a later frame. Opened notifications only come from
// inject() (the desktop host injects one when the player clicks it).
//
// A post the service accepted for this device is delivered at its "send_after" time (at once
// without one), as the frame timers count from the answer: the presenter shows it, unless
// it was cancelled through the REST API by then, delivery is off or the permission denied.
// Like every timer, a schedule ends with the process.
//
// Events for inject(): opened {title, url}; permission {current, previous}; prompt_answer
// {state} or {error}; post_response {response} (an object; null or an {error} fails the post).
// States are names ("Authorized") or numbers (2). Refusals the SDK makes itself (not
// initialised, an option map without contents) come on the next frame in either mode.
class SandboxPushSdk final : public PushSdk, public Sandbox {
public:
    explicit SandboxPushSdk(PushDeviceFacts facts = {});

    bool inject(const std::string& event, const nlohmann::json& fields) override;

    // Every post the app made, in order, with the id the service gave it ("" before the
    // answer, or when it failed).
    struct Post {
        nlohmann::ordered_json options;
        std::string id;
    };
    const std::vector<Post>& posts() const { return m_posts; }

    bool initialized() const { return m_initialized; }

    // Lets a host ask the player the system's one permission question, while the permission
    // is not determined: answer(true) authorises, answer(false) denies. Empty: authorised on
    // the next frame.
    using PermissionPrompt = std::function<void(std::function<void(bool allowed)> answer)>;
    void setPermissionPrompt(PermissionPrompt prompt) { m_prompt = std::move(prompt); }

    // Lets a host show the pushes delivered to the device. Empty: they are delivered unseen.
    using NotificationPresenter = std::function<void(const ShownNotification&)>;
    void setNotificationPresenter(NotificationPresenter presenter) { m_presenter = std::move(presenter); }

    // The service cancelled a push (the REST API's DELETE succeeded): it is not delivered.
    // False when no push of that id waits for its time.
    bool cancelScheduled(const std::string& id);

    const std::string& appId() const { return m_appId; }
    bool pushEnabled() const { return m_enabled; }
    PushLogLevel logLevel() const { return m_logLevel; }
    PushLogLevel alertLevel() const { return m_alertLevel; }

protected:
    void setLogLevelImpl(PushLogLevel level) override { m_logLevel = level; }
    void setAlertLevelImpl(PushLogLevel level) override { m_alertLevel = level; }
    void initializeImpl(const std::string& appId) override;
    PushPermission permissionImpl() override { return m_facts.permission; }
    std::shared_ptr<PushPromptOperation> promptForPushNotificationsImpl() override;
    std::string subscriptionUserIdImpl() override;
    void setPushEnabledImpl(bool enabled) override { m_enabled = enabled; }
    void clearAllNotificationsImpl() override {}
    void postNotificationImpl(const nlohmann::ordered_json& options, PostCallback onDone) override;
    void onNotificationOpenedHandlerAdded() override;

private:
    PermissionPrompt m_prompt;
    NotificationPresenter m_presenter;

    struct PendingPost {
        std::size_t index; // into m_posts
        PostCallback onDone;
    };

    void answerPrompt(const std::shared_ptr<PushPromptOperation>& prompt, PushPermission state);
    void setPermission(PushPermission state);
    void finishPost(PendingPost post, PushPostResult result);
    void deliverOpened(const PushOpenedResult& result);
    std::string refusal(const nlohmann::ordered_json& options) const;
    void schedule(const nlohmann::ordered_json& options, const std::string& id);
    void deliver(const std::string& id);

    PushDeviceFacts m_facts;
    bool m_initialized = false;
    std::string m_appId;
    bool m_enabled = true;
    PushLogLevel m_logLevel = PushLogLevel::Warn;
    PushLogLevel m_alertLevel = PushLogLevel::None;
    std::vector<Post> m_posts;
    std::deque<std::shared_ptr<PushPromptOperation>> m_pendingPrompts;
    std::deque<PendingPost> m_pendingPosts;
    std::vector<PushOpenedResult> m_heldOpened;
    std::map<std::string, ShownNotification> m_scheduled; // by id, until delivered or cancelled
};

// A random version-4 UUID in lower-case hexadecimal, as the push service's ids are.
std::string newPushId();

} // namespace sdk
