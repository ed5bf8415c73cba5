/*
 * Draws an app's graphics into a Cairo context and computes digests that tell whether a new
 * drawing would differ. The two run side by side: paintGraphics and addGraphics walk the same draw
 * order with the same filter, and paintGraphic and addGraphic both ask shownAt, then branch on
 * text, sprite or plain mesh. What one side starts to read, the other must read too, or a changed
 * picture keeps its old digest. Clicks go the other way, from widget pixels back to screen points.
 */
#include "hosts/desktop/ui/UiPainter.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/Gui.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Raycast.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Text.hpp"
#include "hosts/desktop/ui/GuiPainter.hpp"
#include "hosts/desktop/ui/SpriteSurfaces.hpp"
#include "hosts/desktop/ui/TextPath.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace desktop {

namespace {

using engine::UIVertex;

// From a graphic's rect units (y up) to widget pixels (y down): through every parent to the
// screen, flipped, then scaled and moved by the viewport. False when the map squashes the
// rect to nothing (a scale of 0), which Cairo would take as an error.
bool rectToWidget(const engine::RectTransform& rt, const Viewport& v, cairo_matrix_t& out)
{
    engine::Affine2 m = rt.localToScreen();
    double s = v.scale;
    // Negating the y terms turns the upward axis round. With scale 0.5, a screen height of 1920
    // and no offset, an origin at ty = 1920 lands on widget y 0, and one at ty = 0 lands on 960.
    cairo_matrix_init(&out, s * m.a, -s * m.b, s * m.c, -s * m.d, s * m.tx + v.offsetX,
                      s * (v.screenHeight - double(m.ty)) + v.offsetY);
    // A Cairo context stays in its error state once it is given a matrix without an inverse, so
    // one such graphic would also cost all those painted after it.
    double det = out.xx * out.yy - out.yx * out.xy;
    return det != 0 && std::isfinite(det) && std::isfinite(out.x0) && std::isfinite(out.y0);
}

void setSource(cairo_t* cr, engine::Color32 c, double alpha)
{
    // Cairo wants channels from 0 to 1. The two alphas multiply: a colour alpha of 51 (0.2) under
    // an inherited alpha of 0.5 gives 0.1.
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0 * alpha);
}

// An empty list counts as one colour, as the loop never reaches front().
bool oneColour(const std::vector<UIVertex>& triangles)
{
    for (const UIVertex& v : triangles)
        if (!(v.color == triangles.front().color))
            return false;
    return true;
}

// Fills the triangles (user space = rect units) within the current clip: one colour as a
// path, so neighbouring triangles show no seam; vertex colours as a Cairo mesh, one patch
// per triangle, so gradients blend across each one.
void fillMesh(cairo_t* cr, const std::vector<UIVertex>& triangles, double alpha)
{
    // Drops a trailing incomplete triangle: 7 vertices give 6. Below, i + 2 therefore stays inside
    // the vector.
    std::size_t whole = triangles.size() / 3 * 3;
    if (whole == 0)
        return;
    if (oneColour(triangles)) {
        cairo_new_path(cr);
        for (std::size_t i = 0; i < whole; i += 3) {
            cairo_move_to(cr, triangles[i].position.x, triangles[i].position.y);
            cairo_line_to(cr, triangles[i + 1].position.x, triangles[i + 1].position.y);
            cairo_line_to(cr, triangles[i + 2].position.x, triangles[i + 2].position.y);
            cairo_close_path(cr);
        }
        setSource(cr, triangles.front().color, alpha);
        // One fill for the whole path, so a translucent colour is not laid on twice where
        // neighbours share an edge.
        cairo_fill(cr);
        return;
    }
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    for (std::size_t i = 0; i < whole; i += 3) {
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, triangles[i].position.x, triangles[i].position.y);
        cairo_mesh_pattern_line_to(mesh, triangles[i + 1].position.x, triangles[i + 1].position.y);
        cairo_mesh_pattern_line_to(mesh, triangles[i + 2].position.x, triangles[i + 2].position.y);
        // A three-sided patch closes back to its first point; its fourth corner is that point.
        for (unsigned corner = 0; corner < 4; ++corner) {
            engine::Color32 c = triangles[i + (corner == 3 ? 0 : corner)].color;
            cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, c.r / 255.0, c.g / 255.0, c.b / 255.0,
                                                     c.a / 255.0 * alpha);
        }
        cairo_mesh_pattern_end_patch(mesh);
    }
    cairo_new_path(cr);
    cairo_set_source(cr, mesh);
    // A mesh pattern is clear outside its patches, so painting the whole clip area touches only
    // the triangles.
    cairo_paint(cr);
    // The context holds its own reference to the pattern while it is the source; this gives up
    // only ours.
    cairo_pattern_destroy(mesh);
}

