/*
 * Returns the sprite's name by reference, backed by a static without a sprite.
 */
#include "engine/ui/Image.hpp"

namespace engine {

const std::string& Image::spriteName() const
{
    static const std::string kNone;
    return m_sprite ? m_sprite->name : kNone;
}

} // namespace engine
