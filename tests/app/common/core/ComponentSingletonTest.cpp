/*
 * Checks how a singleton component is found or made. Instance returns an active copy if the
 * runtime has one, and otherwise creates a persistent object named after the type. A copy placed
 * by a scene goes with that scene, and the next access then builds a new one. Creations are
 * counted in a static, which the fixture sets to zero for each test.
 */
#include "app/common/core/ComponentSingleton.hpp"

#include <gtest/gtest.h>

using namespace engine;

namespace vantrel {
namespace {

struct CountingService : ComponentSingleton<CountingService> {
    static inline int created = 0;
    // Recorded inside onCreate, because a look at the object afterwards could not tell whether it
    // was made persistent before or after the hook ran.
    bool persistentAtCreation = false;
    int value = 0;
    int updates = 0;
    void onCreate() override
    {
        ++created;
        persistentAtCreation = object().persistent();
    }
    void onUpdate() override { ++updates; }
};

struct SingletonTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    SingletonTest()
    {
        resetProcessState();
        CountingService::created = 0;
        // "One" adds nothing; loading it serves only to unload the scene before it.
        rt.registerScene("One", [](Runtime&) {});
        rt.registerScene("WithService", [](Runtime&) { Object::create("Holder").addComponent<CountingService>(); });
    }
    void frame()
    {
        clock.advance(1.0 / 60);
        rt.frame();
    }
};

TEST_F(SingletonTest, FirstAccessCreatesOnePersistentObjectNamedAfterTheType)
{
    CountingService& first = CountingService::Instance();
    EXPECT_EQ(CountingService::created, 1);
    EXPECT_TRUE(first.persistentAtCreation) << "the creation hook runs on a persistent object";
    ASSERT_NE(rt.find("CountingService"), nullptr);
    EXPECT_EQ(&CountingService::Instance(), &first);
    EXPECT_EQ(CountingService::created, 1);
    EXPECT_EQ(rt.objectCount(), 1u);

    rt.loadScene("One");
    // loadScene takes effect in a frame, unlike loadSceneNow, so the change has not happened until
    // this call.
    frame();
    EXPECT_EQ(&CountingService::Instance(), &first) << "survives a scene change";
}

TEST_F(SingletonTest, SceneInstanceIsUsedUntilItsSceneUnloads)
{
    rt.loadSceneNow("WithService");
    CountingService& inScene = CountingService::Instance();
    EXPECT_EQ(inScene.object().name(), "Holder");
    inScene.value = 5;
    rt.loadScene("One");
    frame();
    CountingService& fresh = CountingService::Instance();
    // The new instance is told apart by its object's name and not its address, since freed memory
    // can be handed out again. inScene must not be used any more.
    EXPECT_EQ(fresh.object().name(), "CountingService");
    EXPECT_EQ(fresh.value, 0) << "a new instance starts from its defaults";
    EXPECT_TRUE(fresh.object().persistent());
}

TEST_F(SingletonTest, TwoActiveCopiesBothStay)
{
    CountingService& created = CountingService::Instance();
    rt.loadSceneNow("WithService");
    ASSERT_NE(rt.find("Holder"), nullptr);
    CountingService* inScene = rt.find("Holder")->getComponent<CountingService>();
    ASSERT_NE(inScene, nullptr);
    ASSERT_NE(inScene, &created);
    CountingService& found = CountingService::Instance();
    // Which of the two copies is found is left open; callers can rely only on getting the same one
    // again.
    EXPECT_TRUE(&found == &created || &found == inScene);
    EXPECT_EQ(&CountingService::Instance(), &found) << "the same copy again while both are there";
    EXPECT_EQ(CountingService::created, 2) << "no third copy";

    // Nothing removes the other copy: both stay and both keep running.
    std::weak_ptr<Component> copies[] = {created.weak_from_this(), inScene->weak_from_this()};
    frame();
    for (auto& copy : copies) {
        // The weak pointers keep nothing alive, so lock gives null if a copy was freed, and the
        // flag covers one destroyed but still referenced.
        auto alive = std::static_pointer_cast<CountingService>(copy.lock());
        ASSERT_TRUE(alive && !alive->isDestroyed());
        EXPECT_GT(alive->updates, 0);
    }
}

TEST_F(SingletonTest, InactiveCopyIsNotFound)
{
    CountingService& first = CountingService::Instance();
    // The lookup passes over inactive objects, so switching the singleton's object off makes the
    // next access create a second copy while the first still exists.
    first.object().setActive(false);
    CountingService& second = CountingService::Instance();
    EXPECT_NE(&first, &second);
}

// Has no object or scene behind it, so resetProcessState is what ends its life here.
struct Plain : Singleton<Plain> {
    int n = 0;
};

TEST_F(SingletonTest, PlainSingletonIsCreatedOnceAndResetWithTheProcess)
{
    Plain::Instance().n = 3;
    EXPECT_EQ(Plain::Instance().n, 3);
    resetProcessState();
    EXPECT_EQ(Plain::Instance().n, 0);
}

} // namespace
} // namespace vantrel
