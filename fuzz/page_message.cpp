// Page navigations as the web view splits them into messages, and the origin check that decides
// whether a page may send them.
#include "FuzzSupport.hpp"

#include "sdk/webview/Origin.hpp"
#include "sdk/webview/WebViewMessage.hpp"

using namespace vantrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    std::string_view url = textOf(data, size);

    std::optional<sdk::WebViewMessage> message = sdk::parseWebViewMessage(url);
    // The form that reuses a message must give the same, whatever the message held before.
    sdk::WebViewMessage reused{"stale", "stale", {{"stale", "1"}}};
    bool parsed = sdk::parseWebViewMessage(url, reused);
    if (parsed != message.has_value() || (parsed && reused != *message))
        broken("both parsers agree");
    // Decoding repairs what escapes make of the bytes; a text without escapes is left as it came.
    if (message && isUtf8(std::string(url))) {
        if (!isUtf8(message->path))
            broken("the decoded path is UTF-8");
        for (const auto& [key, value] : message->args)
            if (!isUtf8(key) || !isUtf8(value))
                broken("decoded arguments are UTF-8");
    }
    if (url.find_first_of("%+") != std::string_view::npos && !isUtf8(sdk::decodeUrlComponent(url)))
        broken("a decoded component is UTF-8");

    if (std::optional<sdk::Origin> origin = sdk::originOf(url)) {
        std::string written = sdk::originText(*origin);
        std::optional<sdk::Origin> again = sdk::originOf(written);
        if (!again || *again != *origin)
            broken("an origin reads back from how it is written");
        if (!sdk::sameOrigin(url, written))
            broken("an address has the origin written of it");
        if (sdk::originTextOf(url) != written)
            broken("the origin text of an address is that of its origin");
    } else if (sdk::sameOrigin(url, url)) {
        broken("an address without an origin is trusted by no comparison");
    }
    (void)sdk::urlScheme(url);
    return 0;
}
