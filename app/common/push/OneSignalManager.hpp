#pragma once

#include "app/common/data/OrderedMap.hpp"
#include "engine/Component.hpp"
#include "sdk/push/PushSdk.hpp"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace vantrel {

// A scheduled local push: the page's tag and the push service's notification id.
struct localPushInfo {
    std::string tag;
    std::string id;

    bool operator==(const localPushInfo&) const = default;
};

// The OneSignal push service: SDK start-up, the notification that opened the app, the first
// answer to the permission question, and the local pushes the game page schedules by tag.
// The scene that holds its object starts the SDK; the class-wide parts serve the page
// commands without an instance.
class OneSignalManager : public engine::Component {
public:
    // Schedules a push to this device in addSeconds. Returns at once; the id arrives later
    // and is stored with tag on the main thread.
    static void sendPostNotification(const std::string& title, const std::string& message, std::int64_t addSeconds,
                                     const std::string& tag);
    // Cancels every scheduled push of tag, last first, rewriting the stored list after each.
    static void RemoveNotification(const std::string& tag);
    // One DELETE to the push service's REST API; it blocks for at most the REST time-out.
    static void CancelNotification(const std::string& notificationID);
    static void OneSignalHandleNotificationOpened(const sdk::PushOpenedResult& result);

    void OneSignal_permissionObserver(sdk::PushPermission current, sdk::PushPermission previous);

    // The scheduled local pushes in the order they were confirmed, keyed by the service's id
    // (ids are unique; several pushes may share a tag). Stored under KEY_LOCAL_PUSH_LIST.
    static inline OrderedMap<std::string, localPushInfo> m_localPush;

    // The "send_after" text of a push due at `when`: local time as
    // yyyy-MM-dd HH:mm:ss "GMT"zzz, e.g. 2024-05-01 21:30:00 GMT+09:00. nullopt when the
    // date cannot be written with a four-digit year.
    static std::optional<std::string> sendAfterText(std::time_t when);

    // The option map of one local push: headings, contents, include_player_ids, send_after,
    // in that order.
    static nlohmann::ordered_json postOptions(const std::string& title, const std::string& message,
                                              const std::string& playerId, const std::string& sendAfter);

    // Rewrites the stored list from m_localPush.
    static void saveLocalPushList();
    // Replaces m_localPush with the stored list; an unreadable one is kept aside.
    static void loadLocalPushList();

protected:
    void onStart() override;
    void onDestroy() override;

private:
    static void onPostAnswered(const std::string& tag, const sdk::PushPostResult& result);

    sdk::PushSdk::HandlerId m_openedHandler = 0;
    sdk::PushSdk::HandlerId m_permissionObserver = 0;
    sdk::PushSdk* m_subscribedTo = nullptr;
};

} // namespace vantrel
