/*
 * Arms faults on host::Faults and checks their effect on a sandbox's events, on preference writes
 * and on the process. A raised event carries its delivery as a callback, which a fault may drop,
 * run twice or hold until a later beforeFrame. Every fault that fires is reported once through the
 * callback given to Faults. Tests that write preferences set a store, call processMade and finish
 * with processEnded. The last tests cover faults drawn from a seed and a rate.
 */
#include "hosts/common/Faults.hpp"

#include "sdk/Sandbox.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// A component that raises what the test tells it to, its deliveries recorded in order.
class TestStore final : public sdk::Sandbox {
public:
    TestStore()
        : Sandbox("store")
    {
    }
    bool inject(const std::string&, const json&) override { return false; }
    void raise(const std::string& event, const std::string& mark)
    {
        // The mark is captured by value because a held delivery runs frames after raise has
        // returned, and a duplicated one runs twice.
        raiseEvent(event, [this, mark] { delivered.push_back(mark); });
    }
    std::vector<std::string> delivered;
};

struct FaultsTest : ::testing::Test {
    std::vector<json> events;
    // Declared after events, which its callback fills.
    host::Faults faults{[this](json e) { events.push_back(std::move(e)); }};
    TestStore store;

    void arm(json command)
    {
        // Added here so that the cases need to spell out only the fault itself.
        command["do"] = "fault";
        faults.arm(command);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            faults.beforeFrame();
    }
};

struct EventCase {
    const char* name;
    json fault;
    int framesBetween;                  // frames run after "a", before "b"
    std::vector<std::string> delivered; // after "a", "b" and 5 more frames
};

void PrintTo(const EventCase& c, std::ostream* out)
{
    *out << c.name;
}

class ComponentEventFault : public FaultsTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ComponentEventFault, ChangesWhatReachesTheAppAndIsOneFaultEvent)
{
    const EventCase& c = GetParam();
    arm(c.fault);
    store.raise("purchase", "a");
    frames(c.framesBetween);
    store.raise("purchase", "b");
    frames(5);
    EXPECT_EQ(store.delivered, c.delivered);
    // One report per fault, even where "duplicate" delivers twice. The later "b" passes untouched,
    // as an armed fault is used up by the first event it meets.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0]["ev"], "fault");
    EXPECT_EQ(events[0]["name"], c.fault["name"]);
    // The report names the exact event, also when the fault was armed for the whole "store" or for
    // no point.
    EXPECT_EQ(events[0]["at"], "store.purchase");
}

