#include "app/common/remote/StaticDataSetup.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/data/NumberText.hpp"
#include "app/common/data/StaticDataReader.hpp"
#include "app/common/purchase/IAPManager.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::static_data {

namespace {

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

} // namespace

bool apply(std::string_view responseText, std::string* whyNot)
{
    // A section that stops the load gives its reason (the reader wrote it) to whyNot.
    auto stop = [whyNot](std::string& reason) {
        if (whyNot)
            *whyNot = std::move(reason);
        return false;
    };
    std::optional<StaticDataDocument> document = StaticDataReader::read(responseText, whyNot);
    if (!document)
        return false;
    try {
        // Systems: key -> value, in row order. A rule broken by a row leaves the rows before it.
        if (!document->systems.readable)
            return stop(document->systems.whyNot);
        Environment::m_StaticSystemData = std::move(document->systems.map);
        if (document->systems.failed)
            return stop(document->systems.whyNot);
        setUpEnvironment();

        // Products on sale, keyed by id, then handed to the purchase service.
        if (!document->payment_market.readable)
            return stop(document->payment_market.whyNot);
        Environment::m_StaticPaymentMarketData = std::move(document->payment_market.map);
        if (document->payment_market.failed)
            return stop(document->payment_market.whyNot);
        IAPManager::Instance().InitArdoIAP(paymentData());

        // The notification that opened the app becomes the game page's internal link.
        if (!document->local_push.readable)
            return stop(document->local_push.whyNot);
        Environment::m_LocalPushTitles = std::move(document->local_push.titles);
        Environment::takeLaunchTitle();

        // Advert placements above id 100, keyed by name_key.
        if (!document->ads.readable)
            return stop(document->ads.whyNot);
        Environment::m_StaticAdsData = std::move(document->ads.map);
        if (document->ads.failed)
            return stop(document->ads.whyNot);

        setUpEnvironment();
        return true;
    } catch (const std::exception& error) {
        std::string reason = std::string("static data: ") + error.what();
        return stop(reason);
    }
}

PaymentData paymentData()
{
    PaymentData payment;
    payment.data.reserve(Environment::m_StaticPaymentMarketData.size());
    payment.text = Environment::m_StaticPaymentMarketData.text();
    for (const auto& [id, product] : Environment::m_StaticPaymentMarketData)
        payment.data.push_back(product);
    return payment;
}

void setUpEnvironment()
{
    const auto& systems = Environment::m_StaticSystemData;
    if (auto live = systems.find("native_app_url_live"); live != systems.end())
        Environment::baseURL = live->second;
    Environment::vantrelURL = Environment::baseURL;
    auto reviewVersion = systems.find("native_aos_review_version");
    std::string review = reviewVersion == systems.end() ? std::string() : std::string(reviewVersion->second);
    if (auto url = systems.find("native_app_url_review"); url != systems.end())
        Environment::baseURL_REVIEW = url->second;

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
            throw std::invalid_argument("\"systems\" row with key \"native_aos_review_version\": field \"value\" \""
                + review + "\" has a part that is not a whole number");
        if (ours > theirs)
            break;
        if (ours < theirs)
            return;
    }
    Environment::vantrelURL = Environment::baseURL_REVIEW;
}

} // namespace vantrel::static_data
