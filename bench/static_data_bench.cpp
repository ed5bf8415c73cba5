#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/data/StaticDataWalk.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"

#include "bench/SimdjsonScanner.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using Json = nlohmann::json;

// A static-data document with `rows` rows in each of its four sections, shaped like the live
// one: short ids, store ids with the package prefix, texts of a sentence or so.
std::string staticDocument(int rows)
{
    Json systems = Json::array();
    Json payment = Json::array();
    Json push = Json::array();
    Json ads = Json::array();
    for (int i = 0; i < rows; ++i) {
        std::string n = std::to_string(i);
        systems.push_back({{"key", "system_key_" + n}, {"value", "https://cdn.vantrel.example/value/" + n}});
        payment.push_back({{"id", "coin_pack_" + n}, {"instant_market", "instant_" + n}, {"canvas_market", "canvas_" + n},
            {"aos_market", "com.orbenda.vantrel.coin_" + n}, {"ios_market_stage", "com.orbenda.vantrel.stage.coin_" + n},
            {"ios_market_live", "com.orbenda.vantrel.ios.coin_" + n}, {"live", i % 10 == 0 ? "OFF" : "ON"}});
        push.push_back({{"id", n}, {"type", "1"}, {"time", "86400"}, {"enable", "ON"}, {"title", "Daily bonus " + n},
            {"message", "Your free coins are waiting. Come back and spin!"}});
        ads.push_back({{"id", std::to_string(101 + i)}, {"enabled", "1"}, {"placement_id", "plc_" + n},
            {"placement_id_aos", "a1b2c3d4e5f6" + n}, {"placement_id_aos_stage", "f6e5d4c3b2a1" + n},
            {"placement_id_ios", "1a2b3c4d5e6f" + n}, {"placement_id_ios_stage", "6f5e4d3c2b1a" + n},
            {"name_key", "placement_" + n}, {"type", i % 2 ? "reward" : "interstitial"}, {"preload", "Y"},
            {"daily_count", "20"}, {"cool_time", "30"}, {"reward", "500"}, {"param", ""}});
    }
    return Json{{"systems", {{"data", systems}}}, {"payment_market", {{"data", payment}}}, {"local_push", {{"data", push}}},
        {"ads", {{"data", ads}}}}
        .dump();
}

// The load after the download: parse, fill the three maps, hand the products to the purchase
// service (whose store is the sandbox, already initialised).
void BM_StaticDataLoad(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-static-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    {
        engine::ManualClock clock;
        engine::Runtime rt(clock);
        engine::MemoryPrefStore prefs;
        engine::setPrefs(&prefs);
        vantrel::resetProcessState();
        sdk::StoreFacts facts;
        facts.dataFolder = pattern;
        sdk::setStore(std::make_unique<sdk::SandboxStoreSdk>(facts));

        const std::string text = staticDocument(static_cast<int>(state.range(0)));
        if (!vantrel::Util::applyStaticData(text))
            state.SkipWithError("the document did not load");
        clock.advance(1.0 / 60);
        rt.frame(); // the store initialises; later loads hand the list to an initialised store
        if (!vantrel::IAPManager::Instance().isInit)
            state.SkipWithError("the store did not initialise");
        for (auto _ : state)
            benchmark::DoNotOptimize(vantrel::Util::applyStaticData(text));
        state.SetComplexityN(state.range(0));
        state.counters["MB"] = double(text.size()) / 1e6;

        sdk::setStore(nullptr);
        engine::setPrefs(nullptr);
    }
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_StaticDataLoad)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

namespace {

// Everything the load keeps of a document, in order, as one text: the two readers must agree.
std::string contents(const vantrel::StaticDataDocument& document)
{
    std::string out;
    for (const auto& [key, value] : document.systems.map)
        out.append(key).append("=").append(value).append("\n");
    for (const auto& [id, product] : document.payment_market.map)
        out.append(id).append(":").append(product.aos_market).append(",").append(product.ios_market).append("\n");
    for (const auto& [nameKey, ads] : document.ads.map)
        out.append(nameKey).append(":").append(ads.ToString()).append("\n");
    out += document.local_push.readable ? "push\n" : "no push\n";
    return out;
}

// The reader alone over the same document, on our JSON reader and on simdjson's On-Demand
// reader (bench/SimdjsonScanner.hpp), to weigh the two on the one walk.
template<typename Scanner>
void readStaticData(benchmark::State& state)
{
    const std::string text = staticDocument(static_cast<int>(state.range(0)));
    auto ours = vantrel::static_data_walk::read<vantrel::JsonScanner>(text, nullptr);
    auto theirs = vantrel::static_data_walk::read<Scanner>(text, nullptr);
    if (!ours || !theirs || contents(*ours) != contents(*theirs)) {
        state.SkipWithError("the readers do not agree on the document");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(vantrel::static_data_walk::read<Scanner>(text, nullptr));
    state.SetComplexityN(state.range(0));
}

void BM_StaticDataReadJsonScanner(benchmark::State& state)
{
    readStaticData<vantrel::JsonScanner>(state);
}
BENCHMARK(BM_StaticDataReadJsonScanner)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StaticDataReadSimdjson(benchmark::State& state)
{
    readStaticData<vantrel::SimdjsonScanner>(state);
}
BENCHMARK(BM_StaticDataReadSimdjson)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
