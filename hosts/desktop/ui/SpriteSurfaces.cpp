/*
 * Turns sprite pixels into tinted cairo surfaces and keeps one for each sprite. A request first
 * drops the entries of sprites that are gone, then returns the stored surface if sprite, tint and
 * pixel buffer still match, or builds a new one in its place. The cache owns the surfaces, so an
 * entry's surface is destroyed before the entry is erased.
 */
#include "hosts/desktop/ui/SpriteSurfaces.hpp"

#include <cstring>

namespace desktop {

SpriteSurfaces& SpriteSurfaces::instance()
{
    static SpriteSurfaces surfaces;
    return surfaces;
}

SpriteSurfaces::~SpriteSurfaces()
{
    for (auto& [key, entry] : m_entries)
        cairo_surface_destroy(entry.surface);
}

void SpriteSurfaces::dropGone()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.sprite.expired()) {
            cairo_surface_destroy(it->second.surface);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

cairo_surface_t* SpriteSurfaces::surface(const std::shared_ptr<engine::Sprite>& sprite, const engine::Color& tint)
{
    dropGone();
    if (!sprite || sprite->width <= 0 || sprite->height <= 0 ||
        sprite->rgba.size() < std::size_t(sprite->width) * std::size_t(sprite->height) * 4)
        return nullptr;
    // Alpha is fixed at 1, so tints that differ only in alpha share one surface and a fade doesn't
    // rebuild it.
    engine::Color32 tint32 = engine::toColor32({tint.r, tint.g, tint.b, 1});
    auto it = m_entries.find(sprite.get());
    if (it != m_entries.end()) {
        Entry& e = it->second;
        // The key is a bare address that a new sprite may reuse, so the weak pointer confirms it
        // is still the same one.
        if (e.sprite.lock() == sprite && e.tint == tint32 && e.pixels == sprite->rgba.data())
            return e.surface;
        cairo_surface_destroy(e.surface);
        m_entries.erase(it);
    }

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sprite->width, sprite->height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const std::uint8_t* in = sprite->rgba.data();
    for (int y = 0; y < sprite->height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < sprite->width; ++x, in += 4) {
            // Cairo keeps native-endian 0xAARRGGBB, each colour already times alpha.
            std::uint32_t a = in[3];
            // Integer division rounds down at each step: red 200 with tint 128 gives 100, and
            // alpha 128 then makes it 50.
            std::uint32_t r = in[0] * tint32.r / 255 * a / 255;
            std::uint32_t g = in[1] * tint32.g / 255 * a / 255;
            std::uint32_t b = in[2] * tint32.b / 255 * a / 255;
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    m_entries[sprite.get()] = {sprite, tint32, sprite->rgba.data(), surface};
    return surface;
}

} // namespace desktop
