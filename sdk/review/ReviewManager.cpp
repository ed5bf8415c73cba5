/*
 * Reports each review step through reportCall before the subclass's Impl method runs, so every
 * implementation is reported the same way.
 */
#include "sdk/review/ReviewManager.hpp"

#include "sdk/Sandbox.hpp"

namespace sdk {

std::shared_ptr<ReviewRequestOperation> ReviewManager::requestReviewFlow()
{
    reportCall("review", "requestReviewFlow");
    return requestReviewFlowImpl();
}

std::shared_ptr<ReviewLaunchOperation> ReviewManager::launchReviewFlow(const ReviewInfo& info)
{
    reportCall("review", "launchReviewFlow");
    return launchReviewFlowImpl(info);
}

} // namespace sdk
