#pragma once

#include "engine/Component.hpp"

#include <functional>
#include <string>

namespace engine {
class Button;
class Text;
} // namespace engine

namespace vantrel {

// The component on every popup: its texts, its buttons and its three actions.
class PopupCommon : public engine::Component {
public:
    engine::Button* btnOK = nullptr;
    engine::Button* btnCancel = nullptr;
    engine::Text* txtDesc = nullptr;
    engine::Text* txtBtnOK = nullptr;
    std::function<void()> cbOnClickBtnOK;
    std::function<void()> cbOnClickBtnCANCEL;
    std::function<void()> cbDestroy;

    void Reset();
    void setDesc(const std::string& sDesc);
    void setBtnOK(const std::string& sBtnName);
    void OnClickOK();
    void OnClickCancel();
    void ClosePopup();
    bool IsActive() const;
    void ShowPopup(bool bShow);

protected:
    void onCreate() override;

private:
    void click(const std::function<void()>& action);
};

} // namespace vantrel
