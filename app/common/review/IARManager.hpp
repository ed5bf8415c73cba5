#pragma once

#include "engine/Component.hpp"
#include "engine/Task.hpp"
#include "sdk/review/ReviewManager.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

// The store's in-app review: runs the review library's two steps and reports the outcome
// through reviewRequestCallback, as the Base64 of the error's name or "" when the flow ran.
class IARManager : public engine::Component {
public:
    // The manager found before, while it lives; otherwise the first one in the loaded scenes;
    // otherwise a new scene object "IARManager" carrying one (not persistent).
    static IARManager& Instance();

    // Starts a review frame task on this manager's object.
    void AppReviewRequest();
    // The review frame task: request the flow, launch it, report.
    engine::Task RequestReview();
    void OnResultAppReview(const std::optional<std::string>& error);

    // The review library's manager, made by the first request and shared by the later ones.
    std::shared_ptr<sdk::ReviewManager> _reviewManager;
    // What the first step handed over, held until the second step has finished.
    std::optional<sdk::ReviewInfo> _playReviewInfo;
    std::function<void(const std::string&)> reviewRequestCallback;

private:
    static inline std::weak_ptr<engine::Component> m_instance;
};

} // namespace vantrel
