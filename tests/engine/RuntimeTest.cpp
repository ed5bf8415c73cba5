/*
 * Drives the runtime one frame at a time with a manual clock and checks the order in which
 * components, tasks, scenes, queued jobs and frame systems are served. Most tests write to a
 * shared log from hooks or coroutines and compare it after a known number of frames. What happens
 * at once and what waits for a frame is the main thing being pinned down, so moving a frame call
 * changes what a test proves.
 */
#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace engine;

namespace {

struct Fixture : ::testing::Test {
    // The runtime is constructed from this clock, so the clock has to be declared first.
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
        // Logs the first update alone, so expected logs don't depend on how many frames a test
        // runs.
        if (updates++ == 0)
            note("update");
    }
    void onPause(bool paused) override { note(paused ? "pause" : "resume"); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
};

// Has no hooks; it gives the type lookup something to find that is distinct from the logging
// component.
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
    // Six entries are create, enable, start, update, pause and resume; disable and destroy are
    // still to come.
    EXPECT_EQ(log.size(), 6u) << "destruction waits for the end of the frame";
    frames();
    EXPECT_EQ(log, (std::vector<std::string>{"a:create", "a:enable", "a:start", "a:update", "a:pause", "a:resume",
                                             "a:disable", "a:destroy"}));
}

TEST_F(Fixture, InactiveObjectDefersCreationUntilActivated)
{
    std::vector<std::string> log;
    Object& parent = Object::create("parent");
    // The child is never deactivated itself; it counts as inactive through its parent, so even its
    // create hook is held back.
    parent.setActive(false);
    Object& child = Object::create("child", &parent);
    child.addComponent<Spy>(log, "c");
    frames();
    EXPECT_TRUE(log.empty());
    parent.setActive(true);
    frames();
    EXPECT_EQ(log, (std::vector<std::string>{"c:create", "c:enable", "c:start", "c:update"}));
    // Unlike destruction, deactivation reaches the child's disable hook inside the call, without a
    // frame.
    parent.setActive(false);
    EXPECT_EQ(log.back(), "c:disable");
}

TEST_F(Fixture, DeferredBuildWakesComponentsAfterTheWholeTree)
{
    std::vector<std::string> log;
    // Inside the build function components are attached but not woken, so "built a" comes before
    // "a:create". Afterwards each component gets create and enable together, parent first. No
    // start is logged because no frame has run.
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
    // The lookup stops finding the child as soon as its parent is destroyed, although its destroy
    // hook runs only with the next frame.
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

    // Switches scene within the call, unlike the deferred load below, so the next object is
    // created while A is active.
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
    // An unregistered name is refused by the call itself, not later when the load would take
    // effect.
    EXPECT_THROW(rt.loadScene("missing"), std::invalid_argument);
}

TEST_F(Fixture, FindFirstSkipsInactiveAndDestroyed)
{
    Object& a = Object::create("a");
    Other& first = a.addComponent<Other>();
    Object& b = Object::create("b");
    Other& second = b.addComponent<Other>();
    EXPECT_EQ(rt.findFirst<Other>(), &first);
    // With the first object inactive, the search moves on to the next match instead of giving up.
    a.setActive(false);
    EXPECT_EQ(rt.findFirst<Other>(), &second);
    // The destroyed object is skipped before any frame has removed it, and the other is still
    // inactive, so nothing matches.
    b.destroy();
    EXPECT_EQ(rt.findFirst<Other>(), nullptr);
    frames();
    a.setActive(true);
    EXPECT_EQ(rt.findFirst<Other>(), &first);
    EXPECT_EQ(rt.findFirst<Spy>(), nullptr);
}

