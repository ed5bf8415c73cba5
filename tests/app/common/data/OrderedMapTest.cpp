/*
 * Checks a hash map that walks its entries in first-insertion order and keeps each entry at a
 * fixed address while others come and go. The first tests each fix one rule with a few keys. The
 * last one runs the same pseudo-random operations on the map and on a plain list, then compares
 * the two, so a lost key or a wrong order shows up as a difference.
 */
#include "app/common/data/OrderedMap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Map = OrderedMap<std::string, int>;

// Returns the keys in walk order, so one compare checks both content and order.
std::vector<std::string> keysOf(const Map& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map)
        keys.push_back(key);
    return keys;
}

TEST(OrderedMapTest, WalksInFirstInsertionOrder)
{
    Map map;
    map["zeta"] = 1;
    map.emplace("alpha", 2);
    map.insert({"mid", 3});
    EXPECT_FALSE(map.emplace("zeta", 9).second) << "an existing key keeps its value and place";
    // Assigning to an existing key changes its value but not its place: alpha goes from 2 to 5 and
    // stays second.
    map["alpha"] = 5;
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(map.at("zeta"), 1);
    EXPECT_EQ(map.at("alpha"), 5);
    EXPECT_THROW(map.at("absent"), std::out_of_range);

    EXPECT_EQ(map.erase("zeta"), 1u);
    EXPECT_EQ(map.erase("zeta"), 0u);
    map["zeta"] = 7;
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"alpha", "mid", "zeta"})) << "a key added again goes last";
}

TEST(OrderedMapTest, EntriesStayPutWhileOthersComeAndGo)
{
    Map map;
    // This reference is held through 100 insertions and an erase. If growth moved the entries, the
    // later write of 42 would go to freed memory and not to the map.
    int& kept = map["kept"];
    for (int i = 0; i < 100; ++i)
        map["k" + std::to_string(i)] = i;
    map.erase("k3");
    kept = 42;
    EXPECT_EQ(map.find("kept")->second, 42);
    EXPECT_EQ(map.find("k3"), map.end());
    // One kept key plus 100 added ones, less the erased k3.
    EXPECT_EQ(map.size(), 100u);
}

TEST(OrderedMapTest, CopiesAreIndependent)
{
    Map original{{"a", 1}, {"b", 2}};
    Map copy = original;
    // Both changes would show in the original if the copy's index still led to the original's
    // entries.
    copy["a"] = 10;
    copy.erase("b");
    EXPECT_EQ(original.at("a"), 1);
    EXPECT_TRUE(original.contains("b"));
    EXPECT_EQ(copy.find("a")->second, 10);

    Map moved = std::move(copy);
    // Adding after the move shows that the index came along with the entries: a is still found and
    // c goes behind it.
    moved["c"] = 3;
    EXPECT_EQ(keysOf(moved), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(moved.find("a")->second, 10);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.find("a"), moved.end());
}

TEST(OrderedMapTest, KeysAddedFromTemporariesAreFoundAfterwards)
{
    Map map;
    // At over 40 characters the text lies on the heap in common string implementations, and the
    // temporary dies with the statement. An index that referred to it would read freed memory. The
    // number at the end keeps keys apart once the letters repeat, as for 0 and 26.
    for (int i = 0; i < 50; ++i)
        map[std::string(40, char('a' + i % 26)) + std::to_string(i)] = i;
    std::vector<std::string> reuse; // takes the freed temporaries' memory, whatever its size
    reuse.reserve(50 * 100);
    // Sizes 16 to 115 with 50 strings each make the 5000 reserved above, so the vector does not
    // reallocate while it fills freed blocks.
    for (int i = 0; i < 50; ++i)
        for (std::size_t size = 16; size < 116; ++size)
            reuse.emplace_back(size, '#');
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(map.at(std::string(40, char('a' + i % 26)) + std::to_string(i)), i);
}

