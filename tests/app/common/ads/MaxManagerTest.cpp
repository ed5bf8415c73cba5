/*
 * Checks the advert manager between the page and the SDK: load and show requests go in, SDK events
 * come back, and the page's callbacks receive texts. Loads start in two ways, from the page
 * through adLoad or adLoadV2 and from preload targets that Init takes from the static data. The
 * preload passes, the request deadlines and the back-off after failures all run on the manager's
 * own clock, preloadTimer, which moves with frames only when there are targets. Init must run
 * before events are expected, since it sets the SDK listeners.
 */
#include "AdsFixture.hpp"

#include "app/common/device/NativeUtil.hpp"
#include "app/common/remote/Util.hpp"

#include <regex>

namespace vantrel::testing {
namespace {

const std::string kUnit = "00aa11bb22cc33dd";
const std::string kUnitB = "44ee55ff66aa77bb";

std::string loadCall(const std::string& kind, const std::string& unit)
{
    // Matches the observer's line to the letter: nlohmann::json sorts object keys and dumps
    // without blanks, so kind stands before unit.
    return "ads.loadAd {\"kind\":\"" + kind + "\",\"unit\":\"" + unit + "\"}";
}

using MaxManagerTest = AdsFixture;

TEST_F(MaxManagerTest, PageLoadFillsAndShowReportsTheImpressionRecord)
{
    installAds({"US", "other"}, true);
    mm().Init();
    watch();
    mm().adLoadV2(kUnit, "1");
    EXPECT_TRUE(outcomes.empty());
    // 61 frames are just over one second, enough for the automatic sandbox to deliver the load.
    frames(61);
    EXPECT_EQ(outcomes, std::vector<std::string>{"loaded " + kUnit});
    // "Reward" is another way to write type "1". The same unit asked as type "2" is not loaded,
    // and the names are case-sensitive.
    EXPECT_TRUE(mm().isLoaded(kUnit, "Reward"));
    EXPECT_FALSE(mm().isLoaded(kUnit, "2"));
    EXPECT_FALSE(mm().isLoaded(kUnit, "reward"));

    outcomes.clear();
    mm().ShowRewardedAd(kUnit);
    EXPECT_TRUE(outcomes.empty());
    // The show is answered on the next frame and not inside the call, as the empty outcomes above
    // confirm.
    frames(1);
    ASSERT_EQ(outcomes.size(), 1u);
    std::string prefix = "shown " + kUnit + " ";
    ASSERT_EQ(outcomes[0].rfind(prefix, 0), 0u) << outcomes[0];
    // The creative's id carries a tag of its process.
    std::string impression = std::regex_replace(Util::Base64Decoding(outcomes[0].substr(prefix.size())),
                                                std::regex("sandbox-creative-[0-9a-f]{8}-"), "sandbox-creative-TAG-");
    // The record is compact JSON with its keys in a fixed order. A text the SDK did not give is
    // null, as Placement is here, and CountryCode is the country of the SDK configuration.
    EXPECT_EQ(impression,
        "{\"AdUnitIdentifier\":\"" + kUnit + "\",\"AdFormat\":\"REWARDED\",\"NetworkName\":\"Sandbox\","
        "\"NetworkPlacement\":\"sandbox-" + kUnit + "\",\"Placement\":null,\"CreativeIdentifier\":\"sandbox-creative-TAG-1\","
        "\"Revenue\":0.012,\"RevenuePrecision\":\"exact\",\"CountryCode\":\"US\"}");

    outcomes.clear();
    mm().ShowRewardedAd(kUnit);
    EXPECT_EQ(outcomes, std::vector<std::string>{"show_failed " + kUnit + " NoFill"}) << "at once, nothing is loaded";
    // 1.5 s pass without another load: this unit is not a preload target, so using up its advert
    // does not bring a new one.
    frames(90);
    EXPECT_EQ(countOf("ads.loadAd"), 1u);
}

TEST_F(MaxManagerTest, PageTypesAreReadAsThePagesNumbering)
{
    struct Case {
        std::string type;
        std::string kind; // "" when nothing is loaded
    };
    int n = 0;
    // Numbers are accepted as text, even with a sign, but the whole text must be numeric, so "1x"
    // loads nothing. "0", "3" and "-1" are numbers without a loadable type, and "reward" fails on
    // its case.
    for (const Case& c : {
             Case{"Reward", "rewarded"}, Case{"1", "rewarded"}, Case{"+1", "rewarded"},
             Case{"Interstitial", "interstitial"}, Case{"2", "interstitial"},
             Case{"reward", ""}, Case{"None", ""}, Case{"0", ""}, Case{"3", ""}, Case{"-1", ""},
             Case{"", ""}, Case{"1x", ""},
         }) {
        SCOPED_TRACE(c.type);
        calls.clear();
        // A new unit per case, ending in 10 to 21, so a load still open from an earlier case
        // cannot turn this one away.
        std::string unit = "ffffffffffff00" + std::to_string(10 + n++);
        mm().adLoadV2(unit, c.type);
        std::vector<std::string> expected;
        if (!c.kind.empty())
            expected.push_back(loadCall(c.kind, unit));
        EXPECT_EQ(callsOf("ads.loadAd"), expected);
    }
}

TEST_F(MaxManagerTest, AdLoadKnowsOnlyTheBuiltInUnits)
{
    watch();
    // adLoad gets no type and finds it by looking the unit up in the built-in lists. kUnit is in
    // neither, so it is neither loaded nor reported as a failure.
    mm().adLoad(MaxManager::_interstitialAdUnits[1]);
    mm().adLoad(MaxManager::_rewardedAdUnits[0]);
    mm().adLoad(kUnit);
    EXPECT_EQ(callsOf("ads.loadAd"), (std::vector<std::string>{loadCall("interstitial", MaxManager::_interstitialAdUnits[1]),
                                         loadCall("rewarded", MaxManager::_rewardedAdUnits[0])}));
    EXPECT_EQ(mm().adIDcheck(MaxManager::_interstitialAdUnits[2]), int32_t(ADTYPE::Interstitial));
    EXPECT_EQ(mm().adIDcheck(MaxManager::_rewardedAdUnits[0]), int32_t(ADTYPE::Reward));
    EXPECT_EQ(mm().adIDcheck(kUnit), int32_t(ADTYPE::None));
    EXPECT_EQ(mm().adIDcheck("3F9A0C2E7B8D1456"), int32_t(ADTYPE::None)) << "exact text";
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(MaxManagerTest, SecondLoadWhileLoadingAndLoadOfALoadedUnit)
{
    struct Case {
        std::string type;
        std::string busyText;
    };
    // The text for a second request depends on the format: an interstitial says the unit was
    // already requested, a rewarded advert gives the general failure.
    for (const Case& c : {Case{"2", "already requested!"}, Case{"1", "AdLoadFailed"}}) {
        SCOPED_TRACE(c.type);
        // Each type has its own unit, so the second case does not start with the advert loaded by
        // the first.
        std::string unit = c.type == "1" ? kUnit : kUnitB;
        mm().Init();
        watch();
        outcomes.clear();
        calls.clear();
        mm().adLoadV2(unit, c.type);
        EXPECT_TRUE(outcomes.empty());
        // The first load is still open, so the manager refuses this one itself, without asking the
        // SDK.
        mm().adLoadV2(unit, c.type);
        EXPECT_EQ(outcomes, std::vector<std::string>{"load_failed " + unit + " " + c.busyText});
        ASSERT_TRUE(ads->inject("loaded", {{"unit", unit}}));
        outcomes.clear();
        // Once the advert is there, another load reports success inside the call. The SDK has
        // still been asked only once.
        mm().adLoadV2(unit, c.type);
        EXPECT_EQ(outcomes, std::vector<std::string>{"loaded " + unit});
        EXPECT_EQ(countOf("ads.loadAd"), 1u);
    }
}

TEST_F(MaxManagerTest, WithoutPreloadTargetsTheClockStandsAndALoadStaysPending)
{
    mm().Init();
    watch();
    mm().adLoadV2(kUnit, "2");
    // 300 s is far beyond the 90 s after which a request is normally forgotten. Without targets
    // the clock stays at 0, so that deadline is never reached and the unit remains busy.
    frames(300, 1.0);
    EXPECT_EQ(mm().preloadTimer, 0.0f);
    mm().adLoadV2(kUnit, "2");
    EXPECT_EQ(outcomes, std::vector<std::string>{"load_failed " + kUnit + " already requested!"});
    EXPECT_EQ(countOf("ads.loadAd"), 1u);
}

TEST_F(MaxManagerTest, PreloadTargetsKeepTheStaticDataTheyViewAfterItIsReplaced)
{
    // As the load leaves them: the record's texts view the document the table keeps.
    auto document = std::make_shared<std::string>("lobby1111111111111111");
    // Watches the document without owning it, so expired() tells whether the last owner has let
    // go.
    std::weak_ptr<const void> watched = document;
    std::string_view text = *document;
    StaticData_AdsData r = row("101", "", "", "2");
    // Both fields view the one string: its first five characters are the name, the rest is the
    // unit.
    r.name_key = StaticText::view(text.substr(0, 5));
    r.placement_id_aos = StaticText::view(text.substr(5));
    addRow(r);
    // Hands over the test's own reference. The string itself does not move, so the views stay
    // valid for as long as some owner remains.
    Environment::m_StaticAdsData.keep(std::move(document));

    mm().Init();
    // Drops the table and its hold on the document; from here only the targets made by Init can
    // keep it alive.
    Environment::m_StaticAdsData = {};
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(mm().GetPreloadState(), "lobby,Ready");
}

TEST_F(MaxManagerTest, PreloadTargetsComeFromTheStaticDataInItsOrder)
{
    // Of the seven rows, three become targets. A row is passed over when it is not enabled, not
    // marked for preload, or has an empty or an absent unit.
    addRow(row("101", "lobby", "1111111111111111", "2"));
    addRow(row("102", "off", "2222222222222222", "2", "0"));
    addRow(row("103", "nopreload", "3333333333333333", "1", "1", "0"));
    addRow(row("104", "empty", "", "1"));
    StaticData_AdsData absent = row("105", "absent", "", "1");
    absent.placement_id_aos.reset();
    addRow(absent);
    addRow(row("106", "bonus", "6666666666666666", "1"));
    // A type that is not a number does not exclude the row; it is loaded as an interstitial, as
    // the calls below show.
    addRow(row("107", "other", "7777777777777777", "x"));

    mm().Init();
    ASSERT_EQ(mm().preload_targets.size(), 3u);
    // Init also fills placement_id from the platform's unit, but only in the rows it uses, so
    // "off" keeps no value.
    EXPECT_EQ(Environment::m_StaticAdsData.at("bonus").placement_id, "6666666666666666");
    EXPECT_EQ(Environment::m_StaticAdsData.at("off").placement_id, std::nullopt);
    // The state is one flat list of name and state in turn, in the order of the targets.
    EXPECT_EQ(mm().GetPreloadState(), "lobby,Ready,bonus,Ready,other,Ready");

    frames(1);
    EXPECT_TRUE(callsOf("ads.loadAd").empty()) << "not on the first frame";
    frames(1);
    EXPECT_EQ(callsOf("ads.loadAd"), (std::vector<std::string>{loadCall("interstitial", "1111111111111111"),
                                         loadCall("rewarded", "6666666666666666"),
                                         loadCall("interstitial", "7777777777777777")}));
    EXPECT_EQ(mm().GetPreloadState(), "lobby,Loading,bonus,Loading,other,Loading");
    // A second run would append the same rows again and give six targets.
    mm().Init();
    EXPECT_EQ(mm().preload_targets.size(), 3u) << "Init runs once";
}

TEST_F(MaxManagerTest, PreloadPassRunsOncePerSecondOfTheManagersClock)
{
    // The fake counts readiness queries, and a pass asks for its target's readiness, so a rise in
    // the count marks the frames on which a pass ran.
    FakeAdsSdk& fake = installFake();
    addRow(row("101", "a", kUnit, "2"));
    mm().Init();
    std::vector<int> passFrames;
    std::vector<float> clockAtPass;
    for (int frame = 1; frame <= 20; ++frame) {
        int before = fake.readyQueries;
        // A quarter second is exact in binary, so the clock values below can be compared for
        // equality.
        frames(1, 0.25);
        if (fake.readyQueries != before) {
            passFrames.push_back(frame);
            clockAtPass.push_back(mm().preloadTimer);
        }
    }
    // The clock stands on a pass's frame: a pass, then five frames that move it 0.25 s each.
    EXPECT_EQ(passFrames, (std::vector<int>{2, 8, 14, 20}));
    EXPECT_EQ(clockAtPass, (std::vector<float>{0.25f, 1.5f, 2.75f, 4.0f}));
    EXPECT_EQ(fake.loads, std::vector<std::string>{kUnit}) << "one load in progress is enough";
}

TEST_F(MaxManagerTest, FailuresBackOffAndASuccessResetsTheCount)
{
    addRow(row("101", "a", kUnit, "2"));
    mm().Init();
    watch();
    // By the number of failures in a row: 120 s after the first, then 240 s times one less than
    // the count, so the third gives 480 and the sixth 1200.
    const std::vector<float> backOff{120, 240, 480, 720, 960, 1200};
    for (std::size_t i = 0; i < backOff.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // Wait for the pass to ask again, then fail that load.
        std::size_t loadsBefore = countOf("ads.loadAd");
        // The guard ends the wait if no load comes. 5000 frames of 0.5 s are 2500 s; the clock
        // stands on about one frame in four, which still leaves some 1875 s, more than the longest
        // back-off.
        for (int guard = 0; countOf("ads.loadAd") == loadsBefore && guard < 5000; ++guard)
            frames(1, 0.5);
        ASSERT_EQ(countOf("ads.loadAd"), loadsBefore + 1);
        // Read before the failure is injected. No frame runs in between, so the back-off is
        // counted from exactly this value.
        float failedAt = mm().preloadTimer;
        if (i > 0) {
            EXPECT_GE(failedAt, mm().nextLoadTime.at(kUnit)) << "not before the back-off ended";
        }
        ASSERT_TRUE(ads->inject("load_failed", {{"unit", kUnit}, {"message", "No Fill"}}));
        EXPECT_EQ(mm().failedCount.at(kUnit), int32_t(i + 1));
        // Half-second steps are exact in a float at this size, so the difference can be compared
        // for equality.
        EXPECT_EQ(mm().nextLoadTime.at(kUnit) - failedAt, backOff[i]);
        // "Ready" means only that no load is open and no advert is there; a target that is backing
        // off reads the same.
        EXPECT_EQ(mm().GetPreloadState(), "a,Ready");
    }
    EXPECT_EQ(outcomes.size(), backOff.size());
    EXPECT_EQ(outcomes.back(), "load_failed " + kUnit + " No Fill");

    // A success after the failures: the count is 0 and the next failure backs off 120 s again.
    while (countOf("ads.loadAd") == backOff.size())
        frames(1, 0.5);
    // The loop above ended with the seventh load, asked for once the 1200 s were over. This event
    // answers it.
    ASSERT_TRUE(ads->inject("loaded", {{"unit", kUnit}}));
    EXPECT_EQ(mm().failedCount.at(kUnit), 0);
    mm().ShowInterstitial(kUnit);
    // Displaying the advert uses it up, which makes the target due for loading again.
    ASSERT_TRUE(ads->inject("displayed", {{"unit", kUnit}}));
    std::size_t loads = countOf("ads.loadAd");
    frames(4, 0.5); // one pass in any four frames of 0.5 s
    ASSERT_EQ(countOf("ads.loadAd"), loads + 1) << "reloaded by the next pass";
    ASSERT_TRUE(ads->inject("load_failed", {{"unit", kUnit}, {"message", "No Fill"}}));
    // Back to the first step of the back-off, as if the six earlier failures had not happened.
    EXPECT_EQ(mm().nextLoadTime.at(kUnit) - mm().preloadTimer, 120.0f);
}

TEST_F(MaxManagerTest, AnUnansweredLoadIsForgottenAfterNinetySecondsWithoutBackingOff)
{
    addRow(row("101", "a", kUnit, "1"));
    mm().Init();
    // The first pass runs on the second frame, with the clock at 0.5, so the deadline is 90.5.
    frames(2, 0.5);
    ASSERT_EQ(countOf("ads.loadAd"), 1u);
    float deadline = mm().requestAds.at(kUnit);
    EXPECT_EQ(deadline, mm().preloadTimer + 90.0f);
    // The deadline itself still counts as loading; the request is dropped only when the clock has
    // gone past it.
    while (mm().preloadTimer <= deadline) {
        EXPECT_EQ(mm().GetPreloadState(), "a,Loading");
        frames(1, 0.5);
    }
    EXPECT_EQ(countOf("ads.loadAd"), 1u);
    // Dropping the request does not load by itself. The next pass does, and four frames of 0.5 s
    // contain one.
    frames(4, 0.5);
    EXPECT_EQ(countOf("ads.loadAd"), 2u) << "the next pass asks again";
    // Silence is not counted as a failure: no entry is made, so no back-off delays the new
    // request.
    EXPECT_FALSE(mm().failedCount.contains(kUnit));
}

TEST_F(MaxManagerTest, PreloadStateAndReadinessOfTargets)
{
    addRow(row("101", "a", kUnit, "2"));
    addRow(row("102", "b", kUnitB, "1"));
    mm().Init();
    // A load asked for by the page shows up in the target's state in the same way as one from a
    // preload pass.
    mm().adLoadV2(kUnit, "2");
    ASSERT_TRUE(ads->inject("loaded", {{"unit", kUnit}}));
    EXPECT_EQ(mm().GetPreloadState(), "a,Loaded,b,Ready");
    // A loaded target answers with its type, 2 for interstitial and 1 for rewarded. A target
    // without an advert answers -1, and a unit that is no target answers 0 even when its advert is
    // loaded.
    EXPECT_EQ(mm().IsReady(kUnit), 2);
    EXPECT_EQ(mm().IsReady(kUnitB), -1);

    mm().adLoadV2(kUnitB, "1");
    EXPECT_EQ(mm().GetPreloadState(), "a,Loaded,b,Loading");
    ASSERT_TRUE(ads->inject("loaded", {{"unit", kUnitB}}));
    EXPECT_EQ(mm().IsReady(kUnitB), 1);

    mm().adLoadV2("99999999aaaaaaaa", "2");
    ASSERT_TRUE(ads->inject("loaded", {{"unit", "99999999aaaaaaaa"}}));
    EXPECT_TRUE(mm().isLoaded("99999999aaaaaaaa", "2"));
    EXPECT_EQ(mm().IsReady("99999999aaaaaaaa"), 0) << "not a preload target";
}

TEST_F(MaxManagerTest, SdkFailuresReachThePageByTheirTexts)
{
    mm().Init();
    watch();
    mm().adLoadV2(kUnit, "2");
    ASSERT_TRUE(ads->inject("load_failed", {{"unit", kUnit}, {"message", "Network unreachable (code 3)"}}));
    // A failed load must close its request, otherwise the unit would go on counting as busy.
    EXPECT_TRUE(mm().requestAds.empty());

    struct Case {
        int code;
        std::string name;
    };
    // Known codes reach the page by name; a code without a name, such as -77, is passed on as its
    // number.
    for (const Case& c : {Case{-23, "FullscreenAdAlreadyShowing"}, Case{-24, "FullscreenAdNotReady"},
             Case{-4205, "AdDisplayFailed"}, Case{-5602, "DontKeepActivitiesEnabled"}, Case{-1, "Unspecified"},
             Case{-77, "-77"}}) {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        ASSERT_TRUE(ads->inject("display_failed", {{"unit", kUnit}, {"code", c.code}}));
        EXPECT_EQ(outcomes, std::vector<std::string>{"show_failed " + kUnit + " " + c.name});
    }
    // Failed shows do not start a load; the one call is the page's own from the beginning.
    EXPECT_EQ(countOf("ads.loadAd"), 1u);
}

TEST_F(MaxManagerTest, ADisplayedAdvertWithoutARecordStillReportsItsShow)
{
    // The fake is used because the test needs to raise events with advert information of its own
    // choice, even none.
    FakeAdsSdk& fake = installFake();
    mm().Init();
    watch();
    sdk::AdInfo broken;
    broken.adUnitIdentifier = kUnit;
    broken.networkName = std::string("\xff\xfe", 2); // not UTF-8: the JSON cannot be written
    fake.listener(sdk::AdKind::Interstitial).onDisplayed(kUnit, &broken);
    fake.listener(sdk::AdKind::Rewarded).onDisplayed(kUnitB, nullptr);
    // The page still learns of the show when the record is missing or cannot be written: the text
    // ends in a blank and an empty record.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"shown " + kUnit + " ", "shown " + kUnitB + " "}));

    sdk::AdInfo sparse;
    sparse.revenue = 0.5;
    fake.config.countryCode = "";
    // Texts left unset become null and the revenue is kept as it is. The country is not part of
    // the advert's information but comes from the SDK configuration, so it is empty text here and
    // not null.
    fake.listener(sdk::AdKind::Interstitial).onDisplayed(kUnit, &sparse);
    EXPECT_EQ(Util::Base64Decoding(outcomes.back().substr(("shown " + kUnit + " ").size())),
        "{\"AdUnitIdentifier\":null,\"AdFormat\":null,\"NetworkName\":null,\"NetworkPlacement\":null,"
        "\"Placement\":null,\"CreativeIdentifier\":null,\"Revenue\":0.5,\"RevenuePrecision\":null,\"CountryCode\":\"\"}");
}

TEST_F(MaxManagerTest, NoEventIsHandledBeforeInitAndNoSdkMeansNoFill)
{
    watch();
    mm().adLoadV2(kUnit, "2");
    // The SDK accepts the event, but the manager has not set its listeners yet, so nothing arrives
    // at the page.
    ASSERT_TRUE(ads->inject("loaded", {{"unit", kUnit}}));
    EXPECT_TRUE(outcomes.empty()) << "no handler before Init";

    sdk::setAds(nullptr);
    mm().Init();
    mm().ShowInterstitial(kUnit);
    mm().adLoadV2(kUnitB, "1");
    EXPECT_FALSE(mm().isLoaded(kUnit, "2"));
    // One entry in all: without an SDK a show fails at once, while the load of the other unit
    // stays silent.
    EXPECT_EQ(outcomes, std::vector<std::string>{"show_failed " + kUnit + " NoFill"});
}

TEST_F(MaxManagerTest, NativeUtilReadsTheCountryOfTheSdkConfiguration)
{
    // Fetching the instance is enough for the country query to be in place; Init is not called.
    mm();
    ASSERT_TRUE(NativeUtil::maxConfigCountryCode);
    EXPECT_EQ(NativeUtil::maxConfigCountryCode(), "US");
    installAds({"BR", "other"}, false);
    EXPECT_EQ(NativeUtil::maxConfigCountryCode(), "BR") << "the SDK installed at the time of the query";
    sdk::setAds(nullptr);
    EXPECT_EQ(NativeUtil::maxConfigCountryCode(), "");
}

} // namespace
} // namespace vantrel::testing
