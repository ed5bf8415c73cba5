#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/consent/ConsentSdk.hpp"

#include <deque>
#include <string>

namespace sdk {

// What the consent sandbox needs to know of the device.
struct ConsentDeviceFacts {
    std::string geography = "other"; // "gdpr" places the player in a GDPR region
};

// The consent platform in its test mode: outside a GDPR region consent is not required;
// inside one it is required until the form, which the player completes, obtains it.
// Manual, it only answers the injected events: update(error|null), form(error|null), status(value).
class SandboxConsentSdk final : public ConsentSdk, public Sandbox {
public:
    // How long the player takes over the form.
    static constexpr double kFormSeconds = 0.5;

    explicit SandboxConsentSdk(ConsentDeviceFacts facts = {});

    // "update" and "form" answer the oldest waiting request, with {"error": null}, an error
    // text or {"code", "message"}; "form" may also carry the "status" the form leaves.
    // "status" sets {"value"}: a name ("required") or a number.
    bool inject(const std::string& event, const nlohmann::json& fields) override;

    int formsShown() const { return m_formsShown; }

    // Lets a host show the consent form where one is required: answer(nullopt) once the
    // player completed it, answer(error) when it could not be shown. Empty: the player
    // completes it after kFormSeconds.
    using FormPrompt = std::function<void(std::function<void(std::optional<ConsentError> error)> answer)>;
    void setFormPrompt(FormPrompt prompt) { m_prompt = std::move(prompt); }

protected:
    void requestConsentInfoUpdateImpl(const ConsentRequestParameters& parameters, Done done) override;
    ConsentStatus consentStatusImpl() const override { return m_status; }
    void loadAndShowConsentFormIfRequiredImpl(Done done) override;

private:
    FormPrompt m_prompt;

    void answerUpdate(const std::optional<ConsentError>& error);
    void answerForm(const std::optional<ConsentError>& error, std::optional<ConsentStatus> after);
    bool gdpr() const { return m_facts.geography == "gdpr"; }

    ConsentDeviceFacts m_facts;
    ConsentStatus m_status = ConsentStatus::Unknown;
    std::deque<Done> m_updates; // waiting for an answer, oldest first
    std::deque<Done> m_forms;
    int m_formsShown = 0;
};

} // namespace sdk
