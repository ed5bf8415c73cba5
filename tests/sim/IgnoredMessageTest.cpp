// Each message that reaches a web view and does nothing gives one "ignored" event saying why.

#include "tests/sim/SimFixture.hpp"

namespace {

using namespace simtest;

class IgnoredMessage : public SimFixture {};

struct Case {
    const char* url;
    const char* scheme;
    const char* path;
    const char* why; // nullptr: the message has an effect and gives no "ignored"
};

// On the game page, signed in as a guest.
TEST_F(IgnoredMessage, EachGivesItsReason)
{
    boot();
    reachGamePageAsGuest();
    // All rows run one after another in one booted app, so a row must leave the game page in place
    // for the next. The "Vantrel" row shows that a scheme is matched by case and reported as it
    // was written.
    const Case cases[] = {
        {"vantrel://no_such_command", "vantrel", "no_such_command", "unknown path"},
        {"applogin://no_such_command", "applogin", "no_such_command", "unknown path"},
        {"Vantrel://close", "Vantrel", "close", "unknown scheme"},
        {"vantrel://purchase?productid=coins_100", "vantrel", "purchase", "absent argument \"ticket\""},
        {"vantrel://popup_common?desc=&btn_ok=OK", "vantrel", "popup_common", "empty argument \"desc\""},
        {"vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=Rewarded", "vantrel", "ad_show_v2",
            "argument \"type\" is not an advert type"},
        {"vantrel://purchase_restore", "vantrel", "purchase_restore", "no App Store to restore from"},
        {"vantrel://start_game", "vantrel", "start_game", "accepted without effect"},
        {"logevent://log_growthy", "logevent", "log_growthy", "accepted without effect"},
        {"vantrel://setting?push=2", "vantrel", "setting", "argument \"push\" is neither \"0\" nor \"1\""},
        {"applogin://att_status", "applogin", "att_status", nullptr},
        {"vantrel://get_deeplink_value", "vantrel", "get_deeplink_value", nullptr},
    };
    for (const Case& c : cases) {
        // page() returns just the events its own command wrote, so an "ignored" from an earlier
        // row is not counted here.
        auto ignored = only(page(c.url), "ignored");
        if (!c.why) {
            EXPECT_TRUE(ignored.empty()) << c.url << ": " << json(ignored).dump();
            continue;
        }
        ASSERT_EQ(ignored.size(), 1u) << c.url;
        // The id is copied from the event itself, so its value is not checked, while comparing
        // whole objects makes an additional field a failure.
        EXPECT_EQ(ignored[0], (json{{"ev", "ignored"}, {"id", ignored[0]["id"]}, {"scheme", c.scheme},
                                   {"path", c.path}, {"why", c.why}}))
            << c.url;
    }
}

TEST_F(IgnoredMessage, AnUnconvertedValueIsNamedAndStillRecorded)
{
    boot();
    reachGamePageAsGuest();
    // "%7Bbroken" decodes to "{broken", which cannot be read as an object. The one message then
    // gives both the "ignored" event and the "nonfatal" record.
    auto out = page("logevent://log_firebase?key=k&params=%7Bbroken");
    ASSERT_EQ(only(out, "ignored").size(), 1u);
    EXPECT_EQ(only(out, "ignored")[0]["why"], "argument \"params\" is not a JSON object");
    EXPECT_EQ(only(out, "nonfatal").size(), 1u);
}

TEST_F(IgnoredMessage, APageOfAnotherOriginIsNamed)
{
    boot();
    reachGamePageAsGuest();
    run({{"do", "navigate"}, {"url", "https://elsewhere.example/phish"}});
    // On the game page this same message has an effect, so the reason given here comes from the
    // origin alone.
    auto out = page("applogin://att_status");
    ASSERT_EQ(only(out, "message_dropped").size(), 1u) << "the drop is reported as before";
    ASSERT_EQ(only(out, "ignored").size(), 1u);
    // Taking the id from "message_dropped" ties both events to the same message. The reason names
    // the origin without the "/phish" path.
    EXPECT_EQ(only(out, "ignored")[0],
              (json{{"ev", "ignored"}, {"id", only(out, "message_dropped")[0]["id"]}, {"scheme", "applogin"},
                    {"path", "att_status"}, {"why", "page of another origin https://elsewhere.example"}}));
}

TEST_F(IgnoredMessage, TheLoginPageTellsItsOwnPathsApart)
{
    boot();
    until("scene", {{"name", "IntroScene"}});
    // No login follows, so the messages below reach the login page and not the game page.
    until("page_finished", {{"status", 200}});
    // The scene takes what the login protocol has no command for.
    EXPECT_TRUE(only(page("applogin://policy_confirm"), "ignored").empty());
    auto ignored = only(page("applogin://no_such_command"), "ignored");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0]["why"], "unknown path");
}

} // namespace
