/*
 * Times one text write or one text read at a time on a SQLite preference store. Every benchmark
 * function opens its store in a temporary directory of its own, so no data carries over between
 * runs. The two write benchmarks differ in whether their key is in the list given to open.
 */
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/SqlitePrefStore.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

class BenchDir {
public:
    BenchDir()
    {
        // mkdtemp overwrites the X's in this buffer, so the string must be writable and holds the
        // real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-prefs-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~BenchDir()
    {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A purchase list of the size the store keeps: a few hundred bytes of JSON.
const std::string kValue = R"([{"productId":"coin_pack_4","transactionId":"GPA.3391-0417-2286-51930",)"
                           R"("receipt":"eyJvcmRlcklkIjoiR1BBLjMzOTEtMDQxNy0yMjg2LTUxOTMwIn0","state":0}])";

void BM_PrefWriteText(benchmark::State& state)
{
    // Declared before the store, so it is destroyed after it: the store is gone before its
    // directory is removed.
    BenchDir dir;
    auto store = engine::SqlitePrefStore::open(dir.path(), {"FB_ACCESSTOKEN"});
    // The counter makes each write's text differ from the one before: the value ends in 1, then 2,
    // and so on.
    int32_t n = 0;
    for (auto _ : state)
        store->setString("PURCHASING_LIST_V3", kValue + std::to_string(++n));
}
BENCHMARK(BM_PrefWriteText)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PrefWriteSecretText(benchmark::State& state)
{
    BenchDir dir;
    auto store = engine::SqlitePrefStore::open(dir.path(), {"FB_ACCESSTOKEN"});
    for (auto _ : state)
        store->setString("FB_ACCESSTOKEN", "EAACrcKbvpaLRW8zyhnz5Bc7BJjJWiAFVCzlRbcckQHZ4wpade0Yq8MSmTRi");
}
BENCHMARK(BM_PrefWriteSecretText)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PrefReadText(benchmark::State& state)
{
    BenchDir dir;
    auto store = engine::SqlitePrefStore::open(dir.path(), {"FB_ACCESSTOKEN"});
    // With these 30 other keys the store holds 31 entries when the reads begin.
    for (int i = 0; i < 30; ++i)
        store->setString("KEY_" + std::to_string(i), kValue);
    store->setString("PURCHASING_LIST_V3", kValue);
    for (auto _ : state)
        benchmark::DoNotOptimize(store->getString("PURCHASING_LIST_V3"));
}
BENCHMARK(BM_PrefReadText)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
