/*
 * Lays a string out on a Pango layout made for this one call, then measures it to find the
 * vertical offset before adding its outlines. Pango handles the horizontal placement, so only y is
 * computed here.
 */
#include "hosts/desktop/ui/TextPath.hpp"

#include <glib.h>
#include <pango/pangocairo.h>

#include <memory>

namespace desktop {

namespace {

template<typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

// g_object_unref takes an untyped pointer, so this wrapper gives Deleter the GObject* signature it
// needs.
void unrefObject(GObject* o)
{
    g_object_unref(o);
}

PangoAlignment pangoAlignment(TextAlign align)
{
    switch (align) {
    case TextAlign::Start:
        return PANGO_ALIGN_LEFT;
    case TextAlign::Center:
        return PANGO_ALIGN_CENTER;
    case TextAlign::End:
        return PANGO_ALIGN_RIGHT;
    }
    return PANGO_ALIGN_LEFT;
}

} // namespace

void addTextPath(cairo_t* cr, const std::string& text, double fontSize, double width, double height,
                 TextPlacement placement)
{
    if (text.empty() || fontSize <= 0 || width <= 0)
        return;
    std::unique_ptr<GObject, Deleter<GObject, unrefObject>> owner(G_OBJECT(pango_cairo_create_layout(cr)));
    PangoLayout* layout = PANGO_LAYOUT(owner.get());

    // Unhinted metrics: lines break at the same words whatever the window's scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The layout must drop whatever it derived from the context's earlier font options.
    pango_layout_context_changed(layout);

    std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>> font(
        pango_font_description_from_string("Sans"));
    // An absolute size bypasses the font resolution: 20 becomes 20480 Pango units, which is 20
    // user units.
    pango_font_description_set_absolute_size(font.get(), fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font.get());
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, pangoAlignment(placement.horizontal));

    // Texts come from pages too; Pango wants valid UTF-8.
    std::unique_ptr<gchar, Deleter<void, g_free>> valid(g_utf8_make_valid(text.c_str(), gssize(text.size())));
    pango_layout_set_text(layout, valid.get(), -1);

    int layoutWidth = 0;
    int layoutHeight = 0;
    pango_layout_get_size(layout, &layoutWidth, &layoutHeight);
    double textHeight = double(layoutHeight) / PANGO_SCALE;
    double y = 0;
    // In a height of 100, a text 40 high gets y = 30 for Center and 60 for End; a text taller than
    // the box gets a negative y and starts above it.
    if (placement.vertical == TextAlign::Center)
        y = (height - textHeight) / 2;
    else if (placement.vertical == TextAlign::End)
        y = height - textHeight;
    cairo_move_to(cr, 0, y);
    pango_cairo_layout_path(cr, layout);
}

} // namespace desktop
