/*
 * Coroutines that each start one HTTP GET, suspend until it ends, and then act on the response.
 * One applies downloaded static data, one compares a script version with the stored one, and one
 * passes the body to callbacks. Each keeps its operation in a local guard whose destructor runs
 * however the coroutine ends, including when it is destroyed while suspended.
 */
#include "app/common/remote/NetworkTasks.hpp"

#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/remote/StaticDataSetup.hpp"

#include "engine/http/Http.hpp"
#include "engine/prefs/PrefStore.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <utility>

namespace vantrel::network_tasks {

namespace {

// A request still running when its task stops (its owner died) is not needed any more.
struct CancelUnlessDone {
    std::shared_ptr<engine::HttpOperation> op;
    ~CancelUnlessDone()
    {
        if (op && !op->isDone())
            op->cancel();
    }
};

} // namespace

engine::Task staticDataTask(std::function<void(bool)> callback)
{
    std::string url = Environment::staticDataFrontURL;
    CancelUnlessDone request{engine::httpGet(url, {}, Environment::requestTimeout)};
    const engine::HttpResponse& response = co_await engine::awaitOp(request.op);
    std::string whyNot;
    bool ok = false;
    if (!response.ok())
        whyNot = "static data: the download of " + url + " failed: " + response.error;
    else
        ok = static_data::apply(response.body, &whyNot);
    // The launch gives up on a failure with a popup that cannot say why; the record does.
    if (!ok)
        FirebaseManager::RecordNonFatal(whyNot);
    if (callback)
        callback(ok);
}

engine::Task versionDataTask()
{
    engine::PrefStore* store = engine::prefsOrNull();
    if (!store)
        co_return;
    // Set before the request, so a failed download still leaves the stored version in memory. With
    // nothing stored it is empty, and the first version received counts as new.
    Environment::m_JSVersion = store->getString(Environment::KEY_JS_VERSION, "");
    CancelUnlessDone request{engine::httpGet(Environment::vantrelURL + "/version.txt", {}, Environment::requestTimeout)};
    const engine::HttpResponse& response = co_await engine::awaitOp(request.op);
    if (!response.ok())
        co_return;
    // The false argument turns exceptions off: malformed text gives a discarded value, which the
    // is_object() test below rejects.
    auto document = nlohmann::json::parse(response.body, nullptr, false);
    if (!document.is_object())
        co_return; // not a record, or null: nothing to compare
    auto member = document.find("js_version");
    if (member == document.end() || !member->is_string())
        co_return;
    std::string version = member->get<std::string>();
    // With "1.4" stored, an answer of "1.4" ends here, while "1.5" is stored and sets the cache
    // flag to 1.
    if (version.empty() || version == Environment::m_JSVersion)
        co_return;
    try {
        Environment::m_JSVersion = version;
        engine::prefs().setString(Environment::KEY_JS_VERSION, version);
        engine::prefs().setInt(Environment::KEY_JS_CACHE_CLEAR, 1);
    } catch (const std::exception&) {
        // The next launch compares again and clears the cache then.
    }
}

// The parameters are taken by value because the coroutine outlives the call; references could
// dangle after the first suspension.
engine::Task requestTask(std::string url, std::function<void(const std::string&)> successCallback,
    std::function<void(const std::string&)> failCallback)
{
    CancelUnlessDone request{engine::httpGet(url, {}, Environment::requestTimeout)};
    const engine::HttpResponse& response = co_await engine::awaitOp(request.op);
    if (!response.ok()) {
        if (failCallback)
            failCallback(response.error);
        co_return;
    }
    if (!successCallback)
        co_return;
    std::string failure;
    try {
        successCallback(response.body);
        co_return;
    } catch (const std::exception& error) {
        // Copied because the exception may be gone once its handler ends, and failCallback runs
        // after that.
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (failCallback)
        failCallback(failure);
}

} // namespace vantrel::network_tasks
