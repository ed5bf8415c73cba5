#pragma once

#include <nlohmann/json.hpp>

namespace engine {
class Runtime;
}

namespace host {

// The reports the control protocol writes when asked, each a whole event.

// "prefs": every PrefStore entry, tokens only as {"secret": true, "length": N}.
nlohmann::json prefsReport();
// "state": what the app holds (vantrel::appStateSnapshot). It asks the push component for its
// ids, which the caller keeps from being reported as the app's calls.
nlohmann::json stateReport(engine::Runtime* runtime);
// "ui": the shown UI objects of the running app, each with its name, kind, text and alpha.
nlohmann::json uiReport(engine::Runtime* runtime);

} // namespace host
