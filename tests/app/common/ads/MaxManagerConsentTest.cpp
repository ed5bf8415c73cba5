/*
 * Checks the consent gate in front of adverts: checkCMP answers at once unless the advert SDK
 * reports GDPR with no consent set, and otherwise runs the consent platform's update and form
 * steps before it answers true or false. Platform calls, analytics events, the consent record and
 * the answers all go to one log, so a test can compare their full order. Most tests inject the
 * update and then the form result by hand, which lets them stop between the steps; the last one
 * follows the answer into ShowRewardedAd.
 */
#include "AdsFixture.hpp"

#include "engine/ui/Button.hpp"
#include "engine/ui/Text.hpp"

namespace vantrel::testing {
namespace {

const std::string kUnit = "0a1b2c3d4e5f6a7b";
const std::string kFailedText = "Initialize Failed.\nPlease re-launch the app.\n\n";

// The gate's effects in one sequence: the platform's calls, analytics events, the consent
// record on the advert SDK and the completions.
struct ConsentGateTest : AdsFixture {
    std::vector<std::string> log;

    ConsentGateTest()
    {
        // Replaces the observer the base constructor has just set, so it must go on filling calls
        // itself; countOf and callsOf read from there.
        sdk::setCallObserver([this](const std::string& s, const std::string& c, const nlohmann::json& args) {
            calls.push_back(s + "." + c + " " + args.dump());
            if (s == "consent")
                log.push_back(c);
            else if (s == "firebase" && c == "logEvent")
                log.push_back("event " + args["name"].get<std::string>() + " " + args["parameters"].dump());
            else if (s == "ads" && c == "setHasUserConsent")
                log.push_back(c + " " + args.dump());
        });
    }

    MaxManager::CMPCallback answer(const std::string& who)
    {
        // who is captured by value, because the answer may come long after the argument is gone.
        return [this, who](bool complete) { log.push_back(who + (complete ? " true" : " false")); };
    }

    PopupCommon* popup() { return PopupManager::Instance().topPopup(); }
};

TEST_F(ConsentGateTest, AnswersAtOnceOutsideGdprOrOnceConsentIsSet)
{
    struct Case {
        std::string geography;
        bool consentSet;
    };
    // The combination left out, GDPR without consent, is the one that makes the gate ask the
    // platform; the other tests cover it.
    for (const Case& c : {Case{"other", false}, Case{"other", true}, Case{"gdpr", true}}) {
        SCOPED_TRACE(c.geography + (c.consentSet ? " set" : ""));
        // A new sandbox for each case, so consent set for one does not reach the next.
        installAds({"DE", c.geography}, false);
        if (c.consentSet)
            ads->setHasUserConsent(false); // any value counts
        // Cleared after the consent call, which the observer logs as well.
        log.clear();
        mm().checkCMP(answer("gate"));
        EXPECT_EQ(log, std::vector<std::string>{"gate true"}) << "before checkCMP returns, without the platform";
    }
}

TEST_F(ConsentGateTest, RequiredConsentObtainedByTheFormThenLaterGatesAnswerAtOnce)
{
    installAds({"DE", "gdpr"}, false);
    installConsent({"gdpr"}, true);
    mm().checkCMP(answer("gate"));
    // One second of frames, in which the automatic sandbox answers both the update and the form.
    frames(60);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "requestConsentInfoUpdate",
                       "event app_cmp_required [[\"udid\",\"udid-42\"]]",
                       "loadAndShowConsentFormIfRequired",
                       "event app_cmp_obtained [[\"udid\",\"udid-42\"]]",
                       "setHasUserConsent {\"consent\":true}",
                       "gate true",
                   }));
    EXPECT_EQ(consent->formsShown(), 1);

    log.clear();
    // No frame follows, so the answer has to come inside checkCMP. The consent recorded by the
    // first pass is what shortens the path.
    mm().checkCMP(answer("next"));
    EXPECT_EQ(log, std::vector<std::string>{"next true"});
}

TEST_F(ConsentGateTest, NotRequiredInsideGdprLetsTheAdvertThroughAndRecordsNothing)
{
    installAds({"DE", "gdpr"}, false);
    // The two SDKs disagree on purpose: the advert SDK's geography decides whether the platform is
    // asked, the platform's status whether consent is required.
    installConsent({"other"}, true);
    mm().checkCMP(answer("gate"));
    frames(5);
    EXPECT_EQ(log, (std::vector<std::string>{"requestConsentInfoUpdate", "loadAndShowConsentFormIfRequired", "gate true"}));
    EXPECT_TRUE(firebase->events().empty());

    log.clear();
    mm().checkCMP(answer("again"));
    frames(5);
    EXPECT_EQ(log, (std::vector<std::string>{"requestConsentInfoUpdate", "loadAndShowConsentFormIfRequired", "again true"}))
        << "nothing recorded, so the platform is asked again";
}

