/*
 * Assembles the game page's address by plain concatenation, in a fixed order, from a GamePageQuery
 * filled beforehand. The two smaller functions work out values for such a query: the launch text
 * with a pending internal link, and the account site of a restart merge. Nothing is kept between
 * calls.
 */
#include "app/game/ingame/GamePageUrl.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/page/PageContract.hpp"

namespace vantrel {

namespace {

// Puts nothing between the two pieces, so the separator, name and equals sign must all come from
// text.
void add(std::string& out, std::string_view text, std::string_view value)
{
    out.append(text);
    out.append(value);
}

std::string_view digit(bool value)
{
    return value ? "1" : "0";
}

} // namespace

std::string buildGamePageUrl(const GamePageQuery& q)
{
    using namespace page;
    std::string out;
    // Only saves reallocations; a longer address still grows the string.
    out.reserve(512);
    out.append(q.url);
    add(out, kQueryAppId, q.appId);
    add(out, kQueryUid, q.uid);
    // The temporary string outlives the call, and add copies it, so the view is valid long enough.
    add(out, kQueryPolicyConfirm, std::to_string(q.policyConfirm));
    add(out, kQueryStore, q.store);
    add(out, kQueryIos13, digit(q.ios13));
    add(out, kQueryFbLogin, digit(q.fbLogin));
    add(out, kQueryFbTracking, digit(q.fbTracking));
    add(out, kQueryAppleLogin, digit(q.appleLogin));
    add(out, kQueryAutomerge, q.automerge);
    add(out, kQueryAppVer, q.appVersion);
    add(out, kQueryLaunchUrl, q.launch);
    add(out, kQueryCountryCode, q.countryCode);
    add(out, kQueryLanguage, q.language);
    // Goes in whole, with no value from the query after it.
    out.append(kQueryNameEncoded);
    add(out, kQueryStoreEnable, digit(q.storeEnabled));
    add(out, kQueryAdId, q.adId);
    add(out, kQueryAfId, q.afId);
    add(out, kQueryAfMediaSource, q.afMediaSource);
    add(out, kQueryAfCampaignId, q.afCampaignId);
    add(out, kQueryNotiPerm, q.notiPerm);
    add(out, kQueryApiLevel, std::to_string(q.apiLevel));
    add(out, kQueryOneSignalId, q.oneSignalId);
    // Takes keys and values in pairs. A last key without a value is left out: three entries give
    // one pair, and an empty list gives none.
    for (std::size_t i = 0; i + 1 < q.info.size(); i += 2) {
        out.push_back('&');
        out.append(q.info[i]);
        out.push_back('=');
        out.append(q.info[i + 1]);
    }
    return out;
}

std::string launchValue(const std::string& launchUrl, const std::string& linkType, const std::string& link)
{
    // Type and link count only together; if either is empty the launch address is returned
    // unchanged, even when it is empty itself.
    if (linkType.empty() || link.empty())
        return launchUrl;
    // The "&" is added only after a launch address; the base must already end where "linktype="
    // can follow.
    std::string out = launchUrl.empty() ? std::string(page::kInternalLinkBase) : launchUrl + "&";
    out.append("linktype=").append(linkType).append("&link=").append(link);
    return out;
}

std::string automergeValue(bool restartMerge, const std::string& restartMergeAccount)
{
    if (!restartMerge)
        return "";
    // Only these three account sites pass through; any other gives "", the same as no restart
    // merge.
    if (restartMergeAccount == Environment::ACCOUNTSITE_TYPE_FACEBOOK
        || restartMergeAccount == Environment::ACCOUNTSITE_TYPE_APPLE
        || restartMergeAccount == Environment::ACCOUNTSITE_TYPE_LINE)
        return restartMergeAccount;
    return "";
}

} // namespace vantrel
