/*
 * Passes a view's operation to the observer when it has an operation callback.
 */
#include "sdk/webview/WebViewWiringState.hpp"

namespace sdk::detail {

void reportOp(int id, const char* op, const nlohmann::json& fields)
{
    if (observer().onOperation)
        observer().onOperation(id, op, fields);
}

} // namespace sdk::detail
