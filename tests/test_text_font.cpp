// The built-in font and the line breaking of the words in pictures.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uTextFont.h"
#include "uUtf8Text.h"

namespace lumivex::host {
namespace {

// A glyph copied onto the wrong character, or left blank, would make two
// characters look alike: every printable character has its own glyph, and
// only the space is blank.
TEST(TextFont, EveryPrintableCharacterHasItsOwnGlyph) {
  std::set<std::array<std::uint8_t, kGlyphHeight>> seen;
  for (int c = 32; c < 127; ++c) {
    const auto rows = GlyphRows(static_cast<char>(c));
    int inked = 0;
    for (const std::uint8_t row : rows) {
      EXPECT_EQ(row >> kGlyphWidth, 0) << static_cast<char>(c);
      inked += row != 0 ? 1 : 0;
    }
    EXPECT_EQ(inked == 0, c == ' ') << static_cast<char>(c);
    EXPECT_TRUE(seen.insert(rows).second) << "glyph of '" << static_cast<char>(c) << "' repeats";
  }
  // Capitals and digits stand on the baseline: nothing below it.
  for (const char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
    const auto rows = GlyphRows(c);
    EXPECT_NE(rows[kCapHeight - 1], 0) << c;
    for (int row = kCapHeight; row < kGlyphHeight; ++row) {
      EXPECT_EQ(rows[row], 0) << c;
    }
  }
  // Any other code point is drawn as the box, a glyph of its own.
  const auto box = GlyphRows(kReplacementCharacter);
  EXPECT_TRUE(seen.insert(box).second) << "the box is the glyph of a printable character";
  for (const char32_t c : {0x00u, 0x0Au, 0x1Fu, 0x7Fu, 0xE9u, 0x5F62u, 0x1F600u, 0x110000u}) {
    EXPECT_EQ(GlyphRows(c), box) << static_cast<std::uint32_t>(c);
  }
}

// The glyphs DrawText left in image, one per advance from (0, 0) at scale 1.
std::vector<std::array<std::uint8_t, kGlyphHeight>> GlyphsDrawn(const TImage &image, int count) {
  std::vector<std::array<std::uint8_t, kGlyphHeight>> glyphs(static_cast<std::size_t>(count));
  for (int g = 0; g < count; ++g) {
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int col = 0; col < kGlyphWidth; ++col) {
        const int x = g * kGlyphAdvance + col;
        const bool inked = image.Rgb[(static_cast<std::size_t>(row) * image.Width + x) * 3] != 0;
        glyphs[g][row] |= static_cast<std::uint8_t>(inked ? 1 << (kGlyphWidth - 1 - col) : 0);
      }
    }
  }
  return glyphs;
}

// Text is UTF-8: one glyph per code point, the box for each the font lacks
// and for each broken sequence, never one per byte.
TEST(TextFont, DrawsOneGlyphPerCodePoint) {
  constexpr char32_t kBox = kReplacementCharacter;
  struct Case {
    std::string Text;
    std::u32string Glyphs;
  };
  const Case cases[] = {
      {"été.ini", {kBox, 't', kBox, '.', 'i', 'n', 'i'}},
      {"\xD0\xA4\xD0\xB8\xD0\xB3", {kBox, kBox, kBox}}, // "Фиг"
      {"\xE5\xBD\xA2.png", {kBox, '.', 'p', 'n', 'g'}}, // "形.png"
      {"a\xF0\x9F\x98\x80"
       "b",
       {'a', kBox, 'b'}},                   // four bytes, one glyph
      {"a\xE5\xBD", {'a', kBox}},           // a sequence cut short
      {"\xFF\x80x", {kBox, kBox, 'x'}},     // bytes of no sequence
      {"\xED\xA0\x80", {kBox, kBox, kBox}}, // a surrogate
      {"\xC0\xAF", {kBox, kBox}},           // an overlong '/'
  };
  for (const Case &c : cases) {
    const auto count = static_cast<int>(c.Glyphs.size());
    EXPECT_EQ(TextWidth(c.Text, 1), count * kGlyphAdvance - 1) << c.Text;
    TImage image{count * kGlyphAdvance + kGlyphAdvance, kGlyphHeight,
                 std::vector<std::uint8_t>((count + 1) * kGlyphAdvance * kGlyphHeight * 3, 0)};
    DrawText(image, {0, 0, 1}, c.Text, {255, 255, 255});
    const auto drawn = GlyphsDrawn(image, count + 1);
    for (int g = 0; g < count; ++g) {
      EXPECT_EQ(drawn[g], GlyphRows(c.Glyphs[g])) << c.Text << ", glyph " << g;
    }
    EXPECT_EQ(drawn[count], GlyphRows(' ')) << c.Text << ": nothing after the last glyph";
  }
}

TEST(TextFont, WrapsAtSpacesAndCutsWhatCannotFit) {
  struct Case {
    std::string Text;
    int Characters; // the width, in characters at scale 1
    std::vector<std::string> Lines;
  };
  const Case cases[] = {
      {"no unit placed", 40, {"no unit placed"}},
      {"no unit placed", 14, {"no unit placed"}}, // exactly one line
      {"no unit placed", 13, {"no unit", "placed"}},
      {"a unit needs 1440 columns", 10, {"a unit", "needs 1440", "columns"}},
      {"PanelDimension x", 5, {"Panel", "Dimen", "sion", "x"}},
      {"", 10, {}},
      {"abc", 0, {"a", "b", "c"}}, // at least one character a line
      // Widths count code points, and a cut never splits one.
      {"\xE5\xBD\xA2\xE5\xBD\xA2\xE5\xBD\xA2 ab",
       2,
       {"\xE5\xBD\xA2\xE5\xBD\xA2", "\xE5\xBD\xA2", "ab"}},
      {"été xy", 3, {"été", "xy"}},
  };
  for (const Case &c : cases) {
    const int width = c.Characters * kGlyphAdvance - 1;
    EXPECT_EQ(WrapText(c.Text, 1, width), c.Lines) << c.Text << " in " << c.Characters;
    EXPECT_EQ(WrapText(c.Text, 3, width * 3), c.Lines) << c.Text << " at scale 3";
    for (const std::string &line : WrapText(c.Text, 2, width * 2)) {
      EXPECT_LE(TextWidth(line, 2), std::max(width * 2, TextWidth("a", 2))) << line;
    }
  }
}

TEST(TextFont, DrawsInkedCellsOnlyAndClipsAtTheEdges) {
  TImage image{20, 12, std::vector<std::uint8_t>(20 * 12 * 3, 0)};
  const shape::TRgb ink = {255, 1, 2};
  DrawText(image, {-3, 2, 2}, "|", ink); // a bar in the glyph's middle column, cut at the left
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inked = image.Rgb[(y * 20 + x) * 3] == 255;
      // The middle column (cells 2) at scale 2 from x = -3 covers x = 1 and 2.
      const bool expected = (x == 1 || x == 2) && y >= 2;
      EXPECT_EQ(inked, expected) << x << ", " << y;
    }
  }
}

} // namespace
} // namespace lumivex::host
