// The consent gate in front of every advert show.
#include "app/common/ads/MaxManager.hpp"
#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "engine/Slot.hpp"
#include "sdk/ads/AdsSdk.hpp"
#include "sdk/consent/ConsentSdk.hpp"

namespace vantrel {

namespace {

using engine::raise;

const std::string kConsentFailedText = "Initialize Failed.\nPlease re-launch the app.\n\n";

sdk::ConsentStatus currentStatus()
{
    try {
        return sdk::consent().consentStatus();
    } catch (const std::exception&) {
        return sdk::ConsentStatus::Unknown;
    }
}

void sendConsentEvent(const std::string& name)
{
    FirebaseManager::Instance().SendEvent(name, OrderedMap<std::string, std::string>{{"udid", Environment::UDID}});
}

} // namespace

void MaxManager::checkCMP(CMPCallback callback)
{
    bool ask = false;
    try {
        sdk::AdsSdk& ads = sdk::ads();
        ask = ads.configuration().consentFlowUserGeography == sdk::ConsentFlowUserGeography::Gdpr
            && !ads.isUserConsentSet();
    } catch (const std::exception&) {
        ask = false;
    }
    if (!ask) {
        raise(callback, true);
        return;
    }

    // One question at a time: a caller arriving while it is open gets its answer too.
    cmpCallback.push_back(std::move(callback));
    if (m_cmpOpen)
        return;
    m_cmpOpen = true;
    try {
        sdk::consent().requestConsentInfoUpdate(sdk::ConsentRequestParameters{.tagForUnderAgeOfConsent = false},
            engine::whileAlive(*this, [](MaxManager& m, const std::optional<sdk::ConsentError>& error) {
                m.OnConsentInfoUpdated(error);
            }));
    } catch (const std::exception& e) {
        OnConsentInfoUpdated(sdk::ConsentError{-1, e.what()});
    }
}

void MaxManager::OnConsentInfoUpdated(const std::optional<sdk::ConsentError>& consentError)
{
    bool consentRequired = currentStatus() == sdk::ConsentStatus::Required;
    if (consentRequired)
        sendConsentEvent(Environment::APPLOG_CMP_REQUIRED);
    if (consentError) {
        failConsent(consentRequired);
        return;
    }
    try {
        sdk::consent().loadAndShowConsentFormIfRequired(
            engine::whileAlive(*this, [consentRequired](MaxManager& m, const std::optional<sdk::ConsentError>& error) {
                m.onConsentFormDone(consentRequired, error);
            }));
    } catch (const std::exception& e) {
        onConsentFormDone(consentRequired, sdk::ConsentError{-1, e.what()});
    }
}

void MaxManager::onConsentFormDone(bool consentRequired, const std::optional<sdk::ConsentError>& formError)
{
    if (formError) {
        failConsent(consentRequired);
        return;
    }
    if (currentStatus() == sdk::ConsentStatus::Obtained) {
        if (consentRequired)
            sendConsentEvent(Environment::APPLOG_CMP_OBTAINED);
        try {
            sdk::ads().setHasUserConsent(true); // later gates answer at once
        } catch (const std::exception&) {
            // The SDK asks for consent again at its next gate.
        }
    }
    // A flow without errors lets the advert through, whatever the status.
    answerCMP(true);
}

void MaxManager::failConsent(bool consentRequired)
{
    if (consentRequired) {
        PopupManager::Instance().ShowPopup_Common(COMMON_POPUP_TYPE::COMMON, kConsentFailedText, "CONFIRM",
            [] { engine::Runtime::current().app().quit(); });
    }
    answerCMP(!consentRequired);
}

void MaxManager::answerCMP(bool complete)
{
    // Taken out first: a caller that asks again from its answer opens a new question.
    std::vector<CMPCallback> waiting = std::move(cmpCallback);
    cmpCallback.clear();
    m_cmpOpen = false;
    for (CMPCallback& callback : waiting)
        raise(callback, complete);
}

} // namespace vantrel