// Changes the transform and the clip of cr and leaves them so; the save and restore in
// paintGraphic undo both.
void paintSprite(cairo_t* cr, const engine::Image& image, const engine::Rect& r, double alpha)
{
    const engine::Sprite& sprite = *image.sprite();
    engine::Color tint = image.color();
    cairo_surface_t* surface = SpriteSurfaces::instance().surface(image.sprite(), tint);
    if (!surface || r.width == 0 || r.height == 0)
        return;
    // The sprite's rows run top to bottom; the rect's y runs up.
    cairo_translate(cr, r.x, r.y + r.height);
    // One user unit becomes one sprite pixel. For a rect from y -50 to 50 and a sprite of 20 rows,
    // the factor is -5: row 0 starts at 50 and row 20 ends at -50.
    cairo_scale(cr, r.width / sprite.width, -r.height / sprite.height);
    cairo_set_source_surface(cr, surface, 0, 0);
    // Filtering at the border then repeats the edge pixels; without this it would mix in the
    // emptiness around the surface and blur the sprite's edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, sprite.width, sprite.height);
    cairo_clip(cr);
    // The tint's alpha is applied here because the surface carries only its colour. It is clamped
    // first, so a tint alpha of 1.5 counts as 1 and cannot undo the inherited fade.
    cairo_paint_with_alpha(cr, std::clamp(double(tint.a), 0.0, 1.0) * alpha);
}

// The horizontal half of an anchor; down gives the vertical half. Left anchors, and values not
// listed, fall to Start.
TextAlign across(engine::TextAnchor a)
{
    using engine::TextAnchor;
    switch (a) {
    case TextAnchor::UpperCenter:
    case TextAnchor::MiddleCenter:
    case TextAnchor::LowerCenter:
        return TextAlign::Center;
    case TextAnchor::UpperRight:
    case TextAnchor::MiddleRight:
    case TextAnchor::LowerRight:
        return TextAlign::End;
    default:
        return TextAlign::Start;
    }
}

TextAlign down(engine::TextAnchor a)
{
    using engine::TextAnchor;
    switch (a) {
    case TextAnchor::MiddleLeft:
    case TextAnchor::MiddleCenter:
    case TextAnchor::MiddleRight:
        return TextAlign::Center;
    case TextAnchor::LowerLeft:
    case TextAnchor::LowerCenter:
    case TextAnchor::LowerRight:
        return TextAlign::End;
    default:
        return TextAlign::Start;
    }
}

// The glyphs filled with the mesh's colours, so a gradient fills them too; the mesh covers the
// rect, so lines beyond it are cut.
void paintText(cairo_t* cr, const engine::Text& text, const engine::Rect& r, double alpha)
{
    if (text.text().empty() || r.width <= 0 || r.height <= 0)
        return;
    // The mesh is in rect units with y up, while the text is laid out from the top left with y
    // down, so the first matrix is kept to be put back before the fill.
    cairo_matrix_t rectUnits;
    cairo_get_matrix(cr, &rectUnits);
    cairo_translate(cr, r.x, r.y + r.height);
    cairo_scale(cr, 1, -1);
    cairo_new_path(cr);
    addTextPath(cr, text.text(), text.fontSize(), r.width, r.height, {across(text.alignment()), down(text.alignment())});
    // The clip stays where it was made on the target when the matrix changes, so the glyph shapes
    // hold after rect units return. It also empties the path.
    cairo_clip(cr);
    cairo_set_matrix(cr, &rectUnits);
    fillMesh(cr, text.mesh(), alpha);
}

