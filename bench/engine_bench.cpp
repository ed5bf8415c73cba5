#include "app/common/ComponentSingleton.hpp"
#include "engine/Runtime.hpp"

#include <benchmark/benchmark.h>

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
