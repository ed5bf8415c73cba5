/*
 * Exercises the popup stack behind PopupManager. Showing a popup pushes it and hides the one
 * below; pressing a button runs its action, takes the popup off the stack and shows the next one
 * down. Popups hang from the scene's "Main Camera", so loading another scene destroys them while
 * their stack entries stay. The tests press buttons through click() or OnClickOK() and call
 * frame() where a scene load or the destruction of an object has to take effect.
 */
#include "app/common/popup/PopupManager.hpp"

#include "engine/ui/Button.hpp"
#include "engine/ui/Text.hpp"

#include <gtest/gtest.h>

using namespace engine;

namespace vantrel {
namespace {

struct PopupTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    PopupTest()
    {
        // PopupManager is reached through Instance() and outlives a test, so the reset comes first
        // to keep one test's popups out of the next.
        resetProcessState();
        registerPopupTemplates(rt.resources());
        for (const char* scene : {"SplashScene", "IntroScene"})
            rt.registerScene(scene, [](Runtime&) { Object::create("Main Camera"); });
        // Has no "Main Camera", unlike the two scenes above, so a popup finds no parent here.
        rt.registerScene("Bare", [](Runtime&) {});
        rt.loadSceneNow("IntroScene");
    }
    void frame()
    {
        clock.advance(1.0 / 60);
        rt.frame();
    }
    PopupManager& pm() { return PopupManager::Instance(); }
    // Lists the active popups from the bottom of the stack to the top. The null check matters
    // because an entry can outlive its popup when the scene is unloaded.
    std::vector<PopupCommon*> visible()
    {
        std::vector<PopupCommon*> shown;
        for (auto& info : pm().m_Popup)
            if (auto* p = info.get(); p && p->IsActive())
                shown.push_back(p);
        return shown;
    }
    static std::string desc(PopupCommon* p) { return p->txtDesc->text(); }
};

TEST_F(PopupTest, NewestPopupIsTheOnlyVisibleOneAndOkShowsThePreviousAgain)
{
    std::vector<std::string> ran;
    pm().ShowPopup_Common("first", "CONFIRM", [&] { ran.push_back("first"); });
    pm().ShowPopup_Common("second\nline", "OK", [&] { ran.push_back("second"); });
    ASSERT_EQ(visible().size(), 1u);
    EXPECT_EQ(desc(visible()[0]), "second\nline");
    EXPECT_EQ(visible()[0]->txtBtnOK->text(), "OK");

    EXPECT_TRUE(visible()[0]->btnOK->click());
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
    ASSERT_EQ(pm().m_Popup.size(), 1u);
    ASSERT_EQ(visible().size(), 1u);
    EXPECT_EQ(desc(visible()[0]), "first");
    // The stack shrinks at the press itself, but the pressed object leaves the camera's children
    // only once a frame has run.
    frame();
    EXPECT_EQ(rt.find("Main Camera")->children().size(), 1u) << "the pressed popup is destroyed";
}

TEST_F(PopupTest, ErrorPopupWithoutActionRestartsAtTheSplashUnlessThere)
{
    // A null action selects the error popup's default, which loads SplashScene; the new scene is
    // active after the next frame.
    pm().ShowPopup_Error("oops", "CONFIRM", nullptr);
    pm().topPopup()->OnClickOK();
    frame();
    EXPECT_EQ(rt.activeSceneName(), "SplashScene");

    pm().ShowPopup_Error("again", "CONFIRM", nullptr);
    pm().topPopup()->OnClickOK();
    frame();
    EXPECT_EQ(rt.activeSceneName(), "SplashScene");
    EXPECT_TRUE(pm().m_Popup.empty());
    EXPECT_NE(rt.find("Main Camera"), nullptr) << "no reload: the scene's camera is the same one";
}

TEST_F(PopupTest, CloseAllClosesEveryPopupWithoutRunningTheirActions)
{
    int actions = 0;
    int closes = 0;
    for (int i = 0; i < 3; ++i) {
        pm().ShowPopup_Common("p" + std::to_string(i), "OK", [&] { ++actions; });
        auto* top = pm().topPopup();
        // Wraps the callback already installed, so closing still does its own work besides being
        // counted. The copy is captured by value because this local ends with the loop pass, while
        // the callback runs later, in CloseAll.
        auto original = top->cbDestroy;
        top->cbDestroy = [&, original] {
            ++closes;
            original();
        };
    }
    pm().CloseAll();
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(pm().m_Popup.empty());
    EXPECT_TRUE(visible().empty());
}

TEST_F(PopupTest, PopupLostWithItsSceneDoesNotBlockLaterOnes)
{
    pm().ShowPopup_Common("left behind", "OK", nullptr);
    // Unloading the scene destroys its camera and the popup under it, which leaves a stack entry
    // without a popup.
    rt.loadScene("SplashScene");
    frame();
    EXPECT_EQ(pm().m_Popup.size(), 1u) << "the entry stays until CloseAll";
    bool ran = false;
    pm().ShowPopup_Common("fresh", "OK", [&] { ran = true; });
    ASSERT_EQ(visible().size(), 1u);
    visible()[0]->btnOK->click();
    EXPECT_TRUE(ran);
    // Closing the fresh popup uncovers the dead entry below it, which has to be passed over
    // without being shown.
    EXPECT_TRUE(visible().empty());
}

TEST_F(PopupTest, NothingIsShownWithoutAMainCamera)
{
    rt.loadScene("Bare");
    frame();
    // With no camera to attach to, nothing is pushed, and topPopup() answers null.
    pm().ShowPopup_Common("nowhere", "OK", nullptr);
    EXPECT_TRUE(pm().m_Popup.empty());
    EXPECT_EQ(pm().topPopup(), nullptr);
}

TEST_F(PopupTest, PopupOpenedByAnOkActionStaysVisible)
{
    // The action runs before the outer popup is removed, so the inner one lands above it on the
    // stack. Closing must then remove the outer popup itself and not whatever is on top, or the
    // inner one would vanish.
    pm().ShowPopup_Common("outer", "OK", [&] { pm().ShowPopup_Common("inner", "OK", nullptr); });
    pm().topPopup()->OnClickOK();
    ASSERT_EQ(visible().size(), 1u);
    EXPECT_EQ(desc(visible()[0]), "inner");
    EXPECT_EQ(pm().m_Popup.size(), 1u);
}

TEST_F(PopupTest, OkActionRunsWhileThePopupIsStillOnTheStack)
{
    pm().ShowPopup_Common("below", "OK", nullptr);
    std::vector<PopupCommon*> stackDuringAction;
    // A count the stack cannot reach here, so the check below also fails if the action never runs.
    std::size_t visibleDuringAction = 99;
    pm().ShowPopup_Common("pressed", "OK", [&] {
        for (auto& info : pm().m_Popup)
            stackDuringAction.push_back(info.get());
        visibleDuringAction = visible().size();
    });
    // Both pointers are taken before the press, since closing removes the pressed popup from the
    // stack. Afterwards the pressed one is only compared, not dereferenced.
    PopupCommon* pressed = pm().topPopup();
    PopupCommon* below = pm().m_Popup.front().get();
    pressed->OnClickOK();
    EXPECT_EQ(stackDuringAction, (std::vector<PopupCommon*>{below, pressed}));
    EXPECT_EQ(visibleDuringAction, 0u) << "the pressed popup is hidden and the one below not shown yet";
    ASSERT_EQ(visible().size(), 1u);
    EXPECT_EQ(visible()[0], below);
}

TEST_F(PopupTest, PermissionPopupRunsItsCancelAction)
{
    bool ok = false;
    bool cancel = false;
    pm().ShowPopup_Permission([&] { ok = true; }, [&] { cancel = true; });
    PopupCommon* p = pm().topPopup();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(desc(p), "Allow Vantrel to send you\nnotifications?");
    ASSERT_NE(p->btnCancel, nullptr);
    // Cancel also closes the popup: it runs its own action alone and leaves the stack empty.
    p->btnCancel->click();
    EXPECT_TRUE(cancel);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(pm().m_Popup.empty());
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

TEST_F(PopupTest, TheObserverHearsOfEachPopupOnceItIsReadyToRead)
{
    struct Seen {
        std::string text;
        COMMON_POPUP_TYPE type;
        bool shown;
    };
    std::vector<Seen> seen;
    // The observer is called within the ShowPopup call, as the checks below need no frame. By then
    // the text is set and the popup is active. An error popup reports the type COMMON.
    setPopupObserver([&](PopupCommon& popup, COMMON_POPUP_TYPE type) {
        seen.push_back({popup.txtDesc->text(), type, popup.IsActive()});
    });
    pm().ShowPopup_Error("oops", "CONFIRM", nullptr);
    pm().ShowPopup_Permission([] {}, [] {});
    // An empty function removes the observer, so the third popup leaves the count at 2. It also
    // keeps the lambda from being called after the local it refers to is gone.
    setPopupObserver({});
    pm().ShowPopup_Common("unseen", "OK", [] {});

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "oops");
    EXPECT_EQ(seen[0].type, COMMON_POPUP_TYPE::COMMON);
    EXPECT_EQ(seen[1].text, PopupManager::kPermissionText);
    EXPECT_EQ(seen[1].type, COMMON_POPUP_TYPE::PERMISSION);
    EXPECT_TRUE(seen[1].shown);
}

} // namespace
} // namespace vantrel
