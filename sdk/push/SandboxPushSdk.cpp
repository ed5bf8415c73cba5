#include "sdk/push/SandboxPushSdk.hpp"

#include "engine/Uuid.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

namespace sdk {

std::string newPushId()
{
    return engine::randomUuid();
}

// Converts a local time with an optional "GMT+hh:mm" suffix to UTC seconds, or gives nullopt if
// the text does not fit. Without a suffix the time is taken as UTC. For example 12:00:00 GMT+02:00
// has an offset of 7200 seconds and yields 10:00:00 UTC.
std::optional<std::time_t> pushSendAfterTime(const std::string& text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offsetHours = 0, offsetMinutes = 0;
    char sign = '+';
    int used = 0;
    // %n stores how many characters were read but is not counted in the result, so 6 means that
    // all the date and time fields were found.
    int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used);
    if (fields != 6)
        return std::nullopt;
    std::string rest = text.substr(static_cast<std::size_t>(used));
    if (!rest.empty()) {
        int tail = 0;
        // The suffix must use up the whole rest: tail stays 0 if the match stops early and falls
        // short of the size if text follows, and both are refused.
        if (std::sscanf(rest.c_str(), " GMT%c%2d:%2d%n", &sign, &offsetHours, &offsetMinutes, &tail) != 3
            || static_cast<std::size_t>(tail) != rest.size() || (sign != '+' && sign != '-'))
            return std::nullopt;
    }
    // The lower bounds matter because %2d also accepts a sign, so "-5" would be read as a number.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60
        || offsetHours > 23 || offsetMinutes > 59 || hour < 0 || minute < 0 || second < 0 || offsetHours < 0
        || offsetMinutes < 0)
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC whatever the machine's time zone, and writes the normalised
    // date back into utc, which the next check depends on.
    std::time_t local = timegm(&utc);
    if (utc.tm_mday != day) // 31 February and the like roll over
        return std::nullopt;
    // A zone ahead of UTC is subtracted and one behind is added: GMT-03:30 gives -12600, so the
    // result is 12600 seconds later than the local reading.
    std::time_t offset = (offsetHours * 3600 + offsetMinutes * 60) * (sign == '-' ? -1 : 1);
    return local - offset;
}

SandboxPushSdk::SandboxPushSdk(PushDeviceFacts facts)
    : Sandbox("push")
    , m_facts(std::move(facts))
{
}

void SandboxPushSdk::initializeImpl(const std::string& appId)
{
    m_appId = appId;
    m_initialized = true;
    // An id is made only when the device facts supply none, so a second initialize keeps the first
    // id.
    if (m_facts.subscribed && m_facts.subscriptionId.empty())
        m_facts.subscriptionId = newPushId();
}

std::string SandboxPushSdk::subscriptionUserIdImpl()
{
    return m_initialized && m_facts.subscribed ? m_facts.subscriptionId : std::string();
}

std::shared_ptr<PushPromptOperation> SandboxPushSdk::promptForPushNotificationsImpl()
{
    auto prompt = std::make_shared<PushPromptOperation>();
    if (!m_initialized) {
        // Completed on the next frame so that the caller already holds the operation when the
        // error arrives. This applies in manual mode too, where such a prompt is not queued.
        nextFrame([prompt] { prompt->complete({std::nullopt, "push SDK not initialised"}); });
        return prompt;
    }
    if (!automatic()) {
        m_pendingPrompts.push_back(prompt);
        return prompt;
    }
    // With a prompt hook installed the player decides, but only while the state is undetermined;
    // otherwise the branch below answers.
    if (m_facts.permission == PushPermission::NotDetermined && m_prompt) {
        m_prompt(answerLater<bool>([this, prompt](bool allowed) {
            answerPrompt(prompt, allowed ? PushPermission::Authorized : PushPermission::Denied);
        }));
        return prompt;
    }
    // The state is read when the frame runs, not when the prompt was requested, so a change made
    // in between is what gets reported.
    nextFrame([this, prompt] {
        // The system asks only once; after that the prompt reports the state as it stands.
        PushPermission answer = m_facts.permission == PushPermission::NotDetermined
            ? PushPermission::Authorized
            : m_facts.permission;
        answerPrompt(prompt, answer);
    });
    return prompt;
}

void SandboxPushSdk::answerPrompt(const std::shared_ptr<PushPromptOperation>& prompt, PushPermission state)
{
    // The permission is stored and its observers told before the operation completes, so code
    // waiting on the prompt sees the new state.
    setPermission(state);
    prompt->complete({state, ""});
}