// Where a graphic is painted and how clear it is; false when nothing of it shows.
bool shownAt(const engine::Graphic& graphic, const Viewport& viewport, cairo_matrix_t& toWidget, double& alpha)
{
    // Painting and digest both decide through here, so a graphic skipped by one is skipped by the
    // other. A graphic without a RectTransform has no place and is not shown.
    const engine::RectTransform* rt = graphic.rectTransform();
    if (!rt || !rectToWidget(*rt, viewport, toWidget))
        return false;
    alpha = graphic.inheritedAlpha();
    return alpha > 0;
}

void paintGraphic(cairo_t* cr, const engine::Graphic& graphic, const Viewport& viewport)
{
    cairo_matrix_t toWidget;
    double alpha = 0;
    if (!shownAt(graphic, viewport, toWidget, alpha))
        return;
    const engine::RectTransform* rt = graphic.rectTransform();
    cairo_save(cr);
    // Multiplies into the matrix cr already has, so the caller's own transform still applies
    // underneath.
    cairo_transform(cr, &toWidget);
    if (auto* text = dynamic_cast<const engine::Text*>(&graphic)) {
        paintText(cr, *text, rt->rect(), alpha);
    } else if (auto* image = dynamic_cast<const engine::Image*>(&graphic);
               image && image->sprite() && !image->sprite()->rgba.empty()) {
        paintSprite(cr, *image, rt->rect(), alpha);
    } else {
        // Also the way for an image without a sprite, or whose sprite has no pixel data: its mesh
        // is filled in plain colours.
        fillMesh(cr, graphic.mesh(), alpha);
    }
    cairo_restore(cr);
}

// Walks up from the graphic's own object, so part itself counts as within, and so do descendants
// at any depth.
bool within(const engine::Graphic& graphic, const engine::Object* part)
{
    for (const engine::Object* o = &graphic.object(); o; o = o->parent())
        if (o == part)
            return true;
    return false;
}

// The graphics inside part, or outside it, clipped to the app's screen.
void paintGraphics(cairo_t* cr, engine::Runtime& runtime, const Viewport& viewport, const engine::Object* part,
                   bool inside)
{
    Viewport::Area screen = viewport.screenArea();
    cairo_rectangle(cr, screen.x, screen.y, screen.width, screen.height);
    // This clip outlives the function: callers wrap the call in a save and restore, and whatever
    // paintUi draws afterwards is cut to the screen as well.
    cairo_clip(cr);
    // With a null part the filter is off and every graphic is painted, whatever inside says.
    for (engine::Graphic* g : engine::graphicsInDrawOrder(runtime))
        if (!part || within(*g, part) == inside)
            paintGraphic(cr, *g, viewport);
}

// FNV-1a over the values a paint reads.
class Digest {
public:
    // Hashes the raw bytes of the value, so a pointer counts by its address, not by what it points
    // to. Types that own memory fail the assertion and need their own overload, as strings have.
    template<typename T>
    void add(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        addBytes(&value, sizeof value);
    }
    void add(const std::string& text)
    {
        // The length goes in first to keep neighbouring texts apart: "ab" then "c" would otherwise
        // feed the same characters as "a" then "bc".
        add(text.size());
        addBytes(text.data(), text.size());
    }
    void addBytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            m_value = (m_value ^ p[i]) * 0x100000001b3ull;
    }
    std::uint64_t value() const { return m_value; }

private:
    std::uint64_t m_value = 0xcbf29ce484222325ull;
};

void addVertices(Digest& digest, const std::vector<UIVertex>& mesh)
{
    digest.add(mesh.size());
    for (const UIVertex& v : mesh) {
        digest.add(v.position.x);
        digest.add(v.position.y);
        digest.add(v.color);
    }
}

