#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

struct Fixture : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }
};

// Records every hook it receives into a shared log, prefixed with its name.
struct Spy : Component {
    Spy(std::vector<std::string>& log, std::string tag) : log(log), tag(std::move(tag)) {}
    std::vector<std::string>& log;
    std::string tag;
    int updates = 0;
    void note(const char* what) { log.push_back(tag + ":" + what); }
    void onCreate() override { note("create"); }
    void onEnable() override { note("enable"); }
    void onStart() override { note("start"); }
    void onUpdate() override
    {
        if (updates++ == 0)
            note("update");
    }
    void onPause(bool paused) override { note(paused ? "pause" : "resume"); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
};

struct Other : Component {};

} // namespace

TEST_F(Fixture, HooksRunInEngineOrder)
{
    std::vector<std::string> log;
    Object& o = Object::create("o");
    o.addComponent<Spy>(log, "a");
    frames(2);
    rt.setPaused(true);
    rt.setPaused(false);
    o.destroy();
    EXPECT_EQ(log.size(), 6u) << "destruction waits for the end of the frame";
    frames();
    EXPECT_EQ(log, (std::vector<std::string>{"a:create", "a:enable", "a:start", "a:update", "a:pause", "a:resume",
                                             "a:disable", "a:destroy"}));
}

TEST_F(Fixture, InactiveObjectDefersCreationUntilActivated)
{
    std::vector<std::string> log;
    Object& parent = Object::create("parent");
    parent.setActive(false);
    Object& child = Object::create("child", &parent);
    child.addComponent<Spy>(log, "c");
    frames();
    EXPECT_TRUE(log.empty());
    parent.setActive(true);
    frames();
    EXPECT_EQ(log, (std::vector<std::string>{"c:create", "c:enable", "c:start", "c:update"}));
    parent.setActive(false);
    EXPECT_EQ(log.back(), "c:disable");
}

TEST_F(Fixture, DeferredBuildWakesComponentsAfterTheWholeTree)
{
    std::vector<std::string> log;
    rt.buildDeferred([&] {
        Object& a = Object::create("a");
        a.addComponent<Spy>(log, "a");
        log.push_back("built a");
        Object::create("b", &a).addComponent<Spy>(log, "b");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"built a", "a:create", "a:enable", "b:create", "b:enable"}));
}

TEST_F(Fixture, ChildrenGoWithTheirParent)
{
    std::vector<std::string> log;
    Object& parent = Object::create("parent");
    Object::create("child", &parent).addComponent<Spy>(log, "child");
    parent.destroy();
    EXPECT_EQ(rt.find("child"), nullptr);
    frames();
    EXPECT_EQ(log.back(), "child:destroy");
    EXPECT_EQ(rt.objectCount(), 0u);
}

TEST_F(Fixture, SceneLoadKeepsPersistentObjectsOnly)
{
    std::vector<std::string> log;
    rt.registerScene("A", [&](Runtime&) { Object::create("inA").addComponent<Spy>(log, "inA"); });
    rt.registerScene("B", [&](Runtime&) { Object::create("inB"); });
    std::vector<std::string> loaded;
    rt.sceneLoaded.subscribe([&](const std::string& name) { loaded.push_back(name); });

    rt.loadSceneNow("A");
    Object::create("keeper").markPersistent();
    rt.loadScene("B");
    EXPECT_EQ(rt.activeSceneName(), "A") << "a load waits for the end of the frame";
    frames();
    EXPECT_EQ(rt.activeSceneName(), "B");
    EXPECT_EQ(rt.find("inA"), nullptr);
    EXPECT_NE(rt.find("inB"), nullptr);
    EXPECT_NE(rt.find("keeper"), nullptr);
    EXPECT_EQ(log.back(), "inA:destroy");
    EXPECT_EQ(loaded, (std::vector<std::string>{"A", "B"}));
    EXPECT_THROW(rt.loadScene("missing"), std::invalid_argument);
}

TEST_F(Fixture, FindFirstSkipsInactiveAndDestroyed)
{
    Object& a = Object::create("a");
    Other& first = a.addComponent<Other>();
    Object& b = Object::create("b");
    Other& second = b.addComponent<Other>();
    EXPECT_EQ(rt.findFirst<Other>(), &first);
    a.setActive(false);
    EXPECT_EQ(rt.findFirst<Other>(), &second);
    b.destroy();
    EXPECT_EQ(rt.findFirst<Other>(), nullptr);
    frames();
    a.setActive(true);
    EXPECT_EQ(rt.findFirst<Other>(), &first);
    EXPECT_EQ(rt.findFirst<Spy>(), nullptr);
}

