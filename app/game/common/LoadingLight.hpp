#pragma once

#include "engine/Component.hpp"

#include <cstdint>

namespace vantrel {

// Swings its object between its start angle and pos degrees, time seconds each way, forever.
class LoadingLight : public engine::Component {
public:
    std::int32_t time = 3;
    std::int32_t pos = 100;

protected:
    void onStart() override;
};

} // namespace vantrel
