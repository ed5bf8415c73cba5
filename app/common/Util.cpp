/*
 * Fetches static data, a version record and other addresses over HTTP, and turns texts and
 * pictures from one encoding into another. Each fetch is a coroutine started on an owner
 * component; it waits for the response, then reports through callbacks or writes to the shared
 * Environment. Static data passes through applyStaticData, which fills Environment section by
 * section, picks the site address and hands the products to IAPManager. The text functions go by
 * way of code points, with Base64 as a layer of plain bytes around them, so decoding undoes Base64
 * first and the text encoding second.
 */
#include "app/common/Util.hpp"

#include "app/common/Environment.hpp"
#include "app/common/IAPManager.hpp"
#include "app/common/NumberText.hpp"
#include "app/common/StaticDataReader.hpp"

#include "engine/Task.hpp"
#include "engine/http/Http.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/text/Utf8.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace vantrel {

namespace {

using engine::appendUtf8;
constexpr char32_t kReplacement = engine::kReplacementCharacter;

// A request still running when its task stops (its owner died) is not needed any more.
struct CancelUnlessDone {
    std::shared_ptr<engine::HttpOperation> op;
    // Runs when the coroutine's locals are destroyed, whether the task ran to its end or was
    // dropped at its co_await. A finished request is left alone.
    ~CancelUnlessDone()
    {
        if (op && !op->isDone())
            op->cancel();
    }
};

// The callback gets true only when the response is good and all four sections were applied; false
// can still mean that earlier sections took effect. A task dropped while it waits makes no call.
engine::Task staticDataTask(std::function<void(bool)> callback)
{
    CancelUnlessDone request{engine::httpGet(Environment::staticDataFrontURL, {}, Environment::requestTimeout)};
    const engine::HttpResponse& response = co_await engine::awaitOp(request.op);
    bool ok = response.ok() && Util::applyStaticData(response.body);
    if (callback)
        callback(ok);
}

// Asks the site that vantrelURL names at that moment. A missing, empty or unchanged js_version
// ends the task without a write, so the stored version and the cache flag stay as they were.
engine::Task versionDataTask()
{
    try {
        Environment::m_JSVersion = engine::prefs().getString(Environment::KEY_JS_VERSION, "");
    } catch (const std::exception&) {
        co_return;
    }
    CancelUnlessDone request{engine::httpGet(Environment::vantrelURL + "/version.txt", {}, Environment::requestTimeout)};
    const engine::HttpResponse& response = co_await engine::awaitOp(request.op);
    if (!response.ok())
        co_return;
    // With false as the last argument, parse returns a discarded value instead of throwing. That
    // value is no object, so the next check drops it together with arrays, numbers and null.
    auto document = nlohmann::json::parse(response.body, nullptr, false);
    if (!document.is_object())
        co_return; // not a record, or null: nothing to compare
    auto member = document.find("js_version");
    if (member == document.end() || !member->is_string())
        co_return;
    std::string version = member->get<std::string>();
    if (version.empty() || version == Environment::m_JSVersion)
        co_return;
    try {
        Environment::m_JSVersion = version;
        engine::prefs().setString(Environment::KEY_JS_VERSION, version);
        engine::prefs().setInt(Environment::KEY_JS_CACHE_CLEAR, 1);
    } catch (const std::exception&) {
    }
}

// The parameters are taken by value because the coroutine frame then holds its own copies; a
// reference could dangle once the task is suspended and the caller has returned.
engine::Task requestTask(std::string url, std::function<void(const std::string&)> successCallback,
    std::function<void(const std::string&)> failCallback)
{
    CancelUnlessDone request{engine::httpGet(url, {}, Environment::requestTimeout)};
    const engine::HttpResponse& response = co_await engine::awaitOp(request.op);
    if (!response.ok()) {
        if (failCallback)
            failCallback(response.error);
        co_return;
    }
    if (!successCallback)
        co_return;
    // A successCallback that throws is reported through failCallback, which can therefore run
    // after part of the success work was done. The message is copied because what() points into
    // the exception, and the call is made after the handler has ended.
    std::string failure;
    try {
        successCallback(response.body);
        co_return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (failCallback)
        failCallback(failure);
}

// Empty parts are kept, so the result has one part more than the text has dots: "1.2." gives "1",
// "2" and "", and an empty text gives one empty part.
std::vector<std::string> splitAtDots(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// --- Text encodings ----------------------------------------------------------------------


// Code points of UTF-8 bytes; a byte that starts no valid sequence gives U+FFFD.
template<typename F>
void forEachCodePoint(std::string_view bytes, F&& emit)
{
    for (std::size_t i = 0; i < bytes.size();) {
        engine::Utf8Char c = engine::readUtf8(bytes, i, engine::Utf8Repair::EachByte);
        emit(c.codePoint);
        i += c.length;
    }
}

// Splits the unit by arithmetic, so the result does not depend on the byte order of the machine:
// 0x20AC is written as AC 20, or as 20 AC when bigEndian is set.
void appendUtf16Unit(std::string& out, char16_t unit, bool bigEndian)
{
    char lo = static_cast<char>(unit & 0xFF);
    char hi = static_cast<char>(unit >> 8);
    if (bigEndian) {
        out += hi;
        out += lo;
    } else {
        out += lo;
        out += hi;
    }
}

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
template<typename Next>
std::string utf16ToUtf8(std::size_t count, Next&& unitAt)
{
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t unit = unitAt(i);
        // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the extra ++i skips the low half. A high one
        // followed by anything else is replaced alone, and the next unit is read afresh.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

// --- Base64 ------------------------------------------------------------------------------

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes form a 24-bit number that is cut into four 6-bit indexes: "Man" is 0x4D616E,
// giving 19, 22, 5, 46, or "TWFu". The output has no line breaks.
std::string encodeBase64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // Written as i + 2 < size because size - 2 would wrap round for texts shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint32_t(byte(i)) << 16) | (uint32_t(byte(i + 1)) << 8) | byte(i + 2);
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += kBase64Alphabet[(v >> 6) & 0x3F];
        out += kBase64Alphabet[v & 0x3F];
    }
    // One or two bytes left over are shifted to the top of the 24 bits, with zeros below, and "="
    // fills the group up to four characters: "M" gives "TQ==" and "Ma" gives "TWE=".
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t v = uint32_t(byte(i)) << 16;
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(byte(i)) << 16) | (uint32_t(byte(i + 1)) << 8);
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += kBase64Alphabet[(v >> 6) & 0x3F];
        out += '=';
    }
    return out;
}

