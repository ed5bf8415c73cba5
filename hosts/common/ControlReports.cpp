/*
 * Each report is read from the app at the moment of the call and returned as one finished JSON
 * event. Nothing is kept between calls. A null runtime gives an empty UI list, while the state
 * report passes the pointer on as it is.
 */
#include "hosts/common/ControlReports.hpp"

#include "app/AppState.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Graphic.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Text.hpp"

#include <functional>

using nlohmann::json;

namespace host {

json prefsReport()
{
    // Listing entries passes no fault point, so this report uses up no armed fault.
    json entries = json::object();
    for (auto& e : engine::prefs().entries()) {
        // Tokens stay secret here too: the report says only that one is stored.
        if (e.secret)
            entries[e.key] = {{"secret", true}, {"length", e.text.size()}};
        else if (e.isInt)
            entries[e.key] = e.number;
        else
            entries[e.key] = e.text;
    }
    return {{"ev", "prefs"}, {"entries", entries}};
}

json stateReport(engine::Runtime* runtime)
{
    json report = vantrel::appStateSnapshot(runtime);
    report["ev"] = "state";
    return report;
}

json uiReport(engine::Runtime* runtime)
{
    json objects = json::array();
    if (!runtime)
        return {{"ev", "ui"}, {"objects", objects}};
    // Goes depth first, a parent before its children; an inactive object leaves out its whole
    // subtree.
    std::function<void(engine::Object&)> walk = [&](engine::Object& o) {
        if (!o.activeInHierarchy())
            return;
        json entry = {{"name", o.name()}};
        // The first match names the kind: an object with both Button and Image is a "button".
        if (auto* text = o.getComponent<engine::Text>()) {
            entry["kind"] = "text";
            entry["text"] = text->text();
        } else if (o.getComponent<engine::Button>()) {
            entry["kind"] = "button";
        } else if (o.getComponent<engine::Image>()) {
            entry["kind"] = "image";
        }
        // An own alpha of 0.5 under an inherited 0.5 is reported as 0.25.
        if (auto* graphic = o.getComponent<engine::Graphic>())
            entry["alpha"] = graphic->color().a * graphic->inheritedAlpha();
        // An object without a kind is not listed, but its children are still walked.
        if (entry.contains("kind"))
            objects.push_back(entry);
        for (auto& child : o.children())
            walk(*child);
    };
    for (auto& root : runtime->roots())
        walk(*root);
    return {{"ev", "ui"}, {"objects", objects}};
}

} // namespace host