// In "delayPast" the hold of 2 frames is over when the 2 frames between have run, so "a" still
// comes first. In "reorder" "a" stays held through all 4 frames until "b" has overtaken it.
INSTANTIATE_TEST_SUITE_P(Faults, ComponentEventFault,
    ::testing::Values(EventCase{"drop", {{"name", "drop"}, {"at", "store.purchase"}}, 0, {"b"}},
        EventCase{"duplicate", {{"name", "duplicate"}, {"at", "store"}}, 0, {"a", "a", "b"}},
        // Held three frames: "b", raised in the second, goes first.
        EventCase{"delay", {{"name", "delay"}, {"frames", 3}}, 2, {"b", "a"}},
        EventCase{"delayPast", {{"name", "delay"}, {"frames", 2}}, 2, {"a", "b"}},
        EventCase{"reorder", {{"name", "reorder"}, {"at", "store.purchase"}}, 4, {"b", "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultsTest, AFaultArmedForOnePointLeavesTheOthersAlone)
{
    arm({{"name", "drop"}, {"at", "store.purchase_failed"}});
    store.raise("purchase", "a");
    store.raise("purchase_failed", "b");
    store.raise("purchase_failed", "c");
    // "a" is not the armed event, "b" uses the fault up, and "c" is the armed event again but
    // meets no fault.
    EXPECT_EQ(store.delivered, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(events.size(), 1U);
}

TEST_F(FaultsTest, AReorderedEventNobodyFollowsStillComes)
{
    arm({{"name", "reorder"}});
    store.raise("purchase", "a");
    // A reordered event waits for a follower, but not for ever: after 59 frames it is still held,
    // and the 60th delivers it.
    frames(59);
    EXPECT_TRUE(store.delivered.empty());
    frames(1);
    EXPECT_EQ(store.delivered, std::vector<std::string>{"a"});
}

TEST_F(FaultsTest, HeldEventsGoWithTheirProcess)
{
    arm({{"name", "delay"}, {"frames", 2}});
    store.raise("purchase", "a");
    faults.processEnded();
    // One frame more than the delay, so a delivery that had survived the process would show.
    frames(3);
    EXPECT_TRUE(store.delivered.empty());
}

TEST_F(FaultsTest, AKillLandsNothingMoreOfTheProcessUntilItEnds)
{
    engine::MemoryPrefStore prefs;
    engine::setPrefs(&prefs);
    // Called after setPrefs. From here on engine::prefs() is subject to faults, while the local
    // prefs object shows what was really stored.
    faults.processMade();
    arm({{"name", "kill"}, {"at", "store.purchase"}});
    store.raise("purchase_failed", "a");
    EXPECT_FALSE(faults.killDue());
    store.raise("purchase", "b");
    // The kill is only due, not done: the host must still end the process. Until then "b", which
    // set it off, "c" and the preference write are all stopped.
    EXPECT_TRUE(faults.killDue());
    store.raise("purchase", "c");
    EXPECT_THROW(engine::prefs().setInt("k", 1), std::runtime_error);
    EXPECT_EQ(store.delivered, std::vector<std::string>{"a"});
    faults.processEnded();
    EXPECT_FALSE(faults.killDue());
    // Ending the process also unsets the global store, so no pointer to the local prefs outlives
    // the test.
    EXPECT_EQ(engine::prefsOrNull(), nullptr);
    store.raise("purchase", "d");
    EXPECT_EQ(store.delivered, (std::vector<std::string>{"a", "d"}));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0], (json{{"ev", "fault"}, {"name", "kill"}, {"at", "store.purchase"}}));
    EXPECT_FALSE(prefs.hasKey("k"));
}

TEST_F(FaultsTest, AKillWithoutAPointIsAtOnce)
{
    arm({{"name", "kill"}});
    // Due as soon as it is armed, with no event raised and no frame run.
    EXPECT_TRUE(faults.killDue());
    EXPECT_EQ(events.at(0)["at"], "now");
}

TEST_F(FaultsTest, ARefusedWriteThrowsAndLeavesTheKeyAsItWas)
{
    engine::MemoryPrefStore prefs;
    prefs.setString("kept", "before");
    engine::setPrefs(&prefs);
    faults.processMade();
    arm({{"name", "refuse"}, {"at", "pref:kept"}});
    // A write to another key passes and does not use the fault up.
    engine::prefs().setString("other", "1");
    EXPECT_THROW(engine::prefs().setString("kept", "after"), std::runtime_error);
    // The same key can be written again, because the refusal held for one write only.
    engine::prefs().setString("kept", "again");
    EXPECT_EQ(prefs.getString("kept"), "again");
    EXPECT_EQ(prefs.getString("other"), "1");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0], (json{{"ev", "fault"}, {"name", "refuse"}, {"at", "pref"}, {"key", "kept"}}));
    faults.processEnded();
}

TEST_F(FaultsTest, TheHostsOwnWritesAreNeverRefused)
{
    engine::MemoryPrefStore prefs;
    engine::setPrefs(&prefs);
    faults.processMade();
    arm({{"name", "refuse"}});
    faults.exempt([] { engine::prefs().setInt("k", 1); });
    EXPECT_EQ(prefs.getInt("k"), 1);
    // Nothing was reported, so the exempt write did not set the fault off either.
    EXPECT_TRUE(events.empty());
    faults.processEnded();
}

// The names and points of the faults that fired over one run of raised events.
std::vector<json> drawn(const host::RandomFaults& random)
{
    // Lives outside the inner block, so that the faults writing into it are gone before it is
    // returned.
    std::vector<json> events;
    {
        host::Faults faults([&events](json e) { events.push_back(std::move(e)); });
        faults.setRandom(random);
        TestStore store;
        for (int i = 0; i < 400; ++i) {
            store.raise(i % 2 ? "purchase" : "purchase_failed", std::to_string(i));
            faults.beforeFrame();
            // A due kill stops all further events, so without ending the process here the rest of
            // the run would stay silent.
            if (faults.killDue())
                faults.processEnded(); // as the host starts the next process
        }
    }
    return events;
}

TEST(RandomFaults, OneSeedGivesOneRunOfFaults)
{
    std::vector<json> first = drawn({7, 0.1});
    // Enough faults must fire for the equal and unequal runs below to say something.
    EXPECT_GT(first.size(), 20U);
    EXPECT_EQ(drawn({7, 0.1}), first);
    EXPECT_NE(drawn({8, 0.1}), first);
    EXPECT_TRUE(drawn({7, 0}).empty());
}

TEST(RandomFaults, ParsesSeedAndRate)
{
    host::RandomFaults r = host::parseRandomFaults("18446744073709551615:0.25");
    // The largest unsigned 64-bit number, so the seed must be read at full width and without a
    // sign.
    EXPECT_EQ(r.seed, 18446744073709551615ULL);
    EXPECT_EQ(r.rate, 0.25);
    // Covers missing parts, a seed that is no plain number, text after the rate, and rates outside
    // 0 to 1, among them nan, which compares false with everything.
    for (const char* bad : {"", "7", ":0.1", "7:", "x:0.1", "7:1.5", "7:-0.1", "7:0.1x", "-1:0.1", "7:nan"})
        EXPECT_THROW(host::parseRandomFaults(bad), std::invalid_argument) << bad;
}

TEST_F(FaultsTest, RefusesAFaultItCannotPut)
{
    // Besides unknown names and points, this holds known faults at points of the wrong kind, a
    // delay of no frames, a status of 600 and a name that is no string.
    for (json bad : {json{{"name", "melt"}}, json{{"name", "drop"}, {"at", "http"}}, json{{"name", "status"}, {"at", "store"}},
             json{{"name", "refuse"}, {"at", "http:/api"}}, json{{"name", "kill"}, {"at", "nowhere"}},
             json{{"name", "delay"}, {"frames", 0}}, json{{"name", "status"}, {"status", 600}}, json{{"name", 3}}}) {
        bad["do"] = "fault";
        EXPECT_THROW(faults.arm(bad), std::invalid_argument) << bad.dump();
    }
    EXPECT_TRUE(events.empty());
}

} // namespace

namespace {

TEST(RandomFaults, AreAnOptionOfEveryHost)
{
    std::vector<std::string> args = {"--faults", "7:0.5"};
    host::HostOptions o;
    std::size_t i = 0;
    ASSERT_TRUE(host::parseHostOption(args, i, o, "usage"));
    // The index is left on the value just taken, so the caller's own ++i moves on to the next
    // option.
    EXPECT_EQ(i, 1U);
    ASSERT_TRUE(o.faults);
    EXPECT_EQ(o.faults->seed, 7U);
    EXPECT_EQ(o.faults->rate, 0.5);
}

} // namespace
