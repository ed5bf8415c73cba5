#pragma once

#include <string>
#include <vector>

namespace vantrel {

// Everything the game page address carries, read at one moment.
struct GamePageQuery {
    std::string url; // the game host
    std::string appId;
    std::string uid;
    int policyConfirm = 0;
    std::string store;
    bool ios13 = false;
    bool fbLogin = false;
    bool fbTracking = false;
    bool appleLogin = false;
    std::string automerge;
    std::string appVersion;
    std::string launch; // already in its Base64 form, or ""
    std::string countryCode;
    std::string language;
    bool storeEnabled = false;
    std::string adId;
    std::string afId;
    std::string afMediaSource;
    std::string afCampaignId;
    std::string notiPerm; // the permission state's name
    int apiLevel = 0;
    std::string oneSignalId;
    std::vector<std::string> info; // key, value, key, value, ...
};

// The address exactly as the page expects it; no value is percent-encoded.
std::string buildGamePageUrl(const GamePageQuery& query);

// The launch value before Base64: the launch address, with a pending internal link
// appended ("&linktype=T&link=L", or after the app's own base address when there is no
// launch address).
std::string launchValue(const std::string& launchUrl, const std::string& linkType, const std::string& link);

// The account site of a restart merge that the page must carry on, or "".
std::string automergeValue(bool restartMerge, const std::string& restartMergeAccount);

} // namespace vantrel
