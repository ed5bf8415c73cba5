#pragma once

#include "app/common/core/ComponentSingleton.hpp"
#include "app/common/popup/PopupCommon.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Resources;
}

namespace vantrel {

enum class COMMON_POPUP_TYPE {
    COMMON = 0,
    PERMISSION = 1,
};

// One stack entry. The popup may go away with its scene; the entry then refers to nothing.
struct POPUPINFO {
    std::weak_ptr<engine::Component> common;
    PopupCommon* get() const;
};

// The only way the app shows a native message. Popups are copies of two templates, children
// of the scene's "Main Camera"; they stack, and only the newest one is visible.
class PopupManager : public ComponentSingleton<PopupManager> {
public:
    static constexpr const char* kTemplateFolder = "Popup/";
    static constexpr const char* kPermissionText = "Allow Vantrel to send you\nnotifications?";

    std::vector<POPUPINFO> m_Popup; // newest last

    void ShowPopup_Common(COMMON_POPUP_TYPE type, const std::string& desc, const std::string& btnOK,
                          std::function<void()> callbackOK);
    void ShowPopup_Common(const std::string& desc, const std::string& btnOK, std::function<void()> callbackOK);
    void ShowPopup_Error(const std::string& desc, const std::string& btnOK, std::function<void()> callbackOK);
    void ShowPopup_Permission(std::function<void()> callbackOK, std::function<void()> callbackCancel);
    void LastPopupShow();
    void callbackDestroy();
    void CloseAll();

    // The top popup, if it still exists: for hosts and the simulator pressing its buttons.
    PopupCommon* topPopup() const;

private:
    POPUPINFO setPopup(COMMON_POPUP_TYPE type);
    PopupCommon* show(COMMON_POPUP_TYPE type);
    void removeEntry(const PopupCommon* popup);
};

// Lets hosts see the popups the app shows, each once it is set up and shown; a popup's end is
// its component's end. One observer for the whole program, as for the web views.
using PopupShownObserver = std::function<void(PopupCommon& popup, COMMON_POPUP_TYPE type)>;
void setPopupObserver(PopupShownObserver observer);

// The two popup templates, "Popup/PopupCommon" and "Popup/PopupPermission".
void registerPopupTemplates(engine::Resources& resources);

} // namespace vantrel
