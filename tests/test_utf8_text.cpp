// The host's UTF-8 text: decoding, paths in any language, and console text
// handed over in whole code points.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uConsoleText.h"
#include "uUtf8Text.h"

namespace lumivex::host {
namespace {

constexpr char32_t kBad = kReplacementCharacter;

std::u32string Decode(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    out += NextCodePoint(text, at);
  }
  return out;
}

// Valid sequences give their code point; a broken one gives one U+FFFD for
// its longest start that could have been valid, and decoding goes on after it.
TEST(Utf8Text, DecodesCodePointsAndMarksBrokenSequences) {
  struct Case {
    std::string Text;
    std::u32string CodePoints;
  };
  const Case cases[] = {
      {"A~", U"A~"},
      {"\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9"}, // été
      {"\xD0\xA4", U"\u0424"},                 // Ф
      {"\xE5\xBD\xA2", U"\u5F62"},             // 形
      {"\xF0\x9F\x98\x80", U"\U0001F600"},     // four bytes
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},     // the last code point
      {"\xE5\xBD", {kBad}},                    // cut at the end
      {"\xE5\xBD"
       "A",
       {kBad, 'A'}},                                  // cut before a letter
      {"\x80\xBF", {kBad, kBad}},                     // continuation bytes alone
      {"\xC0\xAF\xC1\xBF", {kBad, kBad, kBad, kBad}}, // overlong two-byte forms
      {"\xE0\x80\xAF", {kBad, kBad, kBad}},           // an overlong three-byte form
      {"\xED\xA0\x80", {kBad, kBad, kBad}},           // a surrogate
      {"\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}}, // beyond U+10FFFF
      {"\xF5\xFF", {kBad, kBad}},                     // bytes no sequence starts with
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Decode(c.Text), c.CodePoints) << c.Text;
    EXPECT_EQ(CodePointCount(c.Text), c.CodePoints.size()) << c.Text;
  }
  const std::string text = "a\xC3\xA9\xE5\xBD\xA2z";
  const std::size_t prefixes[] = {0, 1, 3, 6, 7, 7};
  for (std::size_t n = 0; n < std::size(prefixes); ++n) {
    EXPECT_EQ(CodePointPrefix(text, n), prefixes[n]) << n;
  }
}

// What may be decoded before more bytes come: all but a sequence cut at the
// end; a broken sequence is decoded at once.
TEST(Utf8Text, WholeSequencesLeaveOnlyACutSequenceBehind) {
  struct Case {
    std::string Text;
    std::size_t Whole;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"ab\xC3", 2},
      {"ab\xC3\xA9", 4},
      {"a\xE5", 1},
      {"a\xE5\xBD", 1},
      {"a\xE5\xBD\xA2", 4},
      {"\xF0\x9F\x98", 0},
      {"\xF0\x9F\x98\x80", 4},
      {"a\xE0\x80", 3}, // broken already: nothing to wait for
      {"a\xFF", 2},
      {"a\xC1", 2},
      {"\x80\x80\x80\x80\x80", 5},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(WholeSequencesPrefix(c.Text), c.Whole) << c.Text;
  }
}

TEST(Utf8Text, Utf16FromUtf8JoinsPairsAndMarksBrokenBytes) {
  EXPECT_EQ(Utf16FromUtf8("Mes formes \xC3\xA9t\xC3\xA9"), u"Mes formes \u00E9t\u00E9");
  EXPECT_EQ(Utf16FromUtf8("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16FromUtf8("a\xFF"
                          "b"),
            u"a\uFFFDb");
}

// A path made from UTF-8 names the file of that name on every system: UTF-16
// for the wide file API on Windows, the bytes themselves elsewhere.
TEST(Utf8Text, PathsFromUtf8InAnyLanguage) {
  const std::string folder = "Mes formes \xC3\xA9t\xC3\xA9";
  const std::string file = "\xD0\xA4\xD0\xB8\xD0\xB3\xD1\x83\xD1\x80\xD1\x8B \xE5\xBD\xA2.ini";
  const std::filesystem::path path = PathFromUtf8(folder + "/" + file);
#if defined(_WIN32)
  EXPECT_EQ(path.wstring(), L"Mes formes \u00E9t\u00E9/\u0424\u0438\u0433\u0443\u0440\u044B "
                            L"\u5F62.ini");
#else
  EXPECT_EQ(path.native(), folder + "/" + file);
#endif
  EXPECT_EQ(PathToUtf8(path.filename()), file);
  EXPECT_EQ(PathToUtf8(path.parent_path()), folder);
  EXPECT_EQ(PathToUtf8(PathFromUtf8(file).replace_extension(".mtl")),
            "\xD0\xA4\xD0\xB8\xD0\xB3\xD1\x83\xD1\x80\xD1\x8B \xE5\xBD\xA2.mtl");
}

// Console text: whatever the flushes cut, each piece handed over is whole
// code points, and together they are the text.
TEST(ConsoleText, HandsOverWholeCodePointsWhereverAFlushFalls) {
  const std::string line = "settings: Z:\\Mes formes \xC3\xA9t\xC3\xA9\\\xE5\xBD\xA2 "
                           "\xF0\x9F\x98\x80.ini\n";
  const std::u16string expected = Utf16FromUtf8(line);
  ASSERT_EQ(expected.find(u'\uFFFD'), std::u16string::npos);
  for (std::size_t cut = 0; cut <= line.size(); ++cut) {
    std::vector<std::u16string> pieces;
    {
      TConsoleTextBuf buffer([&](std::u16string_view piece) { pieces.emplace_back(piece); });
      std::ostream out(&buffer);
      out << line.substr(0, cut) << std::flush;
      for (const char c : line.substr(cut)) { // the rest byte by byte, each flushed
        out << c << std::flush;
      }
    }
    std::u16string joined;
    for (const std::u16string &piece : pieces) {
      EXPECT_EQ(piece.find(u'\uFFFD'), std::u16string::npos) << "cut at " << cut;
      joined += piece;
    }
    EXPECT_EQ(joined, expected) << "cut at " << cut;
  }
}

// Nothing waits for ever: a line end hands over what came before it without
// a flush, and a sequence still cut at the end goes as U+FFFD.
TEST(ConsoleText, LinesGoAtOnceAndACutEndGoesAtTheClose) {
  std::u16string written;
  {
    TConsoleTextBuf buffer([&](std::u16string_view piece) { written += piece; });
    std::ostream out(&buffer);
    out << "\xD0\xA4\n";
    EXPECT_EQ(written, u"\u0424\n");
    out << "x\xE5\xBD" << std::flush;
    EXPECT_EQ(written, u"\u0424\nx");
  }
  EXPECT_EQ(written, u"\u0424\nx\uFFFD");
}

} // namespace
} // namespace lumivex::host
