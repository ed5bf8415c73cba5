#pragma once

#include "engine/ui/Graphic.hpp"
#include "engine/ui/Sprite.hpp"

#include <memory>
#include <string>

namespace engine {

// A sprite stretched over the rect and tinted by the colour; without a sprite, a plain
// rectangle in the colour.
class Image : public Graphic {
public:
    const std::shared_ptr<Sprite>& sprite() const { return m_sprite; }
    void setSprite(std::shared_ptr<Sprite> sprite) { m_sprite = std::move(sprite); }
    // The sprite's name, "" without one.
    const std::string& spriteName() const;

private:
    std::shared_ptr<Sprite> m_sprite;
};

} // namespace engine
