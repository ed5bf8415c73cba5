#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/push/PushSdk.hpp"

#include <deque>
#include <vector>

namespace sdk {

// What the device tells the push sandbox.
struct PushDeviceFacts {
    PushPermission permission = PushPermission::NotDetermined;
    bool subscribed = true;     // false: the device never gets a push subscription
    std::string subscriptionId; // "" while subscribed: a new id is made at initialisation
};

// The push SDK in its test mode. On its own it answers the prompt "Authorized" while the
// permission is not determined (the state as it stands otherwise) and answers every post
// with a new notification id, each on a later frame. Opened notifications only come from
// inject() (the desktop host injects one when the player clicks it).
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

    struct PendingPost {
        std::size_t index; // into m_posts
        PostCallback onDone;
    };

    void answerPrompt(const std::shared_ptr<PushPromptOperation>& prompt, PushPermission state);
    void setPermission(PushPermission state);
    void finishPost(PendingPost post, PushPostResult result);
    void deliverOpened(const PushOpenedResult& result);
    std::string refusal(const nlohmann::ordered_json& options) const;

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
};

// A random version-4 UUID in lower-case hexadecimal, as the push service's ids are.
std::string newPushId();

} // namespace sdk