void SandboxPushSdk::setPermission(PushPermission state)
{
    PushPermission previous = m_facts.permission;
    m_facts.permission = state;
    if (previous != state)
        raiseEvent("permission", [this, state, previous] { raisePermissionChanged(state, previous); });
}

// Returns the reason a post is turned down, or "" when it may go ahead. The first failing check
// decides the text.
std::string SandboxPushSdk::refusal(const nlohmann::ordered_json& options) const
{
    if (!m_initialized)
        return "push SDK not initialised";
    if (!options.is_object())
        return "options must be an object";
    auto contents = options.find("contents");
    if (contents == options.end() || !contents->is_object() || contents->empty())
        return "Notification contents for each language must be a string";
    if (auto sendAfter = options.find("send_after"); sendAfter != options.end()
        && (!sendAfter->is_string() || !pushSendAfterTime(sendAfter->get<std::string>())))
        return "Invalid date format for send_after";
    return "";
}

void SandboxPushSdk::postNotificationImpl(const nlohmann::ordered_json& options, PostCallback onDone)
{
    m_posts.push_back({options, ""});
    // Keeps an index instead of a reference, because the list can grow before this post is
    // answered.
    PendingPost post{m_posts.size() - 1, std::move(onDone)};
    // Refused posts stay in the record and are answered without an injected event, even in manual
    // mode, so they do not take a place in the pending queue.
    if (std::string why = refusal(options); !why.empty()) {
        nextFrame([this, post = std::move(post), why]() mutable { finishPost(std::move(post), {std::nullopt, why}); });
        return;
    }
    if (!automatic()) {
        m_pendingPosts.push_back(std::move(post));
        return;
    }
    nextFrame([this, post = std::move(post)]() mutable {
        int recipients = 0;
        // Counts non-empty texts only: ["a", "", 7] gives 1 recipient. A missing list gives 0, and
        // the post still succeeds.
        if (auto ids = m_posts[post.index].options.find("include_player_ids"); ids != m_posts[post.index].options.end() && ids->is_array())
            for (const auto& id : *ids)
                if (id.is_string() && !id.get_ref<const std::string&>().empty())
                    ++recipients;
        finishPost(std::move(post), {nlohmann::json{{"id", newPushId()}, {"recipients", recipients}}, ""});
    });
}

void SandboxPushSdk::finishPost(PendingPost post, PushPostResult result)
{
    if (result.response) {
        auto id = result.response->find("id");
        if (id != result.response->end() && id->is_string())
            m_posts[post.index].id = id->get<std::string>();
        if (!m_posts[post.index].id.empty())
            schedule(m_posts[post.index].options, m_posts[post.index].id);
    }
    if (post.onDone)
        raiseEvent("post_response", [onDone = std::move(post.onDone), result = std::move(result)] { onDone(result); });
}

namespace {

// The "en" text of a language map, else its first text.
std::string languageText(const nlohmann::ordered_json& options, const char* name)
{
    auto map = options.find(name);
    if (map == options.end() || !map->is_object())
        return "";
    if (auto en = map->find("en"); en != map->end() && en->is_string())
        return en->get<std::string>();
    // ordered_json keeps insertion order, so without an "en" text, {"de": "Hallo", "fr": "Salut"}
    // gives "Hallo".
    for (const auto& text : *map)
        if (text.is_string())
            return text.get<std::string>();
    return "";
}

} // namespace

void SandboxPushSdk::schedule(const nlohmann::ordered_json& options, const std::string& id)
{
    // Only a push addressed to this device's subscription comes to this device.
    auto ids = options.find("include_player_ids");
    // The test for an empty id comes first, so a device without a subscription is not matched by
    // an empty text in the list.
    if (m_facts.subscriptionId.empty() || ids == options.end() || !ids->is_array()
        || std::find(ids->begin(), ids->end(), m_facts.subscriptionId) == ids->end())
        return;
    ShownNotification shown{id, languageText(options, "headings"), languageText(options, "contents"), ""};
    if (auto url = options.find("url"); url != options.end() && url->is_string())
        shown.url = url->get<std::string>();
    // The device's own clock is preferred when one is supplied, so the delay can follow simulated
    // time.
    std::time_t now = m_facts.wallClock ? m_facts.wallClock() : std::time(nullptr);
    double wait = 0;
    if (auto sendAfter = options.find("send_after"); sendAfter != options.end() && sendAfter->is_string())
        if (auto due = pushSendAfterTime(sendAfter->get<std::string>()))
            wait = std::max(0.0, std::difftime(*due, now));
    // Stored before the timer starts. The timer carries only the id, so erasing this entry is
    // enough to cancel the push.
    m_scheduled[id] = std::move(shown);
    later(wait, [this, id] { deliver(id); });
}

