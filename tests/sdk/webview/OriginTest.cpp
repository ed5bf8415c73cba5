#include "sdk/webview/Origin.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sdk {
namespace {

TEST(Origin, PagesAreToldApartBySchemeHostAndPort)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"http://game.test/index.html?uid=1", "http://game.test", true},
        {"http://game.test:80/", "http://game.test/", true},
        {"https://game.test:443/a", "https://game.test/b", true},
        {"http://game.test:/", "http://game.test", true},
        {"HTTP://Game.TEST/x", "http://game.test/", true},
        {"http://user:secret@game.test/", "http://game.test/", true},
        {"http://127.0.0.1:8080?q=1", "http://127.0.0.1:8080/", true},
        {"http://127.0.0.1:8080#top", "http://127.0.0.1:8080/", true},
        {"http://[::1]:80/", "http://[::1]/", true},
        {"http://game.test:8080/", "http://game.test/", false},
        {"https://game.test/", "http://game.test/", false},
        {"https://game.test:80/", "http://game.test:80/", false},
        {"http://game.test.evil/", "http://game.test/", false},
        {"http://game.test@evil.test/", "http://game.test/", false},
        {"http://evil.test/?http://game.test/", "http://game.test/", false},
        {"http://evil.test/http://game.test/", "http://game.test/", false},
        {"http://127.0.0.1:8081/", "http://127.0.0.1:8080/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sameOrigin(c.a, c.b), c.same);
        EXPECT_EQ(sameOrigin(c.b, c.a), c.same);
    }
}

TEST(Origin, AddressesWithoutAnHttpOriginMatchNothing)
{
    for (const char* url : {"", "about:blank", "file:///tmp/index.html", "vantrel://close", "data:text/html,x",
                            "javascript:alert(1)", "http://", "http:///x", "http:game.test", "http://game.test:99999/",
                            "http://game.test:80x/", "http://[::1/", "http://a b/", "http://game%2Etest/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(originOf(url), std::nullopt);
        EXPECT_FALSE(sameOrigin(url, url));
    }
}

TEST(Origin, DefaultPortsAreFilledIn)
{
    EXPECT_EQ(originOf("http://Game.Test/x"), (Origin{"http", "game.test", 80}));
    EXPECT_EQ(originOf("https://game.test"), (Origin{"https", "game.test", 443}));
    EXPECT_EQ(originOf("https://game.test:8443/"), (Origin{"https", "game.test", 8443}));
}

TEST(Origin, WrittenOutItKeepsNoCredentialPathOrQuery)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"https://user:secret@WWW.Game.test:443/play?token=abc#x", "https://www.game.test"},
        {"http://127.0.0.1:8080/?uid=1", "http://127.0.0.1:8080"},
        {"http://[::1]:80/", "http://[::1]"},
        {"https://cdn.test:80/", "https://cdn.test:80"},
        {"about:blank", "null"},
        {"", "null"},
    };
    for (const auto& [url, text] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(originTextOf(url), text);
    }
}

TEST(UrlScheme, IsTheTextBeforeTheFirstColonWhenItFormsAScheme)
{
    EXPECT_EQ(urlScheme("vantrel://close"), "vantrel");
    EXPECT_EQ(urlScheme("VanTrel:close"), "VanTrel");
    EXPECT_EQ(urlScheme("com.orbenda.vantrel+x-1://a"), "com.orbenda.vantrel+x-1");
    EXPECT_EQ(urlScheme("://close"), "");
    EXPECT_EQ(urlScheme("1abc://x"), "");
    EXPECT_EQ(urlScheme("a b://x"), "");
    EXPECT_EQ(urlScheme("close"), "");
}

} // namespace
} // namespace sdk
