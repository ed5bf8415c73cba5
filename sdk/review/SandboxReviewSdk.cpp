/*
 * Plays the store's two-step review flow without a store. A manager passes each step to its
 * library: request() hands out a numbered token through grant(), and launch() spends it. In
 * automatic mode a step finishes on a later frame or when the host's prompt closes; otherwise it
 * waits in a queue until inject() answers the oldest. Managers may outlive the library, which they
 * detect through m_alive.
 */
#include "sdk/review/SandboxReviewSdk.hpp"

namespace sdk {

namespace {

// A manager of the sandbox library; once the library is gone its steps fail at once.
class SandboxReviewManager final : public ReviewManager {
public:
    SandboxReviewManager(SandboxReviewSdk& library, std::weak_ptr<bool> alive)
        : m_library(library)
        , m_alive(std::move(alive))
    {
    }

protected:
    std::shared_ptr<ReviewRequestOperation> requestReviewFlowImpl() override
    {
        // Checked before m_library is touched, since that reference dangles once the library is
        // destroyed.
        if (m_alive.expired()) {
            auto failed = std::make_shared<ReviewRequestOperation>();
            failed->complete({ReviewErrorCode::ErrorRequestingFlow, std::nullopt});
            return failed;
        }
        return m_library.request();
    }

    std::shared_ptr<ReviewLaunchOperation> launchReviewFlowImpl(const ReviewInfo& info) override
    {
        if (m_alive.expired()) {
            auto failed = std::make_shared<ReviewLaunchOperation>();
            failed->complete(ReviewErrorCode::ErrorLaunchingFlow);
            return failed;
        }
        return m_library.launch(info);
    }

private:
    SandboxReviewSdk& m_library;
    std::weak_ptr<bool> m_alive;
};

} // namespace

SandboxReviewSdk::SandboxReviewSdk(ReviewDeviceFacts facts)
    : Sandbox("review")
    , m_facts(facts)
{
}

SandboxReviewSdk::~SandboxReviewSdk()
{
    m_alive.reset();
}

std::shared_ptr<ReviewManager> SandboxReviewSdk::createReviewManagerImpl()
{
    // The manager keeps only a weak pointer, so the reset in the destructor makes it expire.
    return std::make_shared<SandboxReviewManager>(*this, m_alive);
}

ReviewRequestResult SandboxReviewSdk::grant()
{
    // Counts up before use, so the first token is "review-info-1"; it stays in m_issued until
    // launch() erases it.
    std::string token = "review-info-" + std::to_string(++m_nextToken);
    m_issued.insert(token);
    return {ReviewErrorCode::NoError, ReviewInfo{token}};
}

std::shared_ptr<ReviewRequestOperation> SandboxReviewSdk::request()
{
    auto operation = std::make_shared<ReviewRequestOperation>();
    if (!m_facts.playStoreInstalled) {
        nextFrame([operation] { operation->complete({ReviewErrorCode::PlayStoreNotFound, std::nullopt}); });
        return operation;
    }
    if (!automatic()) {
        m_pendingRequests.push_back(operation);
        return operation;
    }
    // The token is made when the frame runs, not when the request is made.
    nextFrame([this, operation] { operation->complete(grant()); });
    return operation;
}

std::shared_ptr<ReviewLaunchOperation> SandboxReviewSdk::launch(const ReviewInfo& info)
{
    auto operation = std::make_shared<ReviewLaunchOperation>();
    // Review information is good for one launch, and only when this library issued it.
    if (m_issued.erase(info.token) == 0) {
        // A second launch with the same token ends here, because the first one erased it whatever
        // its outcome.
        nextFrame([operation] { operation->complete(ReviewErrorCode::ErrorLaunchingFlow); });
        return operation;
    }
    if (!automatic()) {
        m_pendingLaunches.push_back({operation, info.token});
        return operation;
    }
    if (m_prompt) {
        m_prompt(answerLater<>([operation] { operation->complete(ReviewErrorCode::NoError); }));
        return operation;
    }
    nextFrame([operation] { operation->complete(ReviewErrorCode::NoError); });
    return operation;
}

bool SandboxReviewSdk::inject(const std::string& event, const nlohmann::json& fields)
{
    if (!fields.is_null() && !fields.is_object())
        return false;
    // Parsed before the event is looked at, so an unknown error leaves both queues as they were.
    auto error = reviewErrorFrom(fields.is_object() ? fields.value("error", nlohmann::json()) : nlohmann::json());
    if (!error)
        return false;

    if (event == "request") {
        if (m_pendingRequests.empty())
            return false;
        auto operation = m_pendingRequests.front();
        // Taken off the queue before it completes, so a callback that injects again reaches the
        // next request, not this one.
        m_pendingRequests.pop_front();
        if (*error == ReviewErrorCode::NoError)
            operation->complete(grant());
        else
            operation->complete({*error, std::nullopt});
        return true;
    }
    if (event == "launch") {
        if (m_pendingLaunches.empty())
            return false;
        auto operation = m_pendingLaunches.front().operation;
        m_pendingLaunches.pop_front();
        operation->complete(*error);
        return true;
    }
    return false;
}

} // namespace sdk