namespace {

struct Stepper : Component {
    // Must be set before a task is started, because a task body runs up to its first wait inside
    // the start call and may write here.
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
        // The outer body continues only when the inner task has finished, so "inner" is logged
        // before "outer".
        co_await inner();
        log->push_back("outer");
    }
    Task failing()
    {
        co_await NextFrame();
        // Thrown after a wait, so the error surfaces during a frame and not in the code that
        // started the task.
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
    // 29 frames make about 0.483 s, just short of the half second asked for.
    frames(29);
    EXPECT_EQ(log.size(), 1u);
    frames(1);
    EXPECT_EQ(log.back(), "after wait") << "30 frames of 1/60 s make half a second";
    frames(1);
    EXPECT_EQ(log.back(), "after frame");
    // The last step ran the coroutine to its end, and a finished task is no longer counted.
    EXPECT_EQ(rt.taskCount(), 0u);
}

TEST_F(Fixture, TimeScaleZeroHoldsGameTimeWaits)
{
    std::vector<std::string> log;
    auto& s = Object::create("s").addComponent<Stepper>();
    s.log = &log;
    s.startTask(s.waits(0.1));
    rt.setTimeScale(0);
    // 120 frames are two seconds of real time, far beyond the 0.1 s wait, yet game time stays at
    // zero and the task stays suspended.
    frames(120);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_DOUBLE_EQ(rt.time().time, 0.0);
    EXPECT_NEAR(rt.time().unscaledTime, 2.0, 1e-9);
    rt.setTimeScale(1);
    // Six frames of 1/60 s make the 0.1 s; none of the held time counts towards the wait.
    frames(6);
    EXPECT_EQ(log.back(), "after wait");
}

TEST_F(Fixture, TaskNeverResumesAfterItsOwnerDies)
{
    std::vector<std::string> log;
    Object& o = Object::create("s");
    auto& s = o.addComponent<Stepper>();
    s.log = &log;
    // Would be due after three frames; the ten run below leave ample room for a wrong resume to
    // show.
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
    // Deactivation ends the task for good: switching the object back on in the next line neither
    // resumes nor restarts it.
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
    // The handler receives an exception pointer, which has to be rethrown to read its message.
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
    // The lambda captures nothing and takes its data as parameters, which live in the coroutine's
    // own frame. A closure's captures would be gone once this statement ends, while the coroutine
    // is still suspended.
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
    // The job completes the operation at the start of the next frame and the waiting task resumes
    // within that same frame, with 7 as the result of its await.
    mainQueue().post([op] { op->complete(7); });
    frames(1);
    EXPECT_EQ(log.back(), "op 7");
}

TEST_F(Fixture, MainQueueRunsPostedWorkAtTheStartOfAFrame)
{
    int ran = 0;
    std::thread worker([] { mainQueue().post([] {}); });
    // Joined before the frame, so the job from the other thread is already in the queue alongside
    // the one posted here.
    worker.join();
    mainQueue().post([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    frames();
    EXPECT_EQ(ran, 1);
    frames(2); // once only, though the queue's buffer is reused
    EXPECT_EQ(ran, 1);
}

TEST(RuntimeProcess, NewProcessDropsWorkOfTheOldOne)
{
    ManualClock clock;
    int ran = 0;
    {
        // No frame runs in this scope, so the job is still pending when its runtime goes away. The
        // queue is reached through a free function and the second runtime uses it too, so the
        // frame below would run the old job if it were kept.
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
    // A two-second gap reaches game code as a third of a second, while the unscaled delta keeps
    // the full length.
    EXPECT_NEAR(rt.time().deltaTime, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(rt.time().unscaledDeltaTime, 2.0, 1e-12);

    struct Back : Component {
        int seen = 0;
        // Adds one for each update that sees the key as released, so a release lasting two frames
        // would give 2.
        void onUpdate() override { seen += runtime().input().getKeyUp(Key::Escape); }
    };
    auto& b = Object::create("b").addComponent<Back>();
    frames();
    rt.input().releaseKey(Key::Escape);
    frames(3);
    EXPECT_EQ(b.seen, 1);
}

namespace {

// Frame systems A, B and C, added in that order; B acts once, in its first step. The log
// holds the steps of two frames with "|" between them, "~X" where X's step is released and
// "threw" where a frame ended by an exception.
struct SystemWalk {
    Runtime& rt;
    std::vector<std::string>& log;
    std::map<std::string, Runtime::SystemId> ids;

    // Logs when the runtime lets go of a system: the step function holds the one lasting
    // reference, so this is destroyed together with it.
    struct Released {
        Released(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
        std::vector<std::string>& log;
        std::string name;
        ~Released() { log.push_back("~" + name); }
    };

    void add(const std::string& name, std::function<void(SystemWalk&)> act = {})
    {
        // Shared because a std::function may be copied: only the end of the last copy logs a
        // release, and all copies see the same flag below.
        auto released = std::make_shared<Released>(log, name);
        auto acted = std::make_shared<bool>(false);
        ids[name] = rt.addFrameSystem([this, name, act, released, acted] {
            log.push_back(name);
            // The flag is set before acting because the action may run a nested frame, which
            // enters this step again; setting it afterwards would recurse without end.
            if (act && !*acted) {
                *acted = true;
                act(*this);
            }
        });
    }
    // The id stays in the map after removal, so a case can remove the same system twice.
    void remove(const std::string& name) { rt.removeFrameSystem(ids.at(name)); }
};

struct SystemCase {
    const char* rule;
    std::function<void(SystemWalk&)> act;
    std::vector<std::string> log;
};

} // namespace

TEST(RuntimeFrameSystems, AddedOrRemovedDuringAFrameApplyByTheseRules)
{
    // Each expected log shows the frame in which B acts, then a plain one. With A removed by B,
    // the first reads A, B, C, ~A: the walk goes on and the release waits for its end. The second
    // is B, C.
    const SystemCase cases[] = {
        {"a removed system that has not run yet is skipped",
         [](SystemWalk& w) { w.remove("C"); },
         {"A", "B", "~C", "|", "A", "B"}},
        {"removing one that already ran leaves this frame as it was",
         [](SystemWalk& w) { w.remove("A"); },
         {"A", "B", "C", "~A", "|", "B", "C"}},
        {"a system removing itself finishes and is released after the walk",
         [](SystemWalk& w) { w.remove("B"); },
         {"A", "B", "C", "~B", "|", "A", "C"}},
        {"removing twice or an unknown id does nothing more",
         [](SystemWalk& w) {
             w.remove("C");
             w.remove("C");
             w.rt.removeFrameSystem(999);
         },
         {"A", "B", "~C", "|", "A", "B"}},
        {"an added system runs from the next frame, after the others",
         [](SystemWalk& w) { w.add("D"); },
         {"A", "B", "C", "|", "A", "B", "C", "D"}},
        {"one added and removed in the same frame never runs",
         [](SystemWalk& w) {
             w.add("D");
             // D has not joined the walk yet, so it is released at once: "~D" comes before C's
             // step.
             w.remove("D");
         },
         {"A", "B", "~D", "C", "|", "A", "B", "C"}},
        {"a step that throws still ends the walk",
         [](SystemWalk& w) {
             w.add("D");
             w.remove("A");
             // C is not reached in this frame, but A's removal and D's addition still take effect,
             // and "~A" is logged before the exception gets to the catch below.
             throw std::runtime_error("step");
         },
         {"A", "B", "~A", "threw", "|", "B", "C", "D"}},
        {"a frame run inside a step leaves additions to the outer frame's end",
         [](SystemWalk& w) {
             w.add("D");
             // The nested frame walks A, B and C, with B only logging this time; then the outer
             // walk goes on with its own C. D is in neither, since it joins when the outer frame
             // ends.
             w.rt.frame();
         },
         {"A", "B", "A", "B", "C", "C", "|", "A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<std::string> log; // outlives the runtime, whose systems log their release
        ManualClock caseClock;
        Runtime caseRt(caseClock);
        SystemWalk walk{caseRt, log};
        walk.add("A");
        walk.add("B", c.act);
        walk.add("C");
        // The second frame shows what the change in the first one left behind.
        for (int frame = 0; frame < 2; ++frame) {
            if (frame)
                log.push_back("|");
            caseClock.advance(1.0 / 60);
            try {
                caseRt.frame();
            } catch (const std::runtime_error&) {
                log.push_back("threw");
            }
        }
        // Compared while the runtime is still alive, so the releases of the systems it still holds
        // are not part of the log.
        EXPECT_EQ(log, c.log);
    }
}
