#include "gamehost/GameHost.hpp"
#include "gamehost/Pages.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace gamehost {
namespace {

std::string fetch(const GameHost& host, const std::string& target)
{
    httplib::Client client("127.0.0.1", host.port());
    client.set_url_encode(false);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    auto res = client.Get(target);
    if (!res || res->status != 200)
        return "";
    return res->body;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(Pages, QueryIsShownAsReceivedWithBase64ValuesDecodedAndEscaped)
{
    GameHost host;
    host.start();
    // "PGI+QW5uPC9iPg==" is <b>Ann</b>; "Pj4+" is >>>. The app sends Base64 unencoded, so "+" stays.
    std::string page = fetch(host, "/?&appid=4417&uid=u-1&name=PGI+QW5uPC9iPg==&picture=Pj4+&language=&audid=x%2By");
    ASSERT_FALSE(page.empty());
    for (const char* row : {"<tr><td>appid</td><td>4417</td><td></td></tr>", "<tr><td>uid</td><td>u-1</td><td></td></tr>",
                            "<tr><td>name</td><td>PGI+QW5uPC9iPg==</td><td>&lt;b&gt;Ann&lt;/b&gt;</td></tr>",
                            "<tr><td>picture</td><td>Pj4+</td><td>&gt;&gt;&gt;</td></tr>",
                            "<tr><td>language</td><td></td><td></td></tr>", "<tr><td>audid</td><td>x%2By</td><td></td></tr>"}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(contains(page, row));
    }
    EXPECT_FALSE(contains(page, "<b>Ann"));

    std::string login = fetch(host, "/AppLogin.html?store=a&countryCode=%3Cx%3E&language=<i>");
    EXPECT_TRUE(contains(login, "<tr><td>countryCode</td><td>%3Cx%3E</td><td></td></tr>"));
    EXPECT_TRUE(contains(login, "<tr><td>language</td><td>&lt;i&gt;</td><td></td></tr>"));
}

TEST(Pages, GamePageOffersWhatTheServedStaticDataSells)
{
    GameHost demo;
    demo.start();
    std::string page = fetch(demo, "/");
    EXPECT_TRUE(contains(page, R"("products":["coin_1","coin_2","coin_3"])"));
    EXPECT_TRUE(contains(page, R"({"id":"9c2b4d6f8a0e1357","name":"rewarded_main","type":"1"})"));
    EXPECT_TRUE(contains(page, R"({"id":"3f9a0c2e7b8d1456","name":"interstitial_main","type":"2"})"));
    // A product not on sale is shown as such.
    EXPECT_TRUE(contains(page, R"("offSale":["coin_legacy"])"));
    EXPECT_FALSE(contains(page, "legacy_interstitial"));

    GameHost custom({.staticJson = R"({"payment_market":{"data":[{"id":"gems_</script>","live":"ON"}]}})"});
    custom.start();
    std::string customPage = fetch(custom, "/");
    EXPECT_TRUE(contains(customPage, R"({"coins":{},"offSale":[],"products":["gems_<\/script>"],"units":[]})"));
}

TEST(Pages, ChoicesComeOnlyFromRowsTheAppKeeps)
{
    const std::string document = R"({
      "payment_market": {"data": [{"id": "a", "live": "ON", "coins": "500"}, {"id": "b", "live": "on", "coins": "7"}, {"id": "c"},
        {"live": "ON", "coins": "9"}]},
      "ads": {"data": [
        {"id": "101", "enabled": "1", "placement_id_aos": "u1", "name_key": "r", "type": "1"},
        {"id": "102", "enabled": "1", "placement_id_aos": "u2", "name_key": "i", "type": "3"},
        {"id": "100", "enabled": "1", "placement_id_aos": "u3", "name_key": "old", "type": "1"},
        {"id": "1x", "enabled": "1", "placement_id_aos": "u4", "name_key": "bad", "type": "1"},
        {"id": "103", "enabled": "0", "placement_id_aos": "u5", "name_key": "off", "type": "1"},
        {"id": "104", "enabled": "1", "placement_id_aos": "", "name_key": "none", "type": "1"}
      ]}})";
    PageChoices choices = pageChoices(document);
    EXPECT_EQ(choices.products, (std::vector<std::string>{"a"}));
    EXPECT_EQ(choices.offSale, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(choices.coins, (std::map<std::string, std::string>{{"a", "500"}, {"b", "7"}}));
    ASSERT_EQ(choices.units.size(), 2u);
    EXPECT_EQ(choices.units[0].id, "u1");
    EXPECT_EQ(choices.units[0].type, "1");
    EXPECT_EQ(choices.units[1].id, "u2");
    EXPECT_EQ(choices.units[1].type, "2");

    for (const char* broken : {"", "[]", "not json", R"({"ads":{"data":{}}})", R"({"ads":{"data":[1,"x"]}})"}) {
        SCOPED_TRACE(broken);
        PageChoices none = pageChoices(broken);
        EXPECT_TRUE(none.products.empty());
        EXPECT_TRUE(none.offSale.empty());
        EXPECT_TRUE(none.units.empty());
    }
}

} // namespace
} // namespace gamehost
