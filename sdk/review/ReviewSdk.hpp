#pragma once

#include "engine/Task.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace sdk {

class ReviewManager;

// The review library's error codes, numbered as it numbers them.
enum class ReviewErrorCode {
    NoError = 0,
    ErrorRequestingFlow = 1,
    ErrorLaunchingFlow = 2,
    PlayStoreNotFound = 3,
};

// "NoError", "ErrorRequestingFlow", "ErrorLaunchingFlow" or "PlayStoreNotFound".
const char* reviewErrorName(ReviewErrorCode error);
// The code for a name above or for its number; null, absent and "" mean NoError. nullopt otherwise.
std::optional<ReviewErrorCode> reviewErrorFrom(const nlohmann::json& nameOrNumber);

// What the first step hands to the second: it is good for one launch.
struct ReviewInfo {
    std::string token;
};

struct ReviewRequestResult {
    ReviewErrorCode error = ReviewErrorCode::NoError;
    std::optional<ReviewInfo> info; // set exactly when error is NoError
};
using ReviewRequestOperation = engine::Operation<ReviewRequestResult>;
using ReviewLaunchOperation = engine::Operation<ReviewErrorCode>;

// The store's in-app review library (Google Play in-app review).
class ReviewSdk {
public:
    ReviewSdk() = default;
    ReviewSdk(const ReviewSdk&) = delete;
    ReviewSdk& operator=(const ReviewSdk&) = delete;
    virtual ~ReviewSdk() = default;

    // A manager that runs review flows; it may be kept and reused for any number of them.
    std::shared_ptr<ReviewManager> createReviewManager();

protected:
    virtual std::shared_ptr<ReviewManager> createReviewManagerImpl() = 0;
};

// The review library of the running process, where the platform has one. Hosts install it
// at process start; review() throws std::logic_error while none is installed.
ReviewSdk& review();
ReviewSdk* reviewOrNull();
void setReview(std::unique_ptr<ReviewSdk> sdk);

} // namespace sdk
