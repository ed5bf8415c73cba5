#pragma once

#include "engine/ui/Color.hpp"
#include "engine/ui/Sprite.hpp"

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>

namespace desktop {

// Cairo surfaces of decoded sprites, tinted and premultiplied once rather than every frame;
// an entry goes when its sprite does.
class SpriteSurfaces {
public:
    static SpriteSurfaces& instance();
    SpriteSurfaces() = default;
    SpriteSurfaces(const SpriteSurfaces&) = delete;
    SpriteSurfaces& operator=(const SpriteSurfaces&) = delete;
    ~SpriteSurfaces();

    // The sprite's pixels times the tint's colour (its alpha is the painter's), or null when
    // the sprite has no usable pixels. Owned here; valid until the next call.
    cairo_surface_t* surface(const std::shared_ptr<engine::Sprite>& sprite, const engine::Color& tint);
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::weak_ptr<engine::Sprite> sprite;
        engine::Color32 tint;
        const std::uint8_t* pixels = nullptr;
        cairo_surface_t* surface = nullptr;
    };
    void dropGone();

    std::map<const engine::Sprite*, Entry> m_entries;
};

} // namespace desktop
