/*
 * Plays the consent platform in memory: it keeps one status and answers update and form requests
 * against it. Each request queues its Done in m_updates or m_forms, and answerUpdate or answerForm
 * takes the oldest, adjusts the status and then raises the event. In automatic mode the request
 * schedules its own answer; otherwise it waits for inject, which can also set the status directly.
 * Whether a form is prompted for depends on the status at the moment of the call, so the update
 * should be answered first.
 */
#include "sdk/consent/SandboxConsentSdk.hpp"

namespace sdk {

namespace {

// {"error": null} or no "error": no error; a text or {"code", "message"}: that error.
// False when the field has another shape.
bool errorField(const nlohmann::json& fields, std::optional<ConsentError>& error)
{
    error.reset();
    if (fields.is_null())
        return true;
    if (!fields.is_object())
        return false;
    auto it = fields.find("error");
    if (it == fields.end() || it->is_null())
        return true;
    if (it->is_string()) {
        // A bare text gets code 1, while an object without "code" keeps 0; even an empty object
        // counts as an error.
        error = ConsentError{1, it->get<std::string>()};
        return true;
    }
    if (it->is_object()) {
        ConsentError e;
        auto code = it->find("code");
        if (code != it->end() && !code->is_number_integer())
            return false;
        if (code != it->end())
            e.code = code->get<int>();
        auto message = it->find("message");
        if (message != it->end() && !message->is_string())
            return false;
        if (message != it->end())
            e.message = message->get<std::string>();
        error = e;
        return true;
    }
    return false;
}

std::optional<ConsentStatus> statusValue(const nlohmann::json& value)
{
    if (value.is_number_integer()) {
        int n = value.get<int>();
        // Checked before the cast, so only the four declared values become a ConsentStatus: 3 is
        // Obtained, 4 is refused.
        if (n < 0 || n > 3)
            return std::nullopt;
        return ConsentStatus(n);
    }
    if (value.is_string())
        return parseConsentStatus(value.get<std::string>());
    return std::nullopt;
}

} // namespace

SandboxConsentSdk::SandboxConsentSdk(ConsentDeviceFacts facts)
    : Sandbox("consent")
    , m_facts(std::move(facts))
{
}

void SandboxConsentSdk::requestConsentInfoUpdateImpl(const ConsentRequestParameters&, Done done)
{
    m_updates.push_back(std::move(done));
    if (automatic())
        nextFrame([this] { answerUpdate(std::nullopt); });
}

void SandboxConsentSdk::answerUpdate(const std::optional<ConsentError>& error)
{
    // An injected answer may already have taken the request that a scheduled one was meant for.
    if (m_updates.empty())
        return;
    // Taken off the queue before the event is raised, so a handler that asks again adds a new
    // request and cannot meet its own.
    Done done = std::move(m_updates.front());
    m_updates.pop_front();
    // A first successful answer places the player; later ones keep what the player chose.
    if (!error && m_status == ConsentStatus::Unknown)
        m_status = gdpr() ? ConsentStatus::Required : ConsentStatus::NotRequired;
    if (done)
        raiseEvent("update", [done = std::move(done), error] { done(error); });
}

void SandboxConsentSdk::loadAndShowConsentFormIfRequiredImpl(Done done)
{
    m_forms.push_back(std::move(done));
    if (!automatic())
        return;
    // With a prompt the host decides when the form closes, and the request stays queued until it
    // answers; without one the form completes by itself after kFormSeconds.
    if (m_status == ConsentStatus::Required && m_prompt)
        m_prompt(answerLater<std::optional<ConsentError>>(
            [this](std::optional<ConsentError> error) { answerForm(error, std::nullopt); }));
    else if (m_status == ConsentStatus::Required)
        later(kFormSeconds, [this] { answerForm(std::nullopt, std::nullopt); });
    else
        nextFrame([this] { answerForm(std::nullopt, std::nullopt); });
}

void SandboxConsentSdk::answerForm(const std::optional<ConsentError>& error, std::optional<ConsentStatus> after)
{
    if (m_forms.empty())
        return;
    Done done = std::move(m_forms.front());
    m_forms.pop_front();
    // An error leaves status and count alone, so a player who is Required is still asked on the
    // next call.
    if (!error) {
        // Counted before the status changes below, as only Required tells that a form was really
        // shown.
        if (m_status == ConsentStatus::Required)
            ++m_formsShown;
        if (after)
            m_status = *after;
        else if (m_status == ConsentStatus::Required)
            m_status = ConsentStatus::Obtained; // the player completed the form
    }
    if (done)
        raiseEvent("form", [done = std::move(done), error] { done(error); });
}

bool SandboxConsentSdk::inject(const std::string& event, const nlohmann::json& fields)
{
    if (event == "status") {
        if (!fields.is_object() || !fields.contains("value"))
            return false;
        std::optional<ConsentStatus> status = statusValue(fields.at("value"));
        if (!status)
            return false;
        // Takes effect at once and raises no event; pending requests stay queued.
        m_status = *status;
        return true;
    }
    if (event != "update" && event != "form")
        return false;
    std::optional<ConsentError> error;
    if (!errorField(fields, error))
        return false;
    if (event == "update") {
        // Tested here because answerUpdate returns silently on an empty queue, and the caller
        // should learn that nothing was answered.
        if (m_updates.empty())
            return false;
        answerUpdate(error);
        return true;
    }
    // Read before the queue is touched, so a bad status leaves the request pending. {"status":
    // "required"} closes the form with the player still Required, where no status would give
    // Obtained; beside an error the status is ignored.
    std::optional<ConsentStatus> after;
    if (fields.is_object() && fields.contains("status")) {
        after = statusValue(fields.at("status"));
        if (!after)
            return false;
    }
    if (m_forms.empty())
        return false;
    answerForm(error, after);
    return true;
}

} // namespace sdk
