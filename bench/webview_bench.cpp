#include "bench/AllocationCounter.hpp"
#include "sdk/webview/ScriptedWebView.hpp"
#include "sdk/webview/WebViewMessage.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

constexpr const char* kUrl = "vantrel://ad_isloaded?id=A&type=1";
constexpr const char* kJson = R"({"scheme":"vantrel","path":"ad_isloaded","args":{"id":"A","type":"1"}})";

// A reply of the size of the real one, built the way the page callbacks are.
std::string replyTo(const sdk::WebViewMessage& message)
{
    std::string_view id = message.args.at("id");
    std::string_view type = message.args.at("type");
    std::string script;
    script.reserve(32 + id.size() + type.size());
    script += "adIsLoadedCallback('";
    script += id;
    script += "', '";
    script += type;
    script += "');";
    return script;
}

// The whole road in one process: the page navigates, the view checks the scheme and the
// origin, parses, dispatches to a handler, and the reply is evaluated in the page.
void BM_PageMessageToReplyScript(benchmark::State& state)
{
    // As the app wires it: views of the host settings, which may change between messages.
    static const std::string game = "http://127.0.0.1:8080/";
    static const std::string review = "https://review.test/";
    sdk::setTrustedOrigins([] { return sdk::BaseUrlViews{game, review}; });
    sdk::ScriptedWebView view;
    for (const char* scheme : {"vantrel", "logevent", "accountlinkage", "applogin"})
        view.addUrlScheme(scheme);
    view.moveMainFrame("http://127.0.0.1:8080/index.html?&appid=1&uid=2");
    // The login protocol's handler sees every message first and passes this scheme by.
    view.messageReceived.subscribe([](sdk::WebView&, const sdk::WebViewMessage& m) {
        if (m.scheme == "applogin" || m.scheme == "accountlinkage")
            benchmark::DoNotOptimize(m.path.data());
    });
    view.messageReceived.subscribe([](sdk::WebView& v, const sdk::WebViewMessage& m) {
        if (m.scheme == "vantrel" && m.path == "ad_isloaded")
            v.evaluateJavaScript(replyTo(m));
    });
    const std::string url = kUrl;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        std::uint64_t before = bench::allocationCount();
        view.navigate(url);
        allocations += bench::allocationCount() - before;
        if (view.scripts().size() >= 4096) {
            state.PauseTiming();
            view.clearRecords();
            state.ResumeTiming();
        }
    }
    // The reply script itself is one: the page keeps it. The rest (parse, origin gate,
    // dispatch) should add none.
    state.counters["allocs/msg"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    if (view.scripts().empty() || view.scripts().back() != "adIsLoadedCallback('A', '1');")
        state.SkipWithError("no reply reached the page");
    sdk::setTrustedOrigins({});
}
BENCHMARK(BM_PageMessageToReplyScript);

void BM_ParseUrlMessageAndReply(benchmark::State& state)
{
    for (auto _ : state) {
        auto message = sdk::parseWebViewMessage(kUrl);
        std::string script = replyTo(*message);
        benchmark::DoNotOptimize(script.data());
    }
}
BENCHMARK(BM_ParseUrlMessageAndReply);

// The same message as other shells pass it: a JSON object.
void BM_ParseJsonMessageAndReply(benchmark::State& state)
{
    const std::string text = kJson;
    for (auto _ : state) {
        nlohmann::json json = nlohmann::json::parse(text);
        sdk::WebViewMessage message(json.at("scheme").get_ref<const std::string&>(),
                                    json.at("path").get_ref<const std::string&>());
        for (auto& [key, value] : json.at("args").items())
            message.addArg(key, value.get_ref<const std::string&>());
        std::string script = replyTo(message);
        benchmark::DoNotOptimize(script.data());
    }
}
BENCHMARK(BM_ParseJsonMessageAndReply);

} // namespace
