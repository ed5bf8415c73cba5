#pragma once

#include <cairo.h>

#include <string>

namespace desktop {

enum class TextAlign { Start, Center, End };

// Where a text sits in its box, across and down.
struct TextPlacement {
    TextAlign horizontal = TextAlign::Start;
    TextAlign vertical = TextAlign::Start;
};

// Adds the glyph outlines of text to the current path of cr, laid out with Pango in the box
// (0, 0)-(width, height) of user space with y down: fontSize user units high, lines broken at
// words (inside a word that alone is too wide) to the box's width, placed as asked. The
// caller fills or clips; lines beyond the box are there for the caller's clip to cut.
void addTextPath(cairo_t* cr, const std::string& text, double fontSize, double width, double height,
                 TextPlacement placement);

} // namespace desktop
