#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {
class Component;
class Object;
class Runtime;
}

namespace vantrel {

// What the app holds for hosts to report: the settings, the login record, the country codes,
// the active scene and the service fields the game page address uses (credentials only as
// whether one is held). Without a runtime, only what the process keeps outside its scenes.
// Asks the push component for its ids, which it reports as calls.
nlohmann::json appStateSnapshot(engine::Runtime* runtime);

enum class PopupKind { Common, Permission };
enum class PopupButton { Ok, Cancel };

// A popup the app showed, as a host reads it. Held weakly: once its component is gone it is
// closed, and says nothing more.
class ShownPopup {
public:
    explicit ShownPopup(std::weak_ptr<engine::Component> popup);

    bool closed() const;
    // The message, and the text of its OK button: "" once closed.
    std::string text() const;
    std::string buttonText() const;
    // Its object, whose children are what it draws; null once closed. Good for this frame only.
    const engine::Object* object() const;
    // False when it is closed or has no such button.
    [[nodiscard]] bool press(PopupButton button) const;

private:
    std::weak_ptr<engine::Component> m_popup;
};

// Hosts hear of each popup the app shows, once it is set up and shown. One observer for the
// whole program, as for the web views.
void setShownPopupObserver(std::function<void(ShownPopup popup, PopupKind kind)> observer);
// The top popup of the running app while it is shown.
std::optional<ShownPopup> topPopup(engine::Runtime* runtime);

} // namespace vantrel
