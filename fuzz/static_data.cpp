// The remote static data, read and applied as a launch applies it.
#include "FuzzSupport.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/data/StaticDataReader.hpp"
#include "app/common/remote/Util.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"

using namespace vantrel;
using namespace vantrel::fuzz;

// Takes the same text twice, once only to read it and once to apply it, then compares the two
// results and checks the tables of an applied document.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    static engine::ManualClock clock;
    static engine::Runtime runtime(clock);
    // Static, so the pointer registered below stays valid after the return and needs no clearing.
    static engine::MemoryPrefStore prefs;
    engine::setPrefs(&prefs);
    resetProcessState();

    std::string_view text = textOf(data, size);
    std::optional<StaticDataDocument> document = StaticDataReader::read(text);
    bool applied = Util::applyStaticData(text);
    // One way only: a text may be read and still not be applied.
    if (applied && !document)
        broken("only a readable document is applied");
    if (applied) {
        for (const auto& [key, value] : Environment::m_StaticSystemData)
            if (!isUtf8(key) || !isUtf8(value))
                broken("system values are UTF-8");
        for (const auto& [id, product] : Environment::m_StaticPaymentMarketData)
            if (id != product.id)
                broken("a product is keyed by its id");
    }
    return 0;
}
