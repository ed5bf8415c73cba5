#pragma once

#include "sdk/review/ReviewSdk.hpp"

#include <memory>

namespace sdk {

// The review library's manager object. Its operations complete later on the main thread,
// never inside the call; whether the store shows its dialog is the store's decision, and a
// flow that ran reports NoError either way.
class ReviewManager {
public:
    ReviewManager() = default;
    ReviewManager(const ReviewManager&) = delete;
    ReviewManager& operator=(const ReviewManager&) = delete;
    virtual ~ReviewManager() = default;

    // Completes with review information, or with ErrorRequestingFlow or PlayStoreNotFound.
    std::shared_ptr<ReviewRequestOperation> requestReviewFlow();

    // Runs the flow for information from requestReviewFlow; completes with NoError or
    // ErrorLaunchingFlow (also for information that was already used or not issued).
    std::shared_ptr<ReviewLaunchOperation> launchReviewFlow(const ReviewInfo& info);

protected:
    virtual std::shared_ptr<ReviewRequestOperation> requestReviewFlowImpl() = 0;
    virtual std::shared_ptr<ReviewLaunchOperation> launchReviewFlowImpl(const ReviewInfo& info) = 0;
};

} // namespace sdk
