/*
 * Thin front that gives callers one class for the remote work and the text helpers, and keeps no
 * state of its own. The three network calls build a task in network_tasks and start it on the
 * caller's component, so that component's lifetime bounds the work. The static-data calls forward
 * to static_data, which keeps its results in Environment. The text and picture helpers forward to
 * codecs, and only the Base64 pair adds a step, by choosing an encoding.
 */
#include "app/common/remote/Util.hpp"

#include "app/common/data/Codecs.hpp"
#include "app/common/remote/NetworkTasks.hpp"
#include "app/common/remote/StaticDataSetup.hpp"

#include <utility>

namespace vantrel {

// --- Network operations ------------------------------------------------------------------

engine::TaskId Util::GetStaticData(engine::Component& owner, std::function<void(bool)> callback)
{
    return owner.startTask(network_tasks::staticDataTask(std::move(callback)));
}

engine::TaskId Util::GetVersionData(engine::Component& owner)
{
    return owner.startTask(network_tasks::versionDataTask());
}

engine::TaskId Util::GetRequestAPI(engine::Component& owner, const std::string& request_url_cmd,
    std::function<void(const std::string&)> successCallback, std::function<void(const std::string&)> failCallback)
{
    return owner.startTask(network_tasks::requestTask(request_url_cmd, std::move(successCallback), std::move(failCallback)));
}

// --- Static data -------------------------------------------------------------------------

bool Util::applyStaticData(std::string_view responseText, std::string* whyNot)
{
    return static_data::apply(responseText, whyNot);
}

// Builds a new list at each call from the products Environment holds at that moment, so a list
// taken earlier does not follow a later applyStaticData.
PaymentData Util::StaticPaymentData()
{
    return static_data::paymentData();
}

// Works on the system keys already in Environment and downloads nothing. An exception leaves this
// call, whereas applyStaticData turns the same one into false and a reason.
void Util::SetUpEnvironmentFromStatic()
{
    static_data::setUpEnvironment();
}

// --- Text and image utilities ------------------------------------------------------------

std::string Util::encodeText(std::string_view text, TextEncoding encoding)
{
    return codecs::encodeText(text, encoding);
}

std::string Util::decodeText(std::string_view bytes, TextEncoding encoding)
{
    return codecs::decodeText(bytes, encoding);
}

std::string Util::Base64Encoding(std::string_view EncodingText, std::optional<TextEncoding> oEncoding)
{
    // No encoding given means UTF-8: "A" is the single byte 0x41 and comes out as "QQ==".
    TextEncoding encoding = oEncoding.value_or(TextEncoding::UTF8);
    if (encoding == TextEncoding::UTF8)
        return codecs::encodeBase64(EncodingText); // the app's texts are UTF-8 already
    return codecs::encodeBase64(codecs::encodeText(EncodingText, encoding));
}

std::string Util::Base64Decoding(std::string_view DecodingText, std::optional<TextEncoding> oEncoding)
{
    // The steps run in the opposite order to encoding: Base64 to bytes first, then bytes to text.
    return codecs::decodeText(codecs::decodeBase64(DecodingText), oEncoding.value_or(TextEncoding::UTF8));
}

std::string Util::Utf16ToUtf8(std::u16string_view utf16String)
{
    return codecs::utf16ToUtf8(utf16String);
}

std::shared_ptr<engine::Sprite> Util::SpriteFromBase64(const std::string& base64String)
{
    return codecs::pictureFromDataAddress(base64String);
}

} // namespace vantrel
