// The built-in font and the line breaking of the words in pictures.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uTextFont.h"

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
  // Anything else is drawn as a question mark.
  for (const char c : {'\0', '\n', '\x7f', '\xc3'}) {
    EXPECT_EQ(GlyphRows(c), GlyphRows('?')) << static_cast<int>(c);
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
  const TRgb ink = {255, 1, 2};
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
