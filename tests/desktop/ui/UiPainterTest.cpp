/*
 * Checks how UI trees are painted and clicked: tests build small object trees in the fixture's
 * runtime, paint them through cairo into a Canvas and read pixels back. The screen is 200 × 200
 * unless a test resizes it, so on a canvas of that size one unit is one pixel. Rects are placed
 * with y up but pixels are read with y down, so a height y is found at row 200 - y. Tests that
 * build a tree per case destroy it and run frames() before the next round, so that no round sees
 * the objects of the one before. The last two tests read no pixels: one sends clicks through a
 * letterboxed viewport, the other compares digests.
 */
#include "Canvas.hpp"
#include "engine/ui/UiFixture.hpp"

#include "engine/Object.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/CanvasGroup.hpp"
#include "engine/ui/Gui.hpp"
#include "engine/ui/GuiDrawer.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/MeshModifier.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Text.hpp"
#include "hosts/desktop/ui/UiPainter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

using namespace engine;
using desktop::Viewport;
using desktop::test::Canvas;
using desktop::test::Pixel;

namespace {

// Colours the vertices by height: red at the top of the rect, blue at the bottom.
struct RedOverBlue : MeshModifier {
    void modifyMesh(std::vector<UIVertex>& triangles) override
    {
        // The mesh has y up, so the top is the greatest y. front() on an empty list is undefined,
        // hence the 0, which is then compared with nothing.
        float top = triangles.empty() ? 0 : triangles.front().position.y;
        for (const UIVertex& v : triangles)
            top = std::max(top, v.position.y);
        // The exact float comparison holds because top was copied from one of these vertices.
        // Whatever is not at that height turns blue.
        for (UIVertex& v : triangles)
            v.color = v.position.y == top ? Color32{255, 0, 0, 255} : Color32{0, 0, 255, 255};
    }
};

// One GUI button over the top-left 50 × 50 of the screen. A press is counted only when onGui runs,
// so tests call frames() before they read presses.
struct Toolbar : Component, GuiDrawer {
    int presses = 0;
    void onGui(Gui& gui) override
    {
        if (gui.button({0, 0, 50, 50}, "Menu"))
            ++presses;
    }
};

struct Ink {
    int count = 0;
    // Inclusive bounds. They start inverted, beyond any canvas coordinate, so the first inked
    // pixel replaces all four; while count is 0 they mean nothing.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

struct UiPainterTest : test::UiFixture {
    // A small screen painted 1:1, so screen pixels are canvas pixels (y down).
    UiPainterTest() { rt.screen().setSize(200, 200); }

    // A rect with its bottom-left corner at (x, y) on screen, y up.
    Object& placed(const std::string& name, float x, float y, float w, float h, Object* parent = nullptr)
    {
        Object& o = Object::create(name, parent);
        auto& rect = rectTransformOf(o);
        // With both anchors on one point the size delta is the whole size, and the zero pivot
        // makes the anchored position that of the rect's own bottom-left corner. Under a parent, x
        // and y count from the parent's corner.
        rect.setAnchors({0, 0}, {0, 0});
        rect.setPivot({0, 0});
        rect.setAnchoredPosition({x, y});
        rect.setSizeDelta({w, h});
        return o;
    }

    void paint(Canvas& canvas, const Viewport& viewport)
    {
        desktop::paintUi(canvas.cr, rt, viewport);
    }
    // Fits the 200 × 200 screen set in the constructor. A test that resizes the screen has to
    // build its own viewport.
    void paint(Canvas& canvas) { paint(canvas, Viewport::fit(canvas.width, canvas.height, 200, 200)); }

