#include "sdk/webview/WebViewWiringState.hpp"

namespace sdk::detail {

Settings& settings()
{
    static Settings s;
    return s;
}

Wiring& wiring()
{
    static Wiring w;
    return w;
}

std::vector<WebView*>& live()
{
    static std::vector<WebView*> views;
    return views;
}

const WebViewObserver& observer()
{
    return wiring().observer;
}

void reportOp(int id, const char* op, const nlohmann::json& fields)
{
    if (observer().onOperation)
        observer().onOperation(id, op, fields);
}

} // namespace sdk::detail
