#include "app/common/push/OneSignalManager.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/data/StoredJson.hpp"
#include "engine/MainQueue.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/push/PushRestApi.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace vantrel {

namespace {

[[maybe_unused]] const bool kResetRegistered = [] {
    registerProcessReset([] { OneSignalManager::m_localPush.clear(); });
    return true;
}();

} // namespace

std::optional<std::string> OneSignalManager::sendAfterText(std::time_t when)
{
    std::tm local{};
    if (!localtime_r(&when, &local))
        return std::nullopt;
    int year = local.tm_year + 1900;
    if (year < 1 || year > 9999)
        return std::nullopt;
    // Local offsets stay within a day.
    int offset = static_cast<int>(local.tm_gmtoff % 86400);
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d GMT%c%02d:%02d", year, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 3600, (offset / 60) % 60);
    return std::string(text);
}

nlohmann::ordered_json OneSignalManager::postOptions(const std::string& title, const std::string& message,
                                                     const std::string& playerId, const std::string& sendAfter)
{
    return nlohmann::ordered_json{
        {"headings", {{"en", title}}},
        {"contents", {{"en", message}}},
        {"include_player_ids", nlohmann::ordered_json::array({playerId})},
        {"send_after", sendAfter},
    };
}

void OneSignalManager::sendPostNotification(const std::string& title, const std::string& message,
                                            std::int64_t addSeconds, const std::string& tag)
{
    try {
        std::time_t due = 0;
        if (__builtin_add_overflow(std::time(nullptr), addSeconds, &due))
            return;
        std::optional<std::string> sendAfter = sendAfterText(due);
        if (!sendAfter)
            return;
        sdk::PushSdk& push = sdk::push();
        nlohmann::ordered_json options = postOptions(title, message, push.subscriptionUserId(), *sendAfter);
        // The SDK may answer on its own thread, and an answer for an earlier process must not
        // reach this one: hand it to the main queue of the process that asked.
        std::uint64_t generation = engine::mainQueue().generation();
        push.postNotification(options, [generation, tag](sdk::PushPostResult result) {
            engine::mainQueue().postFor(generation, [tag, result = std::move(result)] { onPostAnswered(tag, result); });
        });
    } catch (const std::exception&) {
        // A post that cannot be made stores nothing.
    }
}

void OneSignalManager::onPostAnswered(const std::string& tag, const sdk::PushPostResult& result)
{
    try {
        if (!result.response || !result.response->is_object())
            return;
        auto entry = result.response->find("id");
        if (entry == result.response->end() || entry->is_null())
            return;
        std::string id = entry->is_string() ? entry->get<std::string>() : entry->dump();
        if (m_localPush.contains(id))
            return;
        m_localPush.try_emplace(id, localPushInfo{tag, id});
        saveLocalPushList();
    } catch (const std::exception&) {
        // An answer that cannot be kept only leaves this push uncancellable.
    }
}

void OneSignalManager::RemoveNotification(const std::string& tag)
{
    if (tag.empty() || m_localPush.empty())
        return;
    try {
        auto it = m_localPush.end();
        while (it != m_localPush.begin()) {
            --it;
            if (it->second.tag != tag)
                continue;
            std::string id = it->second.id;
            CancelNotification(id);
            // erase gives the record after the removed one; the next step goes back from there.
            it = m_localPush.erase(it);
            saveLocalPushList();
        }
    } catch (const std::exception&) {
        // The records handled so far stay removed.
    }
}

void OneSignalManager::CancelNotification(const std::string& notificationID)
{
    if (notificationID.empty())
        return;
    try {
        engine::HttpResponse response = sdk::pushRest().cancelNotification(Environment::oneSignal_AppID, notificationID);
        (void)response; // the push may still come; the record goes all the same
    } catch (const std::exception&) {
        // The push may still come; the record goes all the same.
    }
}

void OneSignalManager::OneSignalHandleNotificationOpened(const sdk::PushOpenedResult& result)
{
    try {
        const sdk::PushNotification& notification = result.notification.value();
        if (!notification.title.empty())
            Environment::launch_title = notification.title;
        if (!notification.launchUrl.empty())
            Environment::launch_url = notification.launchUrl;
        // A tap reported after the static data was read is taken now: the load will not
        // look again.
        Environment::takeLaunchTitle();
    } catch (const std::exception&) {
        // A result without its notification leaves both settings as they are.
    }
}

void OneSignalManager::OneSignal_permissionObserver(sdk::PushPermission current, sdk::PushPermission previous)
{
    // Only the first answer counts; later changes in the device settings do not.
    if (previous != sdk::PushPermission::NotDetermined)
        return;
    try {
        if (current == sdk::PushPermission::Denied)
            engine::prefs().setInt(Environment::KEY_DEVICE_NOTIFICATION, 0);
        else if (current == sdk::PushPermission::Authorized)
            engine::prefs().setInt(Environment::KEY_DEVICE_NOTIFICATION, 1);
    } catch (const std::exception&) {
        // Only a record of the first answer; the SDK keeps the permission itself.
    }
}

void OneSignalManager::saveLocalPushList()
{
    // Each record keeps the key order "tag", "id", which a plain JSON object would sort.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [id, info] : m_localPush)
        list.push_back({{"tag", info.tag}, {"id", info.id}});
    writeStoredJson(Environment::KEY_LOCAL_PUSH_LIST, list);
}

void OneSignalManager::loadLocalPushList()
{
    m_localPush.clear();
    std::optional<nlohmann::ordered_json> stored = readStoredJson(Environment::KEY_LOCAL_PUSH_LIST);
    if (!stored)
        return;
    OrderedMap<std::string, localPushInfo> list;
    bool usable = stored->is_array();
    if (usable) {
        for (const auto& row : *stored) {
            if (!row.is_object() || !row.contains("tag") || !row["tag"].is_string() || !row.contains("id")
                || !row["id"].is_string()) {
                usable = false;
                break;
            }
            std::string id = row["id"].get<std::string>();
            list.try_emplace(id, localPushInfo{row["tag"].get<std::string>(), id});
        }
    }
    if (!usable) {
        keepStoredTextAside(Environment::KEY_LOCAL_PUSH_LIST, engine::prefs().getString(Environment::KEY_LOCAL_PUSH_LIST, ""));
        return;
    }
    m_localPush = std::move(list);
}

void OneSignalManager::onStart()
{
    try {
        sdk::PushSdk& push = sdk::push();
        push.setLogLevel(sdk::PushLogLevel::None);
        push.setAlertLevel(sdk::PushLogLevel::None);
        push.initialize(Environment::oneSignal_AppID);
        m_openedHandler = push.addNotificationOpenedHandler(&OneSignalManager::OneSignalHandleNotificationOpened);
        m_permissionObserver = push.addPermissionObserver(engine::whileAlive(*this, &OneSignalManager::OneSignal_permissionObserver));
        m_subscribedTo = &push;
    } catch (const std::exception&) {
        // Without the SDK the stored list still loads, so the page can cancel its pushes.
    }
    try {
        loadLocalPushList();
    } catch (const std::exception&) {
        m_localPush.clear();
    }
}

void OneSignalManager::onDestroy()
{
    // A later copy of this manager subscribes again; this one's handlers go with it.
    if (m_subscribedTo && sdk::pushOrNull() == m_subscribedTo) {
        m_subscribedTo->removeNotificationOpenedHandler(m_openedHandler);
        m_subscribedTo->removePermissionObserver(m_permissionObserver);
    }
    m_subscribedTo = nullptr;
}

} // namespace vantrel
