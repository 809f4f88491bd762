// uTextFont: words in pictures, from a small built-in 5 x 7 bitmap font of
// printable ASCII with descenders. Text is UTF-8: each code point the font
// lacks is drawn as one empty box.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uImage.h"

namespace lumivex::host {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 9;                // 7 above the baseline, 2 below
inline constexpr int kCapHeight = 7;                  // rows above the baseline
inline constexpr int kGlyphAdvance = kGlyphWidth + 1; // one blank column between glyphs
inline constexpr int kLineAdvance = kGlyphHeight + 1; // between the tops of two lines

// The glyph of a code point as kGlyphHeight rows, top first, the leftmost
// cell in bit 4; the box for one the font lacks.
std::array<std::uint8_t, kGlyphHeight> GlyphRows(char32_t codePoint);

// Where text goes: the top left corner of its first glyph, and the size of a
// font cell in pixels.
struct TTextSpot {
  int X, Y, Scale;
};

// Width in pixels of text drawn at scale, from the first inked column to the last.
int TextWidth(std::string_view text, int scale);

// Draws text with its glyphs' cells scale x scale pixels; what falls outside
// the image is left out.
void DrawText(TImage &image, TTextSpot at, std::string_view text, const shape::TRgb &colour);

// Breaks text at spaces into lines no wider than width pixels at scale; a
// word longer than a line is cut.
std::vector<std::string> WrapText(std::string_view text, int scale, int width);

} // namespace lumivex::host
