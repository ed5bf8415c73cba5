/*
 * Times how long the purchase service takes to start when its preferences already hold three
 * generated JSON lists. A shared runner makes a temporary directory, asks the caller's factory for
 * a store, and in each iteration writes the lists back, creates the component and checks the
 * merged sizes. Only the creation of the component and the first look at its bindings are timed.
 * The two benchmarks differ only in the store they supply and the sizes they run.
 */
#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/purchase/IAPManager.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/SqlitePrefStore.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using vantrel::Environment;

struct StoredLists {
    std::string v3;
    std::string tickets;
    std::string purchasing;
};

// n entries in each list. Half of the older lists' transactions match a binding (so the
// merge compares tickets), half do not (so entries stay or bindings are added).
StoredLists storedLists(int n)
{
    StoredLists lists{"{", "{", "{"};
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        std::string sep = i ? "," : "";
        lists.v3 += sep + "\"coin_pack_" + k + "\":{\"ticket\":\"" + std::to_string(100000 + i)
            + "\",\"transcationID\":\"GPA.3391-0417-2286-" + k + "\"}";
        // For i = 3 both older lists reuse transaction GPA.3391-0417-2286-3 from the first list,
        // under different tickets: 100003, 200003 and 300003. For i = 2 they carry
        // GPA.7777-0000-1111-2 and GPA.5555-2222-3333-2, which match nothing.
        std::string ticketTx = i % 2 ? "GPA.3391-0417-2286-" + k : "GPA.7777-0000-1111-" + k;
        lists.tickets += sep + "\"" + ticketTx + "\":\"" + std::to_string(200000 + i) + "\"";
        std::string oldTx = i % 2 ? "GPA.3391-0417-2286-" + k : "GPA.5555-2222-3333-" + k;
        std::string oldProduct = i % 2 ? "coin_pack_" + k : "old_pack_" + k;
        lists.purchasing += sep + "\"" + std::to_string(300000 + i) + "\":{\"productID\":\"" + oldProduct
            + "\",\"transcationID\":\"" + oldTx + "\"}";
    }
    lists.v3 += "}";
    lists.tickets += "}";
    lists.purchasing += "}";
    return lists;
}

// The start-up of the purchase service: read the three lists, merge, write them back.
template<typename MakeStore>
void runMerge(benchmark::State& state, MakeStore makeStore)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-merge-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so from here on pattern is the name of the new
    // directory.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    {
        // This inner scope destroys the store, the runtime and the clock before the directory is
        // removed.
        engine::ManualClock clock;
        engine::Runtime rt(clock);
        std::unique_ptr<engine::PrefStore> prefs = makeStore(pattern);
        engine::setPrefs(prefs.get());
        vantrel::resetProcessState();
        const int n = static_cast<int>(state.range(0));
        const StoredLists lists = storedLists(n);

        for (auto _ : state) {
            state.PauseTiming();
            // The merge writes its result back to these keys, so without a refill the next
            // iteration would start from lists already merged.
            prefs->setString(Environment::KEY_PURCHASING_LIST_V3, lists.v3);
            prefs->setString(Environment::KEY_TICKET_LIST, lists.tickets);
            prefs->setString(Environment::KEY_PURCHASING_LIST, lists.purchasing);
            state.ResumeTiming();

            engine::Object& object = engine::Object::create("IAPManager");
            auto& manager = object.addComponent<vantrel::IAPManager>();
            benchmark::DoNotOptimize(manager.lists().bindings().size());

            state.PauseTiming();
            // For n = 1000, the 1000 bindings gain 500 from the unmatched purchases, giving 1500,
            // and the 500 unmatched tickets stay. n has to be even: with n = 3, i = 0 and i = 2
            // are both unmatched, but n / 2 is 1.
            bool right = manager.lists().bindings().size() == std::size_t(n + n / 2)
                && manager.lists().ticketList().size() == std::size_t(n / 2);
            object.destroy();
            clock.advance(1.0 / 60);
            rt.frame();
            state.ResumeTiming();
            if (!right) {
                state.SkipWithError("unexpected merge result");
                break;
            }
        }
        state.SetComplexityN(n);
        // Unset the global pointer while the store is still alive, because prefs frees it at the
        // end of this scope.
        engine::setPrefs(nullptr);
    }
    std::filesystem::remove_all(pattern);
}

// The merge itself, on the in-memory store.
void BM_PurchaseStartUpMerge(benchmark::State& state)
{
    runMerge(state, [](const std::string&) { return std::make_unique<engine::MemoryPrefStore>(); });
}
BENCHMARK(BM_PurchaseStartUpMerge)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The same on the device's SQLite store, whose reads and writes of these megabyte values
// (and the checkpoints of its log) come on top.
void BM_PurchaseStartUpMergeSqlite(benchmark::State& state)
{
    // The return type is spelled out so that the lambda yields the base-class pointer runMerge
    // assigns from.
    runMerge(state, [](const std::string& dir) -> std::unique_ptr<engine::PrefStore> {
        return engine::SqlitePrefStore::open(dir, {});
    });
}
BENCHMARK(BM_PurchaseStartUpMergeSqlite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
