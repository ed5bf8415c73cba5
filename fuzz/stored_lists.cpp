// The stored purchase lists with their start-up merge, and the stored local push list. The
// input holds the stored texts of "PURCHASING_LIST_V3", "TICKET_LIST", "PURCHASING_LIST" and
// the push list, separated by zero bytes.
#include "FuzzSupport.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/push/OneSignalManager.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"

#include <memory>

using namespace vantrel;
using namespace vantrel::fuzz;

namespace {

// One start of the app on the store registered at the time. The members are built in order, so the
// clock exists before the runtime takes it, and the reset runs after both. The store lives
// outside, so its texts pass from one start to the next.
struct Process {
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    Process() { resetProcessState(); }
};

void store(engine::PrefStore& prefs, const std::string& key, const std::string& text)
{
    // An empty part leaves its key absent. With the parts "a", "", "b" and "", only the V3 list
    // and the old purchasing list are stored.
    if (!text.empty())
        prefs.setString(key, text);
}

} // namespace

// Three starts share one store: the first merges the purchase lists, the second must change
// nothing, and the third takes the push list through a save and a load.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    auto parts = partsOf<4>(textOf(data, size));
    engine::MemoryPrefStore prefs;
    engine::setPrefs(&prefs);
    store(prefs, Environment::KEY_PURCHASING_LIST_V3, parts[0]);
    store(prefs, Environment::KEY_TICKET_LIST, parts[1]);
    store(prefs, Environment::KEY_PURCHASING_LIST, parts[2]);
    store(prefs, Environment::KEY_LOCAL_PUSH_LIST, parts[3]);

    std::string bindings;
    std::string tickets;
    bool ticketListKept = false;
    {
        Process first;
        // The instance itself is not used here; getting it is what runs the merge.
        IAPManager::Instance();
        bindings = prefs.getString(Environment::KEY_PURCHASING_LIST_V3, "");
        tickets = prefs.getString(Environment::KEY_TICKET_LIST, "");
        // getString gives "" for an absent key as for an empty text, so presence is kept apart.
        ticketListKept = prefs.hasKey(Environment::KEY_TICKET_LIST);
        if (prefs.hasKey(Environment::KEY_PURCHASING_LIST))
            broken("the old purchasing list is gone after the merge");
        if (!nlohmann::json::accept(bindings))
            broken("the merged bindings are JSON");
    }
    {
        // A second start on what the first left changes nothing.
        Process second;
        IAPManager::Instance();
        if (prefs.getString(Environment::KEY_PURCHASING_LIST_V3, "") != bindings)
            broken("a second merge keeps the bindings");
        if (prefs.hasKey(Environment::KEY_TICKET_LIST) != ticketListKept
            || prefs.getString(Environment::KEY_TICKET_LIST, "") != tickets)
            broken("a second merge keeps the ticket list");
    }

    {
        Process pushes;
        OneSignalManager::loadLocalPushList();
        // A copy, since the second load writes to the same static list.
        OrderedMap<std::string, localPushInfo> loaded = OneSignalManager::m_localPush;
        if (!loaded.empty()) {
            OneSignalManager::saveLocalPushList();
            OneSignalManager::loadLocalPushList();
            if (!(OneSignalManager::m_localPush == loaded))
                broken("a loaded push list reads back as it was saved");
        }
        // The list is static and would otherwise outlive this input.
        OneSignalManager::m_localPush.clear();
    }
    engine::setPrefs(nullptr);
    return 0;
}
