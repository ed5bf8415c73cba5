// The advert manager's per-frame step with 100 preload targets, in steady state: every
// target loaded (the pass finds them ready) or every load in progress (the pass finds them
// requested).
#include "app/common/ads/MaxManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "engine/Runtime.hpp"
#include "sdk/ads/SandboxAdsSdk.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kTargets = 100;

// Gives the bench the step the engine calls every frame.
class SteppedMaxManager final : public vantrel::MaxManager {
public:
    void step() { onUpdate(); }
};

struct Setup {
    engine::ManualClock clock;
    engine::Runtime rt{clock};
    SteppedMaxManager* manager = nullptr;

    explicit Setup(bool loaded)
    {
        vantrel::resetProcessState();
        auto ads = std::make_unique<sdk::SandboxAdsSdk>(sdk::AdsDeviceFacts{"US", "other"});
        ads->setAutomatic(loaded); // manual: loads are never answered
        ads->initializeSdk();
        ads->inject("init_done", {});
        sdk::setAds(std::move(ads));
        for (int i = 0; i < kTargets; ++i) {
            char unit[17];
            std::snprintf(unit, sizeof unit, "%016x", 0xa0000 + i);
            vantrel::StaticData_AdsData row;
            row.id = std::to_string(101 + i);
            row.name_key = "placement_" + std::to_string(i);
            row.enabled = "1";
            row.preload = "1";
            row.placement_id_aos = unit;
            row.type = i % 2 ? "1" : "2";
            vantrel::Environment::m_StaticAdsData.emplace(*row.name_key, row);
        }
        manager = &engine::Object::create("MaxManager").addComponent<SteppedMaxManager>();
        manager->Init();
        frames(180); // the first pass starts every load; the sandbox fills them a second later
    }
    ~Setup()
    {
        sdk::setAds(nullptr);
        vantrel::resetProcessState();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }
};

// The step as the engine runs it at 60 frames a second: one pass in every 61 frames.
void BM_MaxManagerStep(benchmark::State& state)
{
    Setup setup(state.range(0) != 0);
    if (setup.manager->IsReady(*setup.manager->preload_targets.front().placement_id) <= 0 && state.range(0)) {
        state.SkipWithError("targets did not load");
        return;
    }
    SteppedMaxManager& m = *setup.manager;
    for (auto _ : state) {
        m.step();
        // A float clock stops moving after weeks of frames; the bench runs that many, so it
        // winds the clock back an hour now and then, keeping the pass rhythm.
        if (m.preloadTimer > 3600.0f) {
            m.preloadTimer -= 3600.0f;
            m.nextPreload -= 3600.0f;
        }
    }
    state.SetLabel(state.range(0) ? "all loaded" : "all loading");
}
BENCHMARK(BM_MaxManagerStep)->Arg(1)->Arg(0);

// One preload pass over the 100 targets, the step's worst frame.
void BM_MaxManagerPass(benchmark::State& state)
{
    Setup setup(state.range(0) != 0);
    for (auto _ : state) {
        setup.manager->nextPreload = setup.manager->preloadTimer - 1;
        setup.manager->step();
    }
    state.SetLabel(state.range(0) ? "all loaded" : "all loading");
}
BENCHMARK(BM_MaxManagerPass)->Arg(1)->Arg(0);

// A whole engine frame with the manager as its only component, for scale.
void BM_FrameWithMaxManager(benchmark::State& state)
{
    Setup setup(true);
    for (auto _ : state) {
        setup.clock.advance(1.0 / 60);
        setup.rt.frame();
    }
}
BENCHMARK(BM_FrameWithMaxManager);

} // namespace