// The value is the character's index in kBase64Alphabet, so the two must stay in step. "=" gives
// -1 like any foreign character; decodeBase64 deals with valid padding before it asks here.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string decodeBase64(std::string_view text)
{
    // White space goes first, so that the length check and the search for padding see only symbols
    // and wrapped lines are accepted.
    std::string symbols;
    symbols.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            symbols += c;
    if (symbols.size() % 4 != 0)
        throw std::invalid_argument("Base64 text has a length that is not a multiple of 4");
    std::size_t padding = 0;
    if (!symbols.empty() && symbols.back() == '=')
        padding = symbols.size() >= 2 && symbols[symbols.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(symbols.size() / 4 * 3);
    for (std::size_t i = 0; i < symbols.size(); i += 4) {
        bool last = i + 4 == symbols.size();
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = symbols[i + k];
            int value = 0;
            // "=" stands for zero bits only in the last padding places of the last group. Anywhere
            // else, as in "T=Fu" or "====", it reaches base64Value and throws.
            if (c == '=' && last && k >= 4 - padding) {
                value = 0;
            } else {
                value = base64Value(c);
                if (value < 0)
                    throw std::invalid_argument("Base64 text holds a character outside its alphabet");
            }
            v = (v << 6) | uint32_t(value);
        }
        // The last group gives 3 - padding bytes: "TQ==" has padding 2 and yields just 0x4D. Bits
        // left over in a padded group are ignored, not checked.
        out += static_cast<char>((v >> 16) & 0xFF);
        if (!last || padding < 2)
            out += static_cast<char>((v >> 8) & 0xFF);
        if (!last || padding < 1)
            out += static_cast<char>(v & 0xFF);
    }
    return out;
}

} // namespace

// --- Network operations ------------------------------------------------------------------

engine::TaskId Util::GetStaticData(engine::Component& owner, std::function<void(bool)> callback)
{
    // The task belongs to owner, so the request is cancelled if the task is stopped before the
    // response arrives.
    return owner.startTask(staticDataTask(std::move(callback)));
}

engine::TaskId Util::GetVersionData(engine::Component& owner)
{
    return owner.startTask(versionDataTask());
}

engine::TaskId Util::GetRequestAPI(engine::Component& owner, const std::string& request_url_cmd,
    std::function<void(const std::string&)> successCallback, std::function<void(const std::string&)> failCallback)
{
    return owner.startTask(requestTask(request_url_cmd, std::move(successCallback), std::move(failCallback)));
}

