/*
 * Holds the process's one review library and turns error codes into names and back. A host
 * installs a library with setReview, and callers reach it through review() or reviewOrNull().
 * createReviewManager() reports the call before the installed implementation makes the manager.
 */
#include "sdk/review/ReviewSdk.hpp"

#include "sdk/Sandbox.hpp"
#include "sdk/review/ReviewManager.hpp"

#include <array>
#include <stdexcept>

namespace sdk {

namespace {

constexpr const char* kSdkName = "review";

// Indexed by the ReviewErrorCode value, so the order must follow the enum.
constexpr std::array<const char*, 4> kErrorNames = {
    "NoError", "ErrorRequestingFlow", "ErrorLaunchingFlow", "PlayStoreNotFound",
};

std::unique_ptr<ReviewSdk>& installed()
{
    static std::unique_ptr<ReviewSdk> sdk;
    return sdk;
}

} // namespace

const char* reviewErrorName(ReviewErrorCode error)
{
    // A negative value becomes a huge index here, so it also gets the fallback name.
    auto index = static_cast<std::size_t>(error);
    return index < kErrorNames.size() ? kErrorNames[index] : "ErrorRequestingFlow";
}

std::optional<ReviewErrorCode> reviewErrorFrom(const nlohmann::json& nameOrNumber)
{
    if (nameOrNumber.is_null())
        return ReviewErrorCode::NoError;
    if (nameOrNumber.is_number_integer()) {
        auto number = nameOrNumber.get<long long>();
        // The range is checked before the cast: 2 gives ErrorLaunchingFlow, while 4 and -1 give
        // nullopt.
        if (number >= 0 && number < static_cast<long long>(kErrorNames.size()))
            return static_cast<ReviewErrorCode>(number);
        return std::nullopt;
    }
    if (nameOrNumber.is_string()) {
        const auto& name = nameOrNumber.get_ref<const std::string&>();
        if (name.empty())
            return ReviewErrorCode::NoError;
        for (std::size_t i = 0; i < kErrorNames.size(); ++i)
            if (name == kErrorNames[i])
                return static_cast<ReviewErrorCode>(i);
    }
    return std::nullopt;
}

std::shared_ptr<ReviewManager> ReviewSdk::createReviewManager()
{
    reportCall(kSdkName, "createReviewManager");
    return createReviewManagerImpl();
}

ReviewSdk& review()
{
    if (!installed())
        throw std::logic_error("no review library installed");
    return *installed();
}

ReviewSdk* reviewOrNull()
{
    return installed().get();
}

void setReview(std::unique_ptr<ReviewSdk> sdk)
{
    // Destroys the library installed before, which ends references taken from review().
    installed() = std::move(sdk);
}

} // namespace sdk