// What paintGraphic reads of one graphic.
void addGraphic(Digest& digest, const engine::Graphic& graphic, const Viewport& viewport)
{
    cairo_matrix_t toWidget;
    double alpha = 0;
    // A hidden graphic adds nothing, so changes to it ask for no repaint until it shows.
    if (!shownAt(graphic, viewport, toWidget, alpha))
        return;
    const engine::RectTransform* rt = graphic.rectTransform();
    digest.add(&graphic);
    digest.add(toWidget);
    digest.add(alpha);
    digest.add(rt->rect());
    if (auto* text = dynamic_cast<const engine::Text*>(&graphic)) {
        digest.add(text->text());
        digest.add(text->fontSize());
        digest.add(text->alignment());
    } else if (auto* image = dynamic_cast<const engine::Image*>(&graphic);
               image && image->sprite() && !image->sprite()->rgba.empty()) {
        // The sprite stands in by its address and byte count; its pixels are not read here.
        digest.add(image->sprite().get());
        digest.add(image->sprite()->rgba.size());
        digest.add(image->color());
        // A sprite is painted without the mesh, so the mesh is left out. Text goes on to it,
        // because its vertex colours fill the glyphs.
        return;
    }
    addVertices(digest, graphic.mesh());
}

// As paintGraphics walks them.
void addGraphics(Digest& digest, engine::Runtime& runtime, const Viewport& viewport, const engine::Object* part,
                 bool inside)
{
    // These go in even when the scale is 0, so a widget growing from nothing gets a new digest.
    for (double v : {viewport.scale, viewport.offsetX, viewport.offsetY, double(viewport.screenWidth),
                     double(viewport.screenHeight), viewport.widgetWidth, viewport.widgetHeight})
        digest.add(v);
    if (viewport.scale <= 0)
        return;
    // The hash depends on order, so two graphics that swap places in the draw order change it even
    // if neither changed itself.
    for (engine::Graphic* g : engine::graphicsInDrawOrder(runtime))
        if (!part || within(*g, part) == inside)
            addGraphic(digest, *g, viewport);
}

} // namespace

std::uint64_t uiDigest(engine::Runtime& runtime, const Viewport& viewport, const engine::Object* without)
{
    Digest digest;
    addGraphics(digest, runtime, viewport, without, false);
    if (viewport.scale > 0) {
        // The GUI's commands are painted by paintUi only, which is why partDigest has no such
        // loop.
        for (const engine::GuiCommand& c : engine::Gui::of(runtime).commands()) {
            digest.add(c.kind);
            digest.add(c.rect);
            digest.add(c.text);
            digest.add(c.windowId);
        }
    }
    return digest.value();
}

void paintUi(cairo_t* cr, engine::Runtime& runtime, const Viewport& viewport, const engine::Object* without)
{
    cairo_save(cr);
    // Blackens everything first; the graphics are then clipped to the app's screen, and what stays
    // black around it is the letterbox.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (viewport.scale > 0) {
        paintGraphics(cr, runtime, viewport, without, false);
        // The immediate-mode GUI draws over everything else.
        cairo_translate(cr, viewport.offsetX, viewport.offsetY);
        // Offset first, then scale, so a screen pixel x lands on offsetX + x * scale, the same sum
        // as Viewport::screenToWidget.
        cairo_scale(cr, viewport.scale, viewport.scale);
        paintGuiCommands(cr, engine::Gui::of(runtime).commands());
    }
    cairo_restore(cr);
}

std::uint64_t partDigest(engine::Runtime& runtime, const Viewport& viewport, const engine::Object& part)
{
    Digest digest;
    addGraphics(digest, runtime, viewport, &part, true);
    return digest.value();
}

void paintPart(cairo_t* cr, engine::Runtime& runtime, const Viewport& viewport, const engine::Object& part)
{
    // With no scale every matrix would be squashed to nothing, so there is nothing to paint.
    if (viewport.scale <= 0)
        return;
    cairo_save(cr);
    paintGraphics(cr, runtime, viewport, &part, true);
    cairo_restore(cr);
}

bool clickAt(engine::Runtime& runtime, const Viewport& viewport, double widgetX, double widgetY)
{
    if (!viewport.containsWidgetPoint(widgetX, widgetY))
        return false;
    Viewport::Point p = viewport.widgetToScreen(widgetX, widgetY);
    // The GUI takes the point with y down, as it comes from the viewport. Its click does not count
    // in the returned value.
    engine::Gui::of(runtime).click(float(p.x), float(p.y));
    // The raycast takes screen points with y up.
    return engine::pointerClick(runtime, {float(p.x), float(viewport.screenHeight - p.y)});
}

} // namespace desktop
