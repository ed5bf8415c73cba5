#pragma once

#include <nlohmann/json.hpp>

namespace engine {
class Runtime;
}

namespace vantrel {

// What the app holds for hosts to report: the settings, the login record, the country codes,
// the active scene and the service fields the game page address uses (credentials only as
// whether one is held). Without a runtime, only what the process keeps outside its scenes.
// Asks the push component for its ids, which it reports as calls.
nlohmann::json appStateSnapshot(engine::Runtime* runtime);

} // namespace vantrel