// --- Static data -------------------------------------------------------------------------

bool Util::applyStaticData(std::string_view responseText)
{
    // Sections are applied in a fixed order, and one that fails ends the load without undoing
    // those before it. A missing payment_market, for example, leaves the new system values and
    // addresses in force while the old products and adverts stay. A document refused as a whole
    // changes nothing.
    std::optional<StaticDataDocument> document = StaticDataReader::read(responseText, Environment::launch_title);
    if (!document)
        return false;
    try {
        // Systems: key -> value, in row order. A rule broken by a row leaves the rows before it.
        if (!document->systems.readable)
            return false;
        // The table is moved in before failed is looked at, which is what lets the rows ahead of a
        // broken one count although the load returns false. The product and advert tables follow
        // the same order.
        Environment::m_StaticSystemData = std::move(document->systems.map);
        if (document->systems.failed)
            return false;
        // A review version with a part that is not a number can throw here; the catch below turns
        // that into false, before the products are replaced.
        SetUpEnvironmentFromStatic();

        // Products on sale, keyed by id, then handed to the purchase service.
        if (!document->payment_market.readable)
            return false;
        Environment::m_StaticPaymentMarketData = std::move(document->payment_market.map);
        if (document->payment_market.failed)
            return false;
        IAPManager::Instance().InitArdoIAP(StaticPaymentData());

        // The notification that opened the app becomes the game page's internal link.
        if (!document->local_push.readable)
            return false;
        // The title is used up by the first load that gets this far, found or not, so a later load
        // does not open the link again. A load that failed earlier leaves it for the next try.
        std::string title = std::exchange(Environment::launch_title, std::string());
        if (!title.empty() && document->local_push.titleFound) {
            Environment::internalLink.type = "localpush";
            Environment::internalLink.link = title;
        }

        // Advert placements above id 100, keyed by name_key.
        if (!document->ads.readable)
            return false;
        Environment::m_StaticAdsData = std::move(document->ads.map);
        if (document->ads.failed)
            return false;

        SetUpEnvironmentFromStatic();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Lists the products in the table's own order. The key is not passed on, since each product
// carries its id.
PaymentData Util::StaticPaymentData()
{
    PaymentData payment;
    payment.data.reserve(Environment::m_StaticPaymentMarketData.size());
    for (const auto& [id, product] : Environment::m_StaticPaymentMarketData)
        payment.data.push_back(product);
    return payment;
}

void Util::SetUpEnvironmentFromStatic()
{
    const auto& systems = Environment::m_StaticSystemData;
    if (auto live = systems.find("native_app_url_live"); live != systems.end())
        Environment::baseURL = live->second;
    // Starting from the live address means that the returns below which choose nothing else leave
    // the app on the live site. A key absent from the systems keeps the address set before.
    Environment::vantrelURL = Environment::baseURL;
    auto reviewVersion = systems.find("native_aos_review_version");
    std::string review = reviewVersion == systems.end() ? std::string() : reviewVersion->second;
    if (auto url = systems.find("native_app_url_review"); url != systems.end())
        Environment::baseURL_REVIEW = url->second;

    // The launcher's choice counts only while no review version is given; otherwise the version
    // comparison alone decides.
    if (review.empty()) {
        if (Environment::review_set_by_launcher)
            Environment::vantrelURL = Environment::baseURL_REVIEW;
        return;
    }
    std::vector<std::string> app = splitAtDots(Environment::getVersion());
    std::vector<std::string> underReview = splitAtDots(review);
    if (app.size() < 4 || underReview.size() < 4)
        return; // the live site stays

    // The same version as the one under review, or a newer one, talks to the review site.
    for (std::size_t i = 0; i < 4; ++i) {
        int32_t ours = 0;
        int32_t theirs = 0;
        if (!parseInt32(app[i], ours) || !parseInt32(underReview[i], theirs))
            throw std::invalid_argument("the review version has a part that is not a whole number");
        if (ours > theirs)
            break;
        if (ours < theirs)
            return;
    }
    Environment::vantrelURL = Environment::baseURL_REVIEW;
}

// --- Text and image utilities ------------------------------------------------------------

std::string Util::encodeText(std::string_view text, TextEncoding encoding)
{
    std::string out;
    switch (encoding) {
    case TextEncoding::UTF8:
        forEachCodePoint(text, [&](char32_t cp) { appendUtf8(out, cp); });
        break;
    case TextEncoding::Unicode:
    case TextEncoding::BigEndianUnicode: {
        bool bigEndian = encoding == TextEncoding::BigEndianUnicode;
        forEachCodePoint(text, [&](char32_t cp) {
            // Code points from 0x10000 up need two units: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits give D83D and whose lower ten bits give DE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                appendUtf16Unit(out, char16_t(0xD800 + (cp >> 10)), bigEndian);
                appendUtf16Unit(out, char16_t(0xDC00 + (cp & 0x3FF)), bigEndian);
            } else {
                appendUtf16Unit(out, char16_t(cp), bigEndian);
            }
        });
        break;
    }
    case TextEncoding::ASCII:
        forEachCodePoint(text, [&](char32_t cp) { out += cp < 0x80 ? static_cast<char>(cp) : '?'; });
        break;
    case TextEncoding::Latin1:
        forEachCodePoint(text, [&](char32_t cp) { out += cp < 0x100 ? static_cast<char>(cp) : '?'; });
        break;
    }
    return out;
}

// The result is UTF-8 for each encoding. A byte order mark is not removed; in UTF-16 input it
// comes out as the character U+FEFF.
std::string Util::decodeText(std::string_view bytes, TextEncoding encoding)
{
    std::string out;
    switch (encoding) {
    case TextEncoding::UTF8:
        forEachCodePoint(bytes, [&](char32_t cp) { appendUtf8(out, cp); });
        return out;
    case TextEncoding::Unicode:
    case TextEncoding::BigEndianUnicode: {
        bool bigEndian = encoding == TextEncoding::BigEndianUnicode;
        auto unitAt = [&](std::size_t i) {
            // The cast to unsigned char comes first because a negative char would spread its sign
            // bit over the other half of the unit.
            auto b0 = static_cast<unsigned char>(bytes[2 * i]);
            auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
            return bigEndian ? char32_t((b0 << 8) | b1) : char32_t((b1 << 8) | b0);
        };
        out = utf16ToUtf8(bytes.size() / 2, unitAt);
        if (bytes.size() % 2 != 0)
            appendUtf8(out, kReplacement); // a half code unit at the end
        return out;
    }
    case TextEncoding::ASCII:
        for (char c : bytes)
            out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        return out;
    // A Latin-1 byte is its own code point: E9 becomes U+00E9, written as C3 A9.
    case TextEncoding::Latin1:
        for (char c : bytes)
            appendUtf8(out, static_cast<unsigned char>(c));
        return out;
    }
    return out;
}

std::string Util::Base64Encoding(std::string_view EncodingText, std::optional<TextEncoding> oEncoding)
{
    TextEncoding encoding = oEncoding.value_or(TextEncoding::UTF8);
    // This path encodes the bytes as they are, even those that are not valid UTF-8. Base64Decoding
    // replaces such bytes with U+FFFD, so they do not survive the round trip.
    if (encoding == TextEncoding::UTF8)
        return encodeBase64(EncodingText); // the app's texts are UTF-8 already
    return encodeBase64(encodeText(EncodingText, encoding));
}

std::string Util::Base64Decoding(std::string_view DecodingText, std::optional<TextEncoding> oEncoding)
{
    return decodeText(decodeBase64(DecodingText), oEncoding.value_or(TextEncoding::UTF8));
}

std::string Util::Utf16ToUtf8(std::u16string_view utf16String)
{
    return utf16ToUtf8(utf16String.size(), [&](std::size_t i) { return char32_t(utf16String[i]); });
}

std::shared_ptr<engine::Sprite> Util::SpriteFromBase64(const std::string& base64String)
{
    // What stands before the first comma is skipped unread; the picture's format is found from its
    // bytes, not from the declared type.
    std::size_t comma = base64String.find(',');
    if (comma == std::string::npos)
        throw std::invalid_argument("a data address needs a \",\" before its Base64 part");
    std::string bytes = decodeBase64(std::string_view(base64String).substr(comma + 1));
    // stb_image takes the length as an int, so a larger size could not be passed on intact.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::invalid_argument("picture too large");
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 asks for RGBA whatever the picture holds, so each pixel takes four bytes;
    // channels receives the count in the source and plays no part in the size.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
        static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!pixels)
        throw std::invalid_argument(std::string("not a PNG or JPEG picture: ") + stbi_failure_reason());
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = "SpriteFromBase64";
    sprite->width = width;
    sprite->height = height;
    // The sizes are widened before they are multiplied, so the product is not worked out in int.
    // The sprite takes a copy, since the buffer belongs to stb_image and is freed next.
    sprite->rgba.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(pixels);
    return sprite;
}

} // namespace vantrel
