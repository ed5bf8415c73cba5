/*
 * An in-memory cairo image with its own drawing context, for tests that paint and then read single
 * pixels back. It owns both cairo objects and cannot be copied, since a copy would free them
 * twice.
 */
#pragma once

#include <cairo.h>

#include <cstdint>

namespace desktop::test {

struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
    bool black() const { return r == 0 && g == 0 && b == 0; }
    // Anything but the black clear colour, allowing for anti-aliasing crumbs.
    bool ink() const { return r > 24 || g > 24 || b > 24; }
};

// An image surface to paint on and read back.
struct Canvas {
    int width;
    int height;
    cairo_surface_t* surface;
    cairo_t* cr;

    Canvas(int w, int h)
        : width(w)
        , height(h)
        , surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h))
        , cr(cairo_create(surface))
    {
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Pixel at(int x, int y)
    {
        // Drawing must be flushed before the memory is read directly. The stride is in bytes and
        // may exceed 4 * width.
        cairo_surface_flush(surface);
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        // ARGB32 colours are premultiplied: opaque red is (255, 0, 0, 255), half-transparent red
        // about (128, 0, 0, 128).
        return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff), int(p >> 24)};
    }
};

} // namespace desktop::test