namespace {

struct Stepper : Component {
    std::vector<std::string>* log = nullptr;
    Task waits(double seconds)
    {
        log->push_back("begin");
        co_await WaitSeconds(seconds);
        log->push_back("after wait");
        co_await NextFrame();
        log->push_back("after frame");
    }
    Task inner()
    {
        co_await NextFrame();
        log->push_back("inner");
    }
    Task outer()
    {
        co_await inner();
        log->push_back("outer");
    }
    Task failing()
    {
        co_await NextFrame();
        throw std::runtime_error("boom");
    }
};

} // namespace

TEST_F(Fixture, TaskWaitsInGameTime)
{
    std::vector<std::string> log;
    auto& s = Object::create("s").addComponent<Stepper>();
    s.log = &log;
    s.startTask(s.waits(0.5));
    EXPECT_EQ(log, (std::vector<std::string>{"begin"})) << "a task runs at once until its first wait";
    frames(29);
    EXPECT_EQ(log.size(), 1u);
    frames(1);
    EXPECT_EQ(log.back(), "after wait") << "30 frames of 1/60 s make half a second";
    frames(1);
    EXPECT_EQ(log.back(), "after frame");
    EXPECT_EQ(rt.taskCount(), 0u);
}

TEST_F(Fixture, TimeScaleZeroHoldsGameTimeWaits)
{
    std::vector<std::string> log;
    auto& s = Object::create("s").addComponent<Stepper>();
    s.log = &log;
    s.startTask(s.waits(0.1));
    rt.setTimeScale(0);
    frames(120);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_DOUBLE_EQ(rt.time().time, 0.0);
    EXPECT_NEAR(rt.time().unscaledTime, 2.0, 1e-9);
    rt.setTimeScale(1);
    frames(6);
    EXPECT_EQ(log.back(), "after wait");
}

TEST_F(Fixture, TaskNeverResumesAfterItsOwnerDies)
{
    std::vector<std::string> log;
    Object& o = Object::create("s");
    auto& s = o.addComponent<Stepper>();
    s.log = &log;
    s.startTask(s.waits(0.05));
    o.destroy();
    frames(10);
    EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
    EXPECT_EQ(rt.taskCount(), 0u);
}

TEST_F(Fixture, DeactivationStopsTasks)
{
    std::vector<std::string> log;
    Object& o = Object::create("s");
    auto& s = o.addComponent<Stepper>();
    s.log = &log;
    s.startTask(s.waits(0.05));
    o.setActive(false);
    o.setActive(true);
    frames(10);
    EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
}

TEST_F(Fixture, NestedTaskRunsToItsEndFirstAndErrorsAreReported)
{
    std::vector<std::string> log;
    auto& s = Object::create("s").addComponent<Stepper>();
    s.log = &log;
    std::vector<std::string> errors;
    rt.onTaskError = [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            errors.push_back(ex.what());
        }
    };
    s.startTask(s.outer());
    s.startTask(s.failing());
    frames(3);
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
}

TEST_F(Fixture, WaitUntilAndOperationsResumeOnTheFrameAfter)
{
    std::vector<std::string> log;
    bool flag = false;
    auto op = std::make_shared<Operation<int>>();
    struct User : Component {};
    auto& u = Object::create("u").addComponent<User>();
    u.startTask([](bool& flag, std::shared_ptr<Operation<int>> op, std::vector<std::string>& log) -> Task {
        co_await WaitUntil([&] { return flag; });
        log.push_back("flag");
        int v = co_await awaitOp(op);
        log.push_back("op " + std::to_string(v));
    }(flag, op, log));
    frames(3);
    flag = true;
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"flag"}));
    mainQueue().post([op] { op->complete(7); });
    frames(1);
    EXPECT_EQ(log.back(), "op 7");
}

TEST_F(Fixture, MainQueueRunsPostedWorkAtTheStartOfAFrame)
{
    int ran = 0;
    std::thread worker([] { mainQueue().post([] {}); });
    worker.join();
    mainQueue().post([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    frames();
    EXPECT_EQ(ran, 1);
}

TEST(RuntimeProcess, NewProcessDropsWorkOfTheOldOne)
{
    ManualClock clock;
    int ran = 0;
    {
        Runtime first(clock);
        mainQueue().post([&] { ++ran; });
    }
    Runtime second(clock);
    clock.advance(0.1);
    second.frame();
    EXPECT_EQ(ran, 0);
}

TEST_F(Fixture, DeltaTimeIsClampedAndKeyReleasesLastOneFrame)
{
    clock.advance(2.0);
    rt.frame();
    EXPECT_NEAR(rt.time().deltaTime, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(rt.time().unscaledDeltaTime, 2.0, 1e-12);

    struct Back : Component {
        int seen = 0;
        void onUpdate() override { seen += runtime().input().getKeyUp(Key::Escape); }
    };
    auto& b = Object::create("b").addComponent<Back>();
    frames();
    rt.input().releaseKey(Key::Escape);
    frames(3);
    EXPECT_EQ(b.seen, 1);
}