void SandboxPushSdk::deliver(const std::string& id)
{
    auto it = m_scheduled.find(id);
    // No entry means the push was cancelled while its timer ran.
    if (it == m_scheduled.end())
        return;
    ShownNotification shown = std::move(it->second);
    m_scheduled.erase(it);
    // Conditions are checked at delivery time, so switching pushes off after scheduling still
    // stops them. A push stopped here is dropped, not kept for later. Only Denied blocks; an
    // undetermined permission does not.
    if (!m_enabled || m_facts.permission == PushPermission::Denied || !m_presenter)
        return;
    m_presenter(shown);
}

// True when a waiting push was removed, false for an unknown id or one already delivered. The
// timer still fires and finds nothing.
bool SandboxPushSdk::cancelScheduled(const std::string& id)
{
    return m_scheduled.erase(id) > 0;
}

void SandboxPushSdk::deliverOpened(const PushOpenedResult& result)
{
    if (!hasNotificationOpenedHandlers()) {
        m_heldOpened.push_back(result);
        return;
    }
    raiseEvent("opened", [this, result] { raiseNotificationOpened(result); });
}

void SandboxPushSdk::onNotificationOpenedHandlerAdded()
{
    if (m_heldOpened.empty())
        return;
    // Waits a frame so that the new handler is not called from inside the call that adds it.
    nextFrame([this] {
        // The list is taken out before the loop because deliverOpened() puts a result back into
        // m_heldOpened if the handlers are gone by then, which would otherwise change the list
        // being walked.
        auto held = std::move(m_heldOpened);
        m_heldOpened.clear();
        for (const auto& result : held)
            deliverOpened(result);
    });
}

namespace {

// A member that must be a text when present; absent gives "".
bool optionalText(const nlohmann::json& fields, const char* name, std::string& out)
{
    auto it = fields.find(name);
    // An explicit null counts as absent. On a wrong type the function returns false and leaves out
    // unchanged.
    if (it == fields.end() || it->is_null()) {
        out.clear();
        return true;
    }
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

} // namespace

bool SandboxPushSdk::inject(const std::string& event, const nlohmann::json& fields)
{
    const nlohmann::json noFields = nlohmann::json::object();
    const nlohmann::json& f = fields.is_object() ? fields : noFields;
    if (!fields.is_null() && !fields.is_object())
        return false;

    if (event == "opened") {
        PushNotification notification;
        if (!optionalText(f, "title", notification.title) || !optionalText(f, "url", notification.launchUrl))
            return false;
        deliverOpened({notification});
        return true;
    }
    if (event == "permission") {
        auto current = pushPermissionFrom(f.value("current", nlohmann::json()));
        if (!current)
            return false;
        PushPermission previous = m_facts.permission;
        if (f.contains("previous")) {
            auto given = pushPermissionFrom(f["previous"]);
            if (!given)
                return false;
            previous = *given;
        }
        m_facts.permission = *current;
        raiseEvent("permission", [this, current = *current, previous] { raisePermissionChanged(current, previous); });
        return true;
    }
    if (event == "prompt_answer") {
        if (m_pendingPrompts.empty())
            return false;
        if (f.contains("error") && f["error"].is_string()) {
            auto prompt = m_pendingPrompts.front();
            m_pendingPrompts.pop_front();
            prompt->complete({std::nullopt, f["error"].get<std::string>()});
            return true;
        }
        auto state = pushPermissionFrom(f.value("state", nlohmann::json()));
        if (!state)
            return false;
        auto prompt = m_pendingPrompts.front();
        m_pendingPrompts.pop_front();
        answerPrompt(prompt, *state);
        return true;
    }
    if (event == "post_response") {
        if (m_pendingPosts.empty())
            return false;
        const nlohmann::json response = f.value("response", nlohmann::json());
        if (!response.is_null() && !response.is_object())
            return false;
        PendingPost post = std::move(m_pendingPosts.front());
        m_pendingPosts.pop_front();
        if (response.is_object()) {
            finishPost(std::move(post), {response, ""});
        } else {
            std::string error = f.contains("error") && f["error"].is_string() ? f["error"].get<std::string>() : "post failed";
            finishPost(std::move(post), {std::nullopt, error});
        }
        return true;
    }
    return false;
}

} // namespace sdk
