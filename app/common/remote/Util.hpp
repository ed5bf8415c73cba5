#pragma once

#include "app/common/data/Codecs.hpp"
#include "app/common/data/StaticDataRecords.hpp"

#include "engine/Component.hpp"
#include "engine/ui/Sprite.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Static helpers: the remote static data, the script-version check, a general GET, and small
// text and image utilities. The work is done in NetworkTasks, StaticDataSetup and Codecs.
//
// The three network operations are frame tasks. Each is started on the caller's component,
// `owner`, and returns the task's id: it runs across frames while owner lives, and if owner
// is destroyed first it stops and its callbacks are never called. Each request is bounded by
// Environment::requestTimeout: a host that stalls past it fails the request.
class Util {
public:
    // Downloads Environment::staticDataFrontURL and applies it (applyStaticData). Reports once:
    // true on success, false on any failure; a failure is first recorded with the crash
    // reporter as a non-fatal error that says why.
    static engine::TaskId GetStaticData(engine::Component& owner, std::function<void(bool)> callback);

    // Compares the game page's script version on the game site with the one last seen; a new
    // one is stored and asks the next web view to empty its cache. Swallows every failure.
    static engine::TaskId GetVersionData(engine::Component& owner);

    // GET of request_url_cmd. success gets the body; an error in success, or a failed request,
    // goes to fail with its text. Either callback may be empty.
    static engine::TaskId GetRequestAPI(engine::Component& owner, const std::string& request_url_cmd,
        std::function<void(const std::string&)> successCallback, std::function<void(const std::string&)> failCallback);

    // Standard Base64 with padding of the text's bytes in oEncoding (UTF-8 when none).
    static std::string Base64Encoding(std::string_view EncodingText, std::optional<TextEncoding> oEncoding = std::nullopt);
    // The reverse. White space is skipped; throws std::invalid_argument when the text is not
    // Base64. Bytes that do not decode in the encoding read as U+FFFD ('?' for ASCII).
    static std::string Base64Decoding(std::string_view DecodingText, std::optional<TextEncoding> oEncoding = std::nullopt);

    // UTF-16 code units to UTF-8, read back in the platform's default encoding (UTF-8 here);
    // a lone surrogate becomes U+FFFD.
    static std::string Utf16ToUtf8(std::u16string_view utf16String);

    // A data address "<prefix>,<Base64 of a PNG or JPEG>" decoded into a sprite over the whole
    // picture (pivot at its origin). Throws std::invalid_argument when there is no "," or the
    // bytes are not a picture.
    static std::shared_ptr<engine::Sprite> SpriteFromBase64(const std::string& base64String);

    // The load's work after the download: the static-data document applied, step by step, to
    // Environment and the purchase service. False at the first step that fails; what earlier
    // steps filled stays filled. whyNot, when given, then says why (section, row, field).
    static bool applyStaticData(std::string_view responseText, std::string* whyNot = nullptr);
    // The products on sale of the static data, in its order, as the purchase service takes them.
    static PaymentData StaticPaymentData();

    // Text of bytes in an encoding, and bytes of a text, as Base64Encoding/Decoding use them.
    static std::string encodeText(std::string_view text, TextEncoding encoding);
    static std::string decodeText(std::string_view bytes, TextEncoding encoding);

private:
    // Applies the system keys to the game-site settings. Throws std::invalid_argument when the
    // review version has a part that is not a whole number.
    static void SetUpEnvironmentFromStatic();
};

} // namespace vantrel
