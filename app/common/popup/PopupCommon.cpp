/*
 * Runs one popup from click to end. Either button leads to click(), which hides the popup, runs
 * the stored action and then closes it; ClosePopup() calls cbDestroy, through which the owner
 * learns of the end.
 */
#include "app/common/popup/PopupCommon.hpp"

#include "engine/Object.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Text.hpp"

namespace vantrel {

void PopupCommon::onCreate()
{
    // The template's bindings: the buttons call the handlers.
    if (btnOK)
        btnOK->onClick.subscribe(engine::whileAlive(*this, &PopupCommon::OnClickOK));
    if (btnCancel)
        btnCancel->onClick.subscribe(engine::whileAlive(*this, &PopupCommon::OnClickCancel));
}

void PopupCommon::Reset()
{
    cbOnClickBtnOK = nullptr;
    cbOnClickBtnCANCEL = nullptr;
    // The owner's callback goes too, so cbDestroy must be set after Reset, not before.
    cbDestroy = nullptr;
    setDesc("");
}

void PopupCommon::setDesc(const std::string& sDesc)
{
    if (txtDesc)
        txtDesc->setText(sDesc);
}

void PopupCommon::setBtnOK(const std::string& sBtnName)
{
    if (txtBtnOK)
        txtBtnOK->setText(sBtnName);
}

void PopupCommon::OnClickOK()
{
    click(cbOnClickBtnOK);
}

void PopupCommon::OnClickCancel()
{
    click(cbOnClickBtnCANCEL);
}

void PopupCommon::click(const std::function<void()>& action)
{
    if (isDestroyed())
        return;
    // Keep this component alive across the action, which may close scenes or popups.
    auto keep = shared_from_this();
    object().setActive(false);
    // action refers to a member that the action itself may replace or clear, so a copy is run.
    if (auto run = action)
        run();
    ClosePopup();
    // ClosePopup destroys the object only when cbDestroy is set; a popup without one is ended
    // here.
    object().destroy();
}

void PopupCommon::ClosePopup()
{
    if (isDestroyed())
        return;
    object().setActive(false);
    if (auto destroyed = cbDestroy) {
        destroyed();
        object().destroy();
    }
}

bool PopupCommon::IsActive() const
{
    return !isDestroyed() && object().activeSelf();
}

void PopupCommon::ShowPopup(bool bShow)
{
    if (!isDestroyed())
        object().setActive(bShow);
}

} // namespace vantrel
