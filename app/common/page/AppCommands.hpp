#pragma once

#include <string>

namespace vantrel::page {

// The commands that mean the same from the login page ("applogin") and the game page
// ("vantrel"), run by both pages' dispatch.

// "openurl": the address opens outside the app; an empty one does nothing.
void openUrl(const std::string& url);
// "close": the app quits.
void closeApp();

} // namespace vantrel::page
