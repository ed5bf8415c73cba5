/*
 * Keeps the open popups as a stack and shows only its top. Each ShowPopup call copies a template,
 * pushes a weak entry, fills in texts and actions, and then lets LastPopupShow hide the others.
 * When a popup closes, its cbDestroy removes its entry and calls LastPopupShow again, which brings
 * back the one beneath. The observer is told last, when the popup is complete.
 */
#include "app/common/popup/PopupManager.hpp"

#include "engine/Runtime.hpp"

#include <algorithm>

namespace vantrel {

namespace {

PopupShownObserver& popupObserver()
{
    // Built on first use, so setting an observer works even during static initialisation.
    static PopupShownObserver observer;
    return observer;
}

void reportShown(PopupCommon& popup, COMMON_POPUP_TYPE type)
{
    // A copy is called, so the observer may replace itself through setPopupObserver while it runs.
    if (auto observer = popupObserver())
        observer(popup, type);
}

} // namespace

void setPopupObserver(PopupShownObserver observer)
{
    popupObserver() = std::move(observer);
}

PopupCommon* POPUPINFO::get() const
{
    auto c = common.lock();
    if (!c || c->isDestroyed())
        return nullptr;
    // The cast needs no check because setPopup stores only PopupCommon components.
    return static_cast<PopupCommon*>(c.get());
}

POPUPINFO PopupManager::setPopup(COMMON_POPUP_TYPE type)
{
    // Stays empty on every failure below, so get() gives nullptr and the stack is left unchanged.
    POPUPINFO info;
    std::string name = std::string(kTemplateFolder)
        + (type == COMMON_POPUP_TYPE::PERMISSION ? "PopupPermission" : "PopupCommon");
    engine::Runtime& rt = runtime();
    engine::Object* camera = rt.find("Main Camera");
    if (!camera)
        return info;
    engine::Object* copy = rt.resources().instantiate(name, camera);
    if (!copy)
        return info;
    auto* common = copy->getComponent<PopupCommon>();
    if (!common) {
        // Without the component nothing could close this copy, so it must not stay in the scene.
        copy->destroy();
        return info;
    }
    info.common = common->weak_from_this();
    m_Popup.push_back(info);
    return info;
}

PopupCommon* PopupManager::show(COMMON_POPUP_TYPE type)
{
    PopupCommon* popup = setPopup(type).get();
    if (!popup)
        return nullptr;
    // Must come before cbDestroy is set, since Reset clears it.
    popup->Reset();
    // Each popup takes its own entry off the stack when it closes. (Taking the top entry
    // would drop a popup that the closing one's action had just opened.)
    auto entry = popup->weak_from_this();
    popup->cbDestroy = engine::whileAlive(*this, [entry](PopupManager& m) {
        auto c = entry.lock();
        m.removeEntry(static_cast<PopupCommon*>(c.get()));
        m.LastPopupShow();
    });
    return popup;
}

void PopupManager::ShowPopup_Common(COMMON_POPUP_TYPE type, const std::string& desc, const std::string& btnOK,
                                    std::function<void()> callbackOK)
{
    PopupCommon* popup = show(type);
    // With no popup made, callbackOK is dropped without being called; callers must not count on
    // it.
    if (!popup)
        return;
    popup->cbOnClickBtnOK = std::move(callbackOK);
    popup->setDesc(desc);
    popup->setBtnOK(btnOK);
    LastPopupShow();
    reportShown(*popup, type);
}

void PopupManager::ShowPopup_Common(const std::string& desc, const std::string& btnOK,
                                    std::function<void()> callbackOK)
{
    ShowPopup_Common(COMMON_POPUP_TYPE::COMMON, desc, btnOK, std::move(callbackOK));
}

void PopupManager::ShowPopup_Error(const std::string& desc, const std::string& btnOK,
                                   std::function<void()> callbackOK)
{
    // Without an action, OK leads back to the splash scene; if that scene is already active, OK
    // just closes the popup.
    if (!callbackOK) {
        callbackOK = [] {
            engine::Runtime& rt = engine::Runtime::current();
            if (rt.activeSceneName() != "SplashScene")
                rt.loadScene("SplashScene");
        };
    }
    ShowPopup_Common(COMMON_POPUP_TYPE::COMMON, desc, btnOK, std::move(callbackOK));
}

void PopupManager::ShowPopup_Permission(std::function<void()> callbackOK, std::function<void()> callbackCancel)
{
    PopupCommon* popup = show(COMMON_POPUP_TYPE::PERMISSION);
    if (!popup)
        return;
    popup->cbOnClickBtnOK = std::move(callbackOK);
    popup->cbOnClickBtnCANCEL = std::move(callbackCancel);
    // The OK caption is not set here, and Reset leaves it alone, so the template's "ALLOW" stays.
    popup->setDesc(kPermissionText);
    LastPopupShow();
    reportShown(*popup, COMMON_POPUP_TYPE::PERMISSION);
}

void PopupManager::LastPopupShow()
{
    for (auto& info : m_Popup)
        if (auto* popup = info.get())
            popup->ShowPopup(false);
    if (!m_Popup.empty())
        if (auto* top = m_Popup.back().get())
            top->ShowPopup(true);
}

void PopupManager::callbackDestroy()
{
    if (!m_Popup.empty())
        m_Popup.pop_back();
    LastPopupShow();
}

void PopupManager::removeEntry(const PopupCommon* popup)
{
    for (auto it = m_Popup.rbegin(); it != m_Popup.rend(); ++it) {
        auto c = it->common.lock();
        if (c.get() == popup) {
            // A reverse iterator's base() is one past its element. For a match at index 1,
            // it.base() is index 2 and next(it).base() is index 1, the one to erase.
            m_Popup.erase(std::next(it).base());
            return;
        }
    }
}

void PopupManager::CloseAll()
{
    // ClosePopup runs cbDestroy, which erases from m_Popup, so the loop walks a copy. Going newest
    // first, it also closes each older popup that LastPopupShow has just revealed.
    auto copy = m_Popup;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        if (auto* popup = it->get()) {
            popup->ClosePopup();
            popup->ShowPopup(false);
        }
    }
    m_Popup.clear();
}

PopupCommon* PopupManager::topPopup() const
{
    return m_Popup.empty() ? nullptr : m_Popup.back().get();
}

} // namespace vantrel