    // x1 and y1 are exclusive, so two regions that meet at column 100 share no pixel and their
    // counts add up.
    static Ink inkIn(Canvas& canvas, int x0, int y0, int x1, int y1)
    {
        Ink ink;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (canvas.at(x, y).ink()) {
                    ++ink.count;
                    ink.minX = std::min(ink.minX, x);
                    ink.maxX = std::max(ink.maxX, x);
                    ink.minY = std::min(ink.minY, y);
                    ink.maxY = std::max(ink.maxY, y);
                }
        return ink;
    }
};

// The tolerance takes up rounding: half of 255 is 127.5, which may end as 127 or 128.
void expectColour(Pixel p, int r, int g, int b, int tolerance = 2)
{
    EXPECT_NEAR(p.r, r, tolerance);
    EXPECT_NEAR(p.g, g, tolerance);
    EXPECT_NEAR(p.b, b, tolerance);
}

} // namespace

TEST_F(UiPainterTest, ImageFillsItsRectInItsColourWithYUpTurnedDown)
{
    placed("image", 10, 20, 30, 40).addComponent<Image>().setColor({1, 0.5f, 0, 1});
    Canvas canvas(200, 200);
    paint(canvas);

    // y up 20..60 is rows 140..180 counted from the top.
    expectColour(canvas.at(25, 160), 255, 128, 0);
    // One pixel inside the top-left corner at (10, 140), so a rect shifted by a few pixels is
    // noticed.
    expectColour(canvas.at(11, 141), 255, 128, 0);
    // Without the turn of the y axis the rect would fill rows 20..60, and this pixel would be in
    // the middle of it.
    EXPECT_TRUE(canvas.at(25, 40).black()) << "the rect mirrored";
    // One point five pixels or so beyond each side: left, right, below and above.
    EXPECT_TRUE(canvas.at(5, 160).black());
    EXPECT_TRUE(canvas.at(45, 160).black());
    EXPECT_TRUE(canvas.at(25, 185).black());
    EXPECT_TRUE(canvas.at(25, 135).black());
}

TEST_F(UiPainterTest, StretchedImageFillsTheScreenAndLeavesTheBarsBlack)
{
    Object& o = Object::create("full");
    rectTransformOf(o).stretchToParent();
    o.addComponent<Image>().setColor(Color::white());
    Object& corner = placed("corner", 0, 0, 20, 20);
    corner.addComponent<Image>().setColor({0, 1, 0, 1});
    // Sticks out of the screen's left edge into the bar of a wide window.
    placed("overflow", -100, 90, 110, 20).addComponent<Image>().setColor({1, 0, 0, 1});

    struct Case {
        const char* name;
        int width, height;
        int insideX, insideY, barX, barY;
        int cornerX, cornerY; // the green square at the screen's bottom-left, in the widget
    };
    // Wide: scale 1 with bars of 100, so the green square covers x 100..120 and rows 180..200. The
    // overflow image would reach x 0..110 there, so (50, 100) is black only if it is clipped to
    // the screen. Tall: scale 0.5, the screen in rows 100..200, the green square 10 pixels wide.
    const Case cases[] = {
        {"wide", 400, 200, 200, 100, 50, 100, 105, 195},
        {"tall", 100, 300, 50, 150, 50, 20, 2, 198},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(c.width, c.height);
        // What the widget showed before.
        cairo_set_source_rgb(canvas.cr, 0.5, 0.5, 1);
        // Because the whole widget is coloured first, black in the bars can come only from the
        // paint itself.
        cairo_paint(canvas.cr);
        paint(canvas);
        expectColour(canvas.at(c.insideX, c.insideY), 255, 255, 255);
        EXPECT_TRUE(canvas.at(c.barX, c.barY).black());
        expectColour(canvas.at(c.cornerX, c.cornerY), 0, 255, 0);
    }
}

TEST_F(UiPainterTest, AlphaOfTheColourAndOfEveryCanvasGroupAboveMultiply)
{
    struct Case {
        float outerGroup, innerGroup, colourAlpha;
        int grey;
    };
    // White over black shows the product of the three alphas as grey: 1 × 0.5 × 0.5 is 0.25, and
    // 0.25 × 255 is about 64.
    const Case cases[] = {
        {1, 1, 1, 255},
        {0.5f, 1, 1, 128},
        {1, 0.5f, 0.5f, 64},
        {0.5f, 0.5f, 1, 64},
        {0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outerGroup << " " << c.innerGroup << " " << c.colourAlpha);
        Object& outer = placed("outer", 0, 0, 200, 200);
        outer.addComponent<CanvasGroup>().setAlpha(c.outerGroup);
        Object& inner = Object::create("inner", &outer);
        inner.addComponent<CanvasGroup>().setAlpha(c.innerGroup);
        Object& image = placed("image", 50, 50, 100, 100, &inner);
        image.addComponent<Image>().setColor({1, 1, 1, c.colourAlpha});

        Canvas canvas(200, 200);
        paint(canvas);
        expectColour(canvas.at(100, 100), c.grey, c.grey, c.grey);
        // A tree left standing would be painted along with the next one and brighten its grey.
        outer.destroy();
        frames();
    }
}

TEST_F(UiPainterTest, RotationTurnsTheRectCounterClockwiseAboutItsPivot)
{
    struct Case {
        float degrees;
        int onX, onY, offX, offY; // canvas pixels, y down, about the centre (100, 100)
    };
    // The bar reaches 50 from the centre along its length and 5 across. At 45 degrees (130, 70)
    // lies 42 up and to the right, on the bar, while (130, 130) lies 42 off it. The 90 degree case
    // looks the same turned either way; the cases of 45 and -45 tell the direction.
    const Case cases[] = {
        {0, 140, 100, 100, 140},
        {90, 100, 60, 140, 100},
        {45, 130, 70, 130, 130},
        {-45, 130, 130, 130, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // A bar 100 × 10 centred on the screen.
        Object& bar = Object::create("bar");
        auto& rect = rectTransformOf(bar);
        // Anchors and pivot are left at their defaults, which the expected pixels need to be the
        // centre.
        rect.setSizeDelta({100, 10});
        rect.setRotation(c.degrees);
        bar.addComponent<Image>().setColor(Color::white());

        Canvas canvas(200, 200);
        paint(canvas);
        expectColour(canvas.at(c.onX, c.onY), 255, 255, 255);
        EXPECT_TRUE(canvas.at(c.offX, c.offY).black());
        bar.destroy();
        frames();
    }
}

TEST_F(UiPainterTest, VertexColoursOfARewrittenMeshBlendFromTopToBottom)
{
    Object& o = placed("gradient", 0, 0, 200, 200);
    o.addComponent<Image>();
    o.addComponent<RedOverBlue>();
    Canvas canvas(200, 200);
    paint(canvas);

    // Rows 2 and 197 lie about 1% from the edges, where the blend is still near 252 of 255, hence
    // the limits of 240 and 15.
    Pixel top = canvas.at(100, 2);
    Pixel middle = canvas.at(100, 100);
    Pixel bottom = canvas.at(100, 197);
    EXPECT_GT(top.r, 240);
    EXPECT_LT(top.b, 15);
    EXPECT_LT(bottom.r, 15);
    EXPECT_GT(bottom.b, 240);
    EXPECT_NEAR(middle.r, 128, 8);
    EXPECT_NEAR(middle.b, 128, 8);
    // Both triangles of the quad blend alike: no seam along the diagonal.
    EXPECT_NEAR(canvas.at(20, 100).r, canvas.at(180, 100).r, 4);
}

TEST_F(UiPainterTest, SpritePixelsStretchOverTheRectTintedAndTheRightWayUp)
{
    auto sprite = std::make_shared<Sprite>();
    sprite->name = "quarters";
    sprite->width = 2;
    sprite->height = 2;
    // Rows top to bottom: red, green / blue, white.
    sprite->rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Object& o = placed("picture", 0, 0, 200, 200);
    auto& image = o.addComponent<Image>();
    image.setSprite(sprite);

    Canvas canvas(200, 200);
    paint(canvas);
    // Each sprite pixel covers 100 × 100 here. Reading 10 pixels from the corners keeps clear of
    // the middle, where neighbours could blend.
    expectColour(canvas.at(10, 10), 255, 0, 0);
    expectColour(canvas.at(190, 10), 0, 255, 0);
    expectColour(canvas.at(10, 190), 0, 0, 255);
    expectColour(canvas.at(190, 190), 255, 255, 255);

    image.setColor({1, 0.5f, 1, 0.5f});
    // A fresh canvas, since the half-transparent image would otherwise mix with the picture
    // painted before.
    Canvas tinted(200, 200);
    paint(tinted);
    // The tint multiplies first and alpha then fades towards black: white becomes (255, 128, 255)
    // and ends at (128, 64, 128); green keeps only its halved channel, 128, and ends at 64.
    expectColour(tinted.at(190, 190), 128, 64, 128);
    expectColour(tinted.at(190, 10), 0, 64, 0);
}

TEST_F(UiPainterTest, TextInksOnlyInsideItsRectWhereItsAlignmentPutsIt)
{
    struct Case {
        const char* name;
        TextAnchor alignment;
        std::string text;
        // Each flag must match exactly: false means that this half holds no ink at all. Centred
        // text crosses both midlines and so inks all four halves.
        bool inkTop, inkBottom, inkLeft, inkRight; // which halves of the rect hold ink
    };
    const Case cases[] = {
        {"upper left", TextAnchor::UpperLeft, "Hi", true, false, true, false},
        {"lower right", TextAnchor::LowerRight, "Hi", false, true, false, true},
        {"middle centre", TextAnchor::MiddleCenter, "Hi", true, true, true, true},
        {"wrapped to the width, overflow cut", TextAnchor::UpperLeft,
         "one two three four five six seven eight nine ten eleven twelve", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rect x 40..160, y-down rows 50..150.
        Object& o = placed("label", 40, 50, 120, 100);
        auto& text = o.addComponent<Text>();
        text.setText(c.text);
        text.setFontSize(20);
        text.setAlignment(c.alignment);
        text.setColor({1, 1, 0, 1});

        Canvas canvas(200, 200);
        paint(canvas);
        Ink all = inkIn(canvas, 0, 0, 200, 200);
        Ink inside = inkIn(canvas, 40, 50, 160, 150);
        // Without this, a paint that drew no text would pass the comparison of counts below with 0
        // on both sides.
        EXPECT_GT(inside.count, 20);
        EXPECT_EQ(all.count, inside.count) << "ink outside the rect";
        EXPECT_EQ(inkIn(canvas, 40, 50, 160, 100).count > 0, c.inkTop);
        EXPECT_EQ(inkIn(canvas, 40, 100, 160, 150).count > 0, c.inkBottom);
        EXPECT_EQ(inkIn(canvas, 40, 50, 100, 150).count > 0, c.inkLeft);
        EXPECT_EQ(inkIn(canvas, 100, 50, 160, 150).count > 0, c.inkRight);
        // The glyphs are in the text's colour somewhere.
        bool yellow = false;
        // Smoothed glyph edges are dimmer than the text's colour, so one pixel at nearly full
        // strength is enough and ends the search.
        for (int y = 50; y < 150 && !yellow; ++y)
            for (int x = 40; x < 160 && !yellow; ++x)
                yellow = canvas.at(x, y).r > 240 && canvas.at(x, y).g > 240 && canvas.at(x, y).b < 15;
        EXPECT_TRUE(yellow);
        o.destroy();
        frames();
    }
}

TEST_F(UiPainterTest, FontSizeSetsTheHeightOfTheGlyphs)
{
    int heights[2] = {};
    for (int i = 0; i < 2; ++i) {
        Object& o = placed("label", 0, 0, 200, 200);
        auto& text = o.addComponent<Text>();
        // One capital, with no part below the baseline, so the ink's height is the height of the
        // letter.
        text.setText("H");
        text.setFontSize(i == 0 ? 20 : 60);
        Canvas canvas(200, 200);
        paint(canvas);
        Ink ink = inkIn(canvas, 0, 0, 200, 200);
        // Both bounds are inclusive, hence the 1. With no ink the result is hugely negative and
        // fails the checks below.
        heights[i] = ink.maxY - ink.minY + 1;
        o.destroy();
        frames();
    }
    // A capital is about 0.73 of the font size in the stock sans.
    EXPECT_NEAR(heights[0], 15, 3);
    EXPECT_NEAR(heights[1], 44, 4);
}

TEST_F(UiPainterTest, GuiCommandsPaintOverTheGraphics)
{
    placed("full", 0, 0, 200, 200).addComponent<Image>().setColor({1, 0, 0, 1});
    Object::create("toolbar").addComponent<Toolbar>();
    // The button exists only through onGui, so a frame has to run before the paint.
    frames();
    Canvas canvas(200, 200);
    paint(canvas);
    // Inside the button but near its left edge and low down, away from the caption.
    Pixel button = canvas.at(5, 40);
    EXPECT_LT(button.r, 200) << "the GUI button is under the red image";
    // Red showing through from the image would lift r above g, so equal channels mean the button
    // covers it.
    EXPECT_EQ(button.r, button.g);
    expectColour(canvas.at(100, 100), 255, 0, 0);
    // Its caption is white ink on the button.
    bool white = false;
    // Asking for blue as well as red rules out the image, whose blue is 0; the button's own face
    // was found darker than 200 above.
    for (int y = 0; y < 50 && !white; ++y)
        for (int x = 0; x < 50 && !white; ++x)
            white = canvas.at(x, y).r > 200 && canvas.at(x, y).b > 200;
    EXPECT_TRUE(white);
}

TEST_F(UiPainterTest, APartPaintedAboveThePagesIsLeftOutBelowAndPaintedAloneOverWhatIsThere)
{
    placed("scene", 0, 0, 200, 200).addComponent<Image>().setColor({1, 0, 0, 1});
    Object& popup = placed("popup", 0, 0, 200, 200);
    popup.addComponent<Image>().setColor({0, 0, 0, 0.5f}); // a dimmed backdrop
    placed("panel", 50, 50, 100, 100, &popup).addComponent<Image>().setColor({0, 0, 1, 1});

    Canvas below(200, 200);
    // The last argument names the subtree to leave out. The panel goes with its parent: the centre
    // is red, neither blue nor dimmed.
    desktop::paintUi(below.cr, rt, Viewport::fit(200, 200, 200, 200), &popup);
    expectColour(below.at(100, 100), 255, 0, 0);
    expectColour(below.at(10, 10), 255, 0, 0);

    // Over a page of green: the page shows dimmed around the panel.
    Canvas above(200, 200);
    cairo_set_source_rgb(above.cr, 0, 1, 0);
    cairo_paint(above.cr);
    // paintPart neither clears the canvas nor draws the scene, so half of the green, 128, remains
    // under the backdrop and no red appears.
    desktop::paintPart(above.cr, rt, Viewport::fit(200, 200, 200, 200), popup);
    expectColour(above.at(100, 100), 0, 0, 255);
    expectColour(above.at(10, 10), 0, 128, 0);
}

TEST_F(UiPainterTest, ClickInALetterboxedWindowReachesTheButtonUnderItAndTheBarsReachNothing)
{
    rt.screen().setSize(1080, 1920);
    // A button over the top-left corner of the screen: y up 1820..1920.
    Object& o = placed("button", 0, 1820, 200, 100);
    o.addComponent<Image>();
    auto& button = o.addComponent<Button>();
    int clicks = 0;
    button.onClick.subscribe([&] { ++clicks; });
    auto& toolbar = Object::create("toolbar").addComponent<Toolbar>();

    // Widget 1000 × 960: scale 0.5, the screen from x 230 to 770.
    Viewport v = Viewport::fit(1000, 960, 1080, 1920);
    // (250, 10) is screen point ((250 - 230) / 0.5, 10 / 0.5) = (40, 20), which lies under both
    // the button and the toolbar's 50 × 50, so one click reaches both.
    EXPECT_TRUE(desktop::clickAt(rt, v, 250, 10));
    EXPECT_EQ(clicks, 1);
    frames();
    EXPECT_EQ(toolbar.presses, 1) << "the GUI hears the click at screen (40, 20)";

    EXPECT_FALSE(desktop::clickAt(rt, v, 60, 25)) << "left bar";
    // This maps to screen point (4, 1900): inside the screen, but with nothing there to take the
    // click.
    EXPECT_FALSE(desktop::clickAt(rt, v, 232, 950)) << "bottom of the screen";
    frames();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(toolbar.presses, 1);
}

// The digest that decides whether the drawing is painted again: it moves with each change a
// paint would show, and stays with a frame that changed nothing.
TEST_F(UiPainterTest, TheDigestChangesWithWhatAPaintShowsAndOnlyThen)
{
    struct Case {
        const char* name;
        std::function<void(Image&, Text&)> change;
        bool shows;
    };
    // The move is a single unit, from x 10 to 11. The first case changes nothing yet still runs
    // frames, so a digest that moved with time alone would fail it.
    const Case cases[] = {
        {"nothing", [](Image&, Text&) {}, false},
        {"a colour", [](Image& image, Text&) { image.setColor({0, 1, 0, 1}); }, true},
        {"a turn", [](Image& image, Text&) { rectTransformOf(image.object()).setRotation(10); }, true},
        {"a move", [](Image& image, Text&) { rectTransformOf(image.object()).setAnchoredPosition({11, 20}); }, true},
        {"a text", [](Image&, Text& text) { text.setText("Bye"); }, true},
        {"a font size", [](Image&, Text& text) { text.setFontSize(20); }, true},
        {"hidden", [](Image& image, Text&) { image.object().setActive(false); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object& root = placed("root", 0, 0, 200, 200);
        auto& image = placed("image", 10, 20, 30, 40, &root).addComponent<Image>();
        auto& text = placed("label", 40, 50, 120, 100, &root).addComponent<Text>();
        text.setText("Hi");
        // Lets the new tree settle first, so that the digests differ only by the change under
        // test.
        frames();
        Viewport viewport = Viewport::fit(200, 200, 200, 200);
        std::uint64_t before = desktop::uiDigest(rt, viewport);
        c.change(image, text);
        frames();
        EXPECT_EQ(desktop::uiDigest(rt, viewport) != before, c.shows);
        root.destroy();
        frames();
    }
}
