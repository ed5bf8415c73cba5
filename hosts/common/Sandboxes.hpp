#pragma once

#include "app/AppProcess.hpp"
#include "sdk/ads/SandboxAdsSdk.hpp"
#include "sdk/consent/SandboxConsentSdk.hpp"
#include "sdk/facebook/SandboxFacebookSdk.hpp"
#include "sdk/push/SandboxPushSdk.hpp"
#include "sdk/review/SandboxReviewSdk.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include <set>
#include <string>

namespace host {

// A host's own dialogs for the sandboxes that stand for a service with a screen of its own.
// Each unset one answers as the sandbox does on its own; none is asked in manual mode.
struct SandboxPrompts {
    sdk::SandboxStoreSdk::PurchasePrompt purchase;
    sdk::SandboxAdsSdk::AdvertPrompt advert;
    sdk::SandboxFacebookSdk::AccountPrompt facebookAccount;
    sdk::SandboxConsentSdk::FormPrompt consentForm;
    sdk::SandboxReviewSdk::ReviewPrompt review;
    sdk::SandboxPushSdk::PermissionPrompt pushPermission;
    // Not a question: shows the local pushes when they are due. Unset: they come unseen.
    sdk::SandboxPushSdk::NotificationPresenter notificationPresenter;
};

// Every component a sandbox, each with the host's prompt where it gives one; the push REST API
// the real client of the game host. Once all are installed, the sandboxes the options name
// manual stop acting on their own; a name that is none of sandboxNames() is refused.
vantrel::ComponentFactory sandboxComponents(SandboxPrompts prompts = {});

// Names the sandboxes are installed under.
const std::set<std::string>& sandboxNames();

} // namespace host
