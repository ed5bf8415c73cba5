/*
 * Runs the store's review flow as one coroutine: obtain the library's manager, request the flow,
 * launch it with the info the request returned. Each way through the coroutine ends in one call of
 * OnResultAppReview, which encodes the outcome and hands it to reviewRequestCallback. Instance
 * finds or makes the component and remembers it weakly, so the scene object decides how long it
 * lives.
 */
#include "app/common/review/IARManager.hpp"

#include "app/common/core/ProcessState.hpp"
#include "app/common/data/Codecs.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"

#include <exception>

namespace vantrel {

IARManager& IARManager::Instance()
{
    // The static initialiser registers the reset once, however often Instance is called.
    static bool registered = [] {
        registerProcessReset([] { m_instance.reset(); });
        return true;
    }();
    (void)registered;
    // The weak pointer can still lock while someone holds a destroyed component, hence the second
    // test. The cast holds because m_instance is only ever set from an IARManager.
    if (auto kept = m_instance.lock(); kept && !kept->isDestroyed())
        return static_cast<IARManager&>(*kept);
    engine::Runtime& rt = engine::Runtime::current();
    IARManager* found = rt.findFirst<IARManager>();
    if (!found)
        found = &engine::Object::create("IARManager").addComponent<IARManager>();
    m_instance = found->weak_from_this();
    return *found;
}

void IARManager::AppReviewRequest()
{
    startTask(RequestReview());
}

engine::Task IARManager::RequestReview()
{
    std::shared_ptr<sdk::ReviewRequestOperation> request;
    try {
        if (!_reviewManager)
            _reviewManager = sdk::review().createReviewManager();
        request = _reviewManager->requestReviewFlow();
    } catch (const std::exception&) {
        // An exception leaves a null operation, so a call that throws and one that returns nothing
        // share the report below.
        request.reset();
    }
    if (!request) {
        OnResultAppReview(sdk::reviewErrorName(sdk::ReviewErrorCode::ErrorRequestingFlow));
        co_return;
    }
    const sdk::ReviewRequestResult requested = co_await engine::awaitOp(request);
    if (requested.error != sdk::ReviewErrorCode::NoError || !requested.info) {
        // NoError without info still counts as a failed request, because the launch below has
        // nothing to work with; it is reported as ErrorRequestingFlow. A real error code is passed
        // on unchanged.
        sdk::ReviewErrorCode error = requested.error == sdk::ReviewErrorCode::NoError
            ? sdk::ReviewErrorCode::ErrorRequestingFlow
            : requested.error;
        OnResultAppReview(sdk::reviewErrorName(error));
        co_return;
    }

    _playReviewInfo = requested.info;
    std::shared_ptr<sdk::ReviewLaunchOperation> launch;
    try {
        launch = _reviewManager->launchReviewFlow(*_playReviewInfo);
    } catch (const std::exception&) {
        launch.reset();
    }
    // Starts as a failure, so a launch that threw or returned null is reported without being
    // awaited.
    sdk::ReviewErrorCode launched = sdk::ReviewErrorCode::ErrorLaunchingFlow;
    if (launch)
        launched = co_await engine::awaitOp(launch);
    _playReviewInfo.reset();
    if (launched != sdk::ReviewErrorCode::NoError)
        OnResultAppReview(sdk::reviewErrorName(launched));
    else
        OnResultAppReview(std::nullopt);
}

void IARManager::OnResultAppReview(const std::optional<std::string>& error)
{
    // No error gives "", which the callback's receiver reads as success. With no callback set the
    // outcome is dropped.
    std::string reported = error ? codecs::encodeBase64(*error) : std::string();
    if (reviewRequestCallback)
        reviewRequestCallback(reported);
}

} // namespace vantrel
