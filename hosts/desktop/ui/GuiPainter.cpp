/*
 * Paints GUI commands with cairo in list order, so a later one covers an earlier one. Windows and
 * buttons get a filled and outlined box and then their text, while labels get only text. The text
 * is clipped to its command's rectangle inside a saved cairo state, whereas box() leaves its
 * colour and line width set on the context.
 */
#include "hosts/desktop/ui/GuiPainter.hpp"

#include "hosts/desktop/ui/TextPath.hpp"

namespace desktop {

namespace {

// The look of the stock immediate-mode skin: grey boxes, white text of one small size.
constexpr double kFontSize = 13;
constexpr double kPadding = 4;

void box(cairo_t* cr, const engine::Rect& r, double grey, double alpha)
{
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_set_source_rgba(cr, grey, grey, grey, alpha);
    // Keeps the path, so the stroke below can outline the same rectangle.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, alpha);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void text(cairo_t* cr, const engine::Rect& r, const std::string& s, TextPlacement placement, double inset)
{
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    cairo_translate(cr, r.x + inset, r.y + inset);
    // The inset comes off both sides: a window 100 wide with padding 4 leaves 92 for its title.
    addTextPath(cr, s, kFontSize, r.width - 2 * inset, r.height - 2 * inset, placement);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace

void paintGuiCommands(cairo_t* cr, const std::vector<engine::GuiCommand>& commands)
{
    using Kind = engine::GuiCommand::Kind;
    for (const engine::GuiCommand& c : commands) {
        if (c.rect.width <= 0 || c.rect.height <= 0)
            continue;
        switch (c.kind) {
        case Kind::Window:
            box(cr, c.rect, 0.15, 0.9);
            text(cr, c.rect, c.text, {TextAlign::Center, TextAlign::Start}, kPadding);
            break;
        case Kind::Button:
            box(cr, c.rect, 0.35, 1);
            text(cr, c.rect, c.text, {TextAlign::Center, TextAlign::Center}, 0);
            break;
        case Kind::Label:
            text(cr, c.rect, c.text, {TextAlign::Start, TextAlign::Start}, 0);
            break;
        }
    }
}

} // namespace desktop
