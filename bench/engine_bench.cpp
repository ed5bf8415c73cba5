/*
 * Measures what one frame costs with 1000 updating components or with pending timers, and what a
 * singleton lookup costs among 1000 objects. The frame loops move a manual clock by 1/60 s before
 * each frame, so game time does not depend on machine speed.
 */
#include "app/common/core/ComponentSingleton.hpp"
#include "engine/FrameTimer.hpp"
#include "engine/Runtime.hpp"

#include <benchmark/benchmark.h>

#include <deque>

using namespace engine;

namespace {

struct Ticker : Component {
    double total = 0;
    void onUpdate() override { total += runtime().time().deltaTime; }
};

struct Service : vantrel::ComponentSingleton<Service> {};

void BM_FrameOver1000Components(benchmark::State& state)
{
    ManualClock clock;
    Runtime rt(clock);
    for (int i = 0; i < 1000; ++i)
        Object::create("o" + std::to_string(i)).addComponent<Ticker>();
    for (auto _ : state) {
        clock.advance(1.0 / 60);
        rt.frame();
    }
}
BENCHMARK(BM_FrameOver1000Components);

// A callback that re-arms itself every half second, as polls and retries do.
struct Poll {
    FrameTimer& timer;
    std::uint64_t& fired;
    void arm(double delay)
    {
        timer.later(delay, [this] {
            ++fired;
            arm(0.5);
        });
    }
};

// A frame with n FrameTimer callbacks pending, spread so that a thirtieth of them is due in
// each frame.
void BM_FrameWithPendingTimers(benchmark::State& state)
{
    ManualClock clock;
    Runtime rt(clock);
    FrameTimer timer;
    std::uint64_t fired = 0;
    // The callbacks hold a raw pointer to their Poll. Growing a deque at its end leaves the
    // existing elements in place, whereas a vector would move them on reallocation and leave the
    // callbacks pointing at freed memory.
    std::deque<Poll> polls;
    for (int i = 0; i < state.range(0); ++i) {
        polls.push_back({timer, fired});
        // i = 0 is due after 1/60 s and i = 29 after 30/60 = 0.5 s, which equals the re-arm delay.
        polls.back().arm((i % 30 + 1) / 60.0);
    }
    for (auto _ : state) {
        clock.advance(1.0 / 60);
        rt.frame();
    }
    benchmark::DoNotOptimize(fired);
}
BENCHMARK(BM_FrameWithPendingTimers)->Arg(100)->Arg(1000);

void BM_SingletonAccessAmong1000Objects(benchmark::State& state)
{
    ManualClock clock;
    Runtime rt(clock);
    for (int i = 0; i < 1000; ++i)
        Object::create("o" + std::to_string(i)).addComponent<Ticker>();
    Service::Instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(&Service::Instance());
}
BENCHMARK(BM_SingletonAccessAmong1000Objects);

} // namespace