TEST_F(ConsentGateTest, FailuresBlockTheAdvertOnlyWhereConsentIsRequired)
{
    struct Case {
        std::string failing; // "update" or "form"
        bool required;
    };
    for (const Case& c : {Case{"update", true}, Case{"update", false}, Case{"form", true}, Case{"form", false}}) {
        SCOPED_TRACE(c.failing + (c.required ? " required" : " not required"));
        // Gives each case a new runtime and manager state, so the popup and the quit request of an
        // earlier case cannot affect the checks below.
        startProcess();
        installAds({"DE", "gdpr"}, false);
        installConsent({c.required ? "gdpr" : "other"}, false);
        // Here the update itself fails, so the status is put in place first; the gate needs it
        // when the error arrives to tell required from not required.
        if (c.failing == "update")
            consent->inject("status", {{"value", c.required ? "required" : "not_required"}});
        log.clear();

        mm().checkCMP(answer("gate"));
        if (c.failing == "form") {
            // A form can fail only after an update that succeeded, which a null error stands for.
            ASSERT_TRUE(consent->inject("update", {{"error", nullptr}}));
        }
        ASSERT_TRUE(consent->inject(c.failing, {{"error", "offline"}}));

        // Builds the log in the order of the flow. A failed update with consent required gives
        // request, required event, "gate false"; a failed form without it gives request, form,
        // "gate true".
        std::vector<std::string> expected{"requestConsentInfoUpdate"};
        if (c.required)
            expected.push_back("event app_cmp_required [[\"udid\",\"udid-42\"]]");
        if (c.failing == "form")
            expected.push_back("loadAndShowConsentFormIfRequired");
        expected.push_back(c.required ? "gate false" : "gate true");
        EXPECT_EQ(log, expected);

        if (c.required) {
            ASSERT_NE(popup(), nullptr);
            EXPECT_EQ(popup()->txtDesc->text(), kFailedText);
            EXPECT_EQ(popup()->txtBtnOK->text(), "CONFIRM");
            // The popup alone does not end the app; the quit is requested by the click on its
            // button.
            EXPECT_FALSE(rt().app().quitRequested());
            popup()->btnOK->click();
            EXPECT_TRUE(rt().app().quitRequested());
        } else {
            EXPECT_EQ(popup(), nullptr);
        }
    }
}

TEST_F(ConsentGateTest, OverlappingQuestionsAreEachAnsweredOnce)
{
    struct Case {
        std::string formError; // "" when the form succeeds
        bool expected;
    };
    for (const Case& c : {Case{"", true}, Case{"no form", false}}) {
        SCOPED_TRACE(c.formError);
        startProcess();
        installAds({"DE", "gdpr"}, false);
        installConsent({"gdpr"}, false);
        log.clear();

        // Two callers join before the update and a third between update and form, so both waiting
        // phases are covered.
        mm().checkCMP(answer("first"));
        mm().checkCMP(answer("second"));
        ASSERT_TRUE(consent->inject("update", {{"error", nullptr}}));
        mm().checkCMP(answer("third")); // still the same open question
        nlohmann::json error = c.formError.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.formError);
        ASSERT_TRUE(consent->inject("form", {{"error", error}}));
        // inject returns false when nothing waits for the event, so no second update request is
        // open.
        EXPECT_FALSE(consent->inject("update", {})) << "the platform was asked once";

        std::vector<std::string> answers;
        for (const std::string& line : log)
            if (line.rfind("first", 0) == 0 || line.rfind("second", 0) == 0 || line.rfind("third", 0) == 0)
                answers.push_back(line);
        std::string v = c.expected ? " true" : " false";
        // The callers are answered in the order they asked, all with the same value.
        EXPECT_EQ(answers, (std::vector<std::string>{"first" + v, "second" + v, "third" + v}));
        EXPECT_EQ(std::count(log.begin(), log.end(), "requestConsentInfoUpdate"), 1);
        // The waiting callbacks must be gone after the answer, or the next question would answer
        // these callers a second time.
        EXPECT_TRUE(mm().cmpCallback.empty());
        if (!c.expected) {
            EXPECT_EQ(PopupManager::Instance().m_Popup.size(), 1u) << "one popup for the one question";
            // A question after the end is a new one.
            mm().checkCMP(answer("fourth"));
            // The log was not cleared, so the count is the first request plus the new one.
            EXPECT_EQ(std::count(log.begin(), log.end(), "requestConsentInfoUpdate"), 2);
        }
    }
}

TEST_F(ConsentGateTest, ShowWaitsForTheGateAndFailsWithNoFillWhenItSaysNo)
{
    installAds({"DE", "gdpr"}, false);
    installConsent({"gdpr"}, false);
    // Init sets the listeners; without it the loaded and displayed events below would reach
    // nobody.
    mm().Init();
    watch();
    mm().adLoadV2(kUnit, "1");
    ASSERT_TRUE(ads->inject("loaded", {{"unit", kUnit}}));
    outcomes.clear();

    mm().ShowRewardedAd(kUnit);
    // With consent required, the failed update closes the gate, and the waiting show ends as
    // NoFill without reaching the SDK.
    consent->inject("status", {{"value", "required"}});
    ASSERT_TRUE(consent->inject("update", {{"error", "offline"}}));
    EXPECT_EQ(outcomes, std::vector<std::string>{"show_failed " + kUnit + " NoFill"});
    EXPECT_EQ(countOf("ads.showAd"), 0u);
    EXPECT_TRUE(mm().isLoaded(kUnit, "1")) << "the advert stays for a later show";

    outcomes.clear();
    // The failed question is over, so this show opens a new one. It needs no new load, because the
    // refused show did not use up the advert.
    mm().ShowRewardedAd(kUnit);
    ASSERT_TRUE(consent->inject("update", {{"error", nullptr}}));
    EXPECT_EQ(countOf("ads.showAd"), 0u) << "not before the flow ends";
    ASSERT_TRUE(consent->inject("form", {{"error", nullptr}}));
    EXPECT_EQ(countOf("ads.showAd"), 1u);
    ASSERT_TRUE(ads->inject("displayed", {{"unit", kUnit}}));
    ASSERT_EQ(outcomes.size(), 1u);
    // "ey" is how Base64 text begins when the content starts with a brace and a quote, so this
    // shows that a JSON record follows the unit.
    EXPECT_EQ(outcomes[0].rfind("shown " + kUnit + " ey", 0), 0u) << outcomes[0];
}

} // namespace
} // namespace vantrel::testing