TEST(OrderedMapTest, AValueThatFailsToBuildLeavesNoKey)
{
    struct Fussy {
        explicit Fussy(int v)
            : value(v)
        {
            if (v < 0)
                throw std::invalid_argument("negative");
        }
        int value;
    };
    OrderedMap<std::string, Fussy> map;
    const std::string key(30, 'k');
    // The constructor throws inside try_emplace. A key entered before its value was built would be
    // left behind, and the second attempt below would then not count as an insertion.
    EXPECT_THROW(map.try_emplace(key, -1), std::invalid_argument);
    EXPECT_FALSE(map.contains(key));
    EXPECT_EQ(map.find(key), map.end());
    EXPECT_TRUE(map.try_emplace(key, 1).second);
    EXPECT_EQ(map.at(key).value, 1);
    EXPECT_EQ(map.size(), 1u);
}

// Adds, erases (by key and by position), copies and moves against a plain list of pairs, with
// hashes that collide in runs and wrap around the index's end, where a key left behind a gap
// by an erase would be lost.
TEST(OrderedMapTest, KeysStayFoundThroughAddsAndErasesWhoseHashesCollide)
{
    // Key 5 gives ~1, so an index of 16 slots that uses the low bits starts at slot 14. With 300
    // keys, 75 share each home.
    struct Crowded {
        // Four homes, the index's last four slots whatever its size: every run wraps.
        std::size_t operator()(int key) const { return ~std::size_t(key % 4); }
    };
    struct Case {
        const char* name;
        int keys;      // drawn from 0..keys-1
        int operations;
    };
    const Case cases[] = {{"a few keys, mostly erased again", 12, 400}, {"growing past several rehashes", 300, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderedMap<int, int, Crowded> map;
        // Kept in insertion order and searched from the front, so it needs no hashing and can
        // serve as the expected result.
        std::vector<std::pair<int, int>> model;
        unsigned seed = 7;
        // A fixed seed repeats the same run each time. Unsigned overflow wraps by definition, and
        // the shift drops the low bits, whose short cycles would make the choice of operation
        // regular.
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        for (int step = 0; step < c.operations; ++step) {
            int key = int(next() % unsigned(c.keys));
            // Looked up before either side changes, so it still tells whether the key was present
            // when the map's answer is compared.
            auto inModel = std::find_if(model.begin(), model.end(), [key](const auto& e) { return e.first == key; });
            switch (next() % 4) {
            case 0:
            case 1:
                // An existing key keeps its old value, so the list is changed only when the key
                // was absent. Two of the four choices lead here, so half the steps try to add and
                // half to erase.
                EXPECT_EQ(map.try_emplace(key, step).second, inModel == model.end());
                if (inModel == model.end())
                    model.emplace_back(key, step);
                break;
            case 2:
                EXPECT_EQ(map.erase(key), inModel == model.end() ? 0u : 1u);
                if (inModel != model.end())
                    model.erase(inModel);
                break;
            default:
                if (auto it = map.find(key); it != map.end()) {
                    // Erases by position, through the conversion from a mutable iterator to a
                    // const one.
                    map.erase(OrderedMap<int, int, Crowded>::const_iterator(it));
                    model.erase(inModel);
                }
                break;
            }
            // Happens at steps 0, 97, 194 and so on: 5 times in 400 steps, 31 times in 3000. Later
            // steps then work on an index that has been copied and moved.
            if (step % 97 == 0)
                map = OrderedMap<int, int, Crowded>(map); // a copy, moved in
        }
        // Stops here on a difference in size, since the walk below would otherwise run past the
        // map's end.
        ASSERT_EQ(map.size(), model.size());
        auto walked = map.begin();
        for (const auto& [key, value] : model) {
            EXPECT_EQ(walked->first, key);
            ++walked;
            ASSERT_TRUE(map.contains(key)) << key;
            EXPECT_EQ(map.at(key), value);
        }
        // Goes through the whole key range, so erased keys and keys not drawn are checked to be
        // absent as well.
        for (int key = 0; key < c.keys; ++key)
            EXPECT_EQ(map.contains(key), std::any_of(model.begin(), model.end(), [key](const auto& e) { return e.first == key; }));
    }
}

} // namespace
} // namespace vantrel
