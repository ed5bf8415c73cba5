#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/review/ReviewManager.hpp"
#include "sdk/review/ReviewSdk.hpp"

#include <deque>
#include <set>

namespace sdk {

// What the device tells the review sandbox.
struct ReviewDeviceFacts {
    bool playStoreInstalled = true; // false: every request fails with PlayStoreNotFound
};

// The review library in its test mode: on its own both steps succeed on a later frame (the
// dialog is "shown" or not, as the store decides, and the flow reports no error).
//
// Events for inject(), each answering the oldest step that waits: request {error},
// launch {error}; error is a name ("ErrorLaunchingFlow") or number, null or absent for none.
// Without a Play Store the request fails on the next frame in either mode.
class SandboxReviewSdk final : public ReviewSdk, public Sandbox {
public:
    explicit SandboxReviewSdk(ReviewDeviceFacts facts = {});
    ~SandboxReviewSdk() override;

    bool inject(const std::string& event, const nlohmann::json& fields) override;

    // Lets a host show the review dialog of a launch: closed() once the player left it. The
    // library never says what the player did there. Empty: closed on the next frame.
    using ReviewPrompt = std::function<void(std::function<void()> closed)>;
    void setReviewPrompt(ReviewPrompt prompt) { m_prompt = std::move(prompt); }

    // Called by the managers this library made.
    std::shared_ptr<ReviewRequestOperation> request();
    std::shared_ptr<ReviewLaunchOperation> launch(const ReviewInfo& info);

protected:
    std::shared_ptr<ReviewManager> createReviewManagerImpl() override;

private:
    ReviewPrompt m_prompt;

    struct PendingLaunch {
        std::shared_ptr<ReviewLaunchOperation> operation;
        std::string token;
    };

    ReviewRequestResult grant();

    ReviewDeviceFacts m_facts;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::uint64_t m_nextToken = 0;
    std::set<std::string> m_issued; // review information not yet launched
    std::deque<std::shared_ptr<ReviewRequestOperation>> m_pendingRequests;
    std::deque<PendingLaunch> m_pendingLaunches;
};

} // namespace sdk
