// Our own private-profile lookup: the lexical rules over small files, the
// encodings, long lines and values, and files that are no files.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>

#include <gtest/gtest.h>

#include "support.h"
#include "uPrivateProfile.h"

namespace lumivex {
namespace {

constexpr std::u16string_view kKey[] = {u"PanelType"};

std::u16string Lookup(std::string_view bytes) {
  return LookupProfileText(bytes, u"Setup", kKey)[0];
}

std::u16string Ascii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

struct LexCase {
  const char *name;
  std::string_view file;
  std::u16string_view expected;
};

TEST(LookupProfileText, LexicalRules) {
  using namespace std::string_view_literals;
  const LexCase cases[] = {
      {"plain", "[Setup]\nPanelType=5\n", u"5"},
      {"no final line end", "[Setup]\nPanelType=5", u"5"},
      {"CR LF", "[Setup]\r\nPanelType=5\r\n", u"5"},
      {"lone CR", "[Other]\rPanelType=1\r[Setup]\rPanelType=5\r", u"5"},
      {"LF CR is two line ends", "[Setup]\n\rPanelType=5\n\r", u"5"},
      {"blanks around everything", " \t[ \tSetup\t ] \n \tPanelType \t= \t5\t \n", u"5"},
      {"section and key ignore case", "[sETUP]\npaneltype=5\n", u"5"},
      {"text after the last ] ignored", "[Setup] ; comment\nPanelType=5\n", u"5"},
      {"the name runs to the last ]", "[Setup] x ]\nPanelType=5\n", u""},
      {"earlier ] belong to the name", "[Set]up]\nPanelType=5\n[Setup]]\nPanelType=6\n", u""},
      {"a ] in the name", "[Se]tup]\n[Setup]\nPanelType=5\n", u"5"},
      {"no ] is no section", "[Setup\nPanelType=5\n", u""},
      {"key before any section", "PanelType=5\n[Setup]\n", u""},
      {"key in another section", "[Other]\nPanelType=5\n", u""},
      {"only the first section of a name", "[Setup]\nX=1\n[Other]\n[Setup]\nPanelType=5\n", u""},
      {"first occurrence wins", "[Setup]\nPanelType=5\nPanelType=6\n", u"5"},
      {"empty value still wins", "[Setup]\nPanelType=\nPanelType=6\n", u""},
      {"split at the first =", "[Setup]\nPanelType==5\n", u"=5"},
      {"later = belongs to the value", "[Setup]\nPanelType=a=b\n", u"a=b"},
      {"no = is no key", "[Setup]\nPanelType\nPanelType 5\n", u""},
      {"; is not a comment", "[Setup]\n;PanelType=4\nPanelType=5\n", u"5"},
      {"# is not a comment", "[Setup]\n#PanelType=4\nPanelType=5\n", u"5"},
      {"no inline comments", "[Setup]\nPanelType=5 ; five\n", u"5 ; five"},
      {"double quotes", "[Setup]\nPanelType=\"5\"\n", u"5"},
      {"single quotes", "[Setup]\nPanelType='5'\n", u"5"},
      {"quotes after trimming", "[Setup]\nPanelType=  \" 5 \"  \n", u" 5 "},
      {"one pair only", "[Setup]\nPanelType=''5''\n", u"'5'"},
      {"unmatched quotes stay", "[Setup]\nPanelType=\"5'\n", u"\"5'"},
      {"a lone quote stays", "[Setup]\nPanelType=\"\n", u"\""},
      {"empty quotes", "[Setup]\nPanelType=\"\"\n", u""},
      {"inner quote stays", "[Setup]\nPanelType=5\"\n", u"5\""},
      {"NUL ends the value", "[Setup]\nPanelType=5\0 6\n"sv, u"5"},
      {"NUL ends the key", "[Setup]\nPanel\0Type=5\nPanelType=6\n"sv, u"6"},
      {"NUL ends the section name", "[Set\0up]\nPanelType=5\n"sv, u""},
      {"NUL line then key", "[Setup]\n\0\nPanelType=5\n"sv, u"5"},
      {"empty key", "[Setup]\n=5\nPanelType=6\n", u"6"},
      {"empty file", "", u""},
      {"blank lines", "\n\n[Setup]\n\n\nPanelType=5\n\n", u"5"},
      {"UTF-8 BOM", "\xEF\xBB\xBF[Setup]\nPanelType=5\n", u"5"},
      {"UTF-8 value", "\xEF\xBB\xBF[Setup]\nPanelType=\xC3\xA9\xF0\x9F\x98\x80\n",
       u"\u00E9\U0001F600"},
      {"bytes without BOM", "[Setup]\nPanelType=\xC3\xA9\x80\x9F\n", u"\u00C3\u00A9\u20AC\u0178"},
      {"bare BOM", "\xEF\xBB\xBF", u""},
  };
  for (const LexCase &c : cases) {
    EXPECT_EQ(Lookup(c.file), c.expected) << c.name;
  }
}

TEST(LookupProfileText, Utf16LittleEndian) {
  EXPECT_EQ(Lookup(test::Utf16LeWithBom(u"[Setup]\r\nPanelType=0x5\r\n")), u"0x5");
  EXPECT_EQ(Lookup(test::Utf16LeWithBom(u"[\u0160etup]\nPanelType=1\n[Setup]\nPanelType=\u20AC")),
            u"\u20AC");
  // A NUL unit ends the line's text; an odd last byte is dropped.
  EXPECT_EQ(Lookup(test::Utf16LeWithBom(std::u16string(u"[Setup]\nPanelType=7\0 8", 22)) + "x"),
            u"7");
  // Without a BOM the same bytes are single-byte text with NULs in every line.
  std::string noBom = test::Utf16LeWithBom(u"[Setup]\nPanelType=5\n").substr(2);
  EXPECT_EQ(Lookup(noBom), u"");
}

TEST(LookupProfileText, SeveralKeysAtOnce) {
  constexpr std::u16string_view keys[] = {u"A", u"b", u"C", u"missing"};
  const auto values = LookupProfileText("[setup]\nc=3\nB=2\na=1\n", u"Setup", keys);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], u"1");
  EXPECT_EQ(values[1], u"2");
  EXPECT_EQ(values[2], u"3");
  EXPECT_EQ(values[3], u"");
}

TEST(LookupProfileText, LongValuesAreCutAfterUnquoting) {
  const std::string digits(3000, '7');
  EXPECT_EQ(Lookup("[Setup]\nPanelType=" + digits + "\n"), Ascii(digits.substr(0, 2047)));
  EXPECT_EQ(Lookup("[Setup]\nPanelType=\"" + digits + "\"\n"), Ascii(digits.substr(0, 2047)));
  EXPECT_EQ(Lookup("[Setup]\nPanelType=" + digits.substr(0, 2047) + "   \n"),
            Ascii(digits.substr(0, 2047)));
  EXPECT_EQ(Lookup("[Setup]\nPanelType='" + digits.substr(0, 2046) + "'\n"),
            Ascii(digits.substr(0, 2046)));
  // A quoted value of exactly 2047 units loses its last unit, as on Windows.
  EXPECT_EQ(Lookup("[Setup]\nPanelType='" + digits.substr(0, 2047) + "'\n"),
            Ascii(digits.substr(0, 2046)));
  // Trailing blanks far beyond the cut still decide whether quotes pair up.
  EXPECT_EQ(Lookup("[Setup]\nPanelType='5'" + std::string(100000, ' ') + "\n"), u"5");
}

TEST(LookupProfileText, LongNamesAndLines) {
  const std::string blanks(100000, ' ');
  EXPECT_EQ(Lookup("[" + blanks + "Setup" + blanks + "]\nPanelType=5\n"), u"5");
  EXPECT_EQ(Lookup("[Setup]\nPanelType" + blanks + "=" + blanks + "5\n"), u"5");
  EXPECT_EQ(Lookup("[Setup]\n" + std::string(300, 'P') + "PanelType=4\nPanelType=5\n"), u"5");
  EXPECT_EQ(Lookup("[Setup" + std::string(300, 'x') + "]\nPanelType=5\n"), u"");
  EXPECT_EQ(Lookup("x=" + std::string(1 << 20, 'y') + "\n[Setup]\nPanelType=5\n"), u"5");
}

TEST(Utf16PathToUtf8, Conversions) {
  EXPECT_EQ(Utf16PathToUtf8(u"/tmp/a.ini"), std::optional<std::string>("/tmp/a.ini"));
  EXPECT_EQ(Utf16PathToUtf8(u"\u00E9\u20AC\U0001D518"),
            std::optional<std::string>("\xC3\xA9\xE2\x82\xAC\xF0\x9D\x94\x98"));
  EXPECT_EQ(Utf16PathToUtf8(u""), std::nullopt);
  EXPECT_EQ(Utf16PathToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), std::nullopt);
  EXPECT_EQ(Utf16PathToUtf8(u"x" + std::u16string(1, char16_t(0xDC00))), std::nullopt);
  EXPECT_EQ(Utf16PathToUtf8(u"x" + std::u16string(1, char16_t(0xD83D))), std::nullopt);
}

TEST(LookupProfileFile, ReadsFilesInChunksLikeText) {
  test::TempDir dir;
  // Line ends, UTF-8 sequences and UTF-16 units straddle every chunk boundary somewhere.
  std::string junk;
  for (int i = 0; junk.size() < 300000; ++i) {
    junk += "k" + std::to_string(i) + "=\xC3\xA9\xE2\x82\xAC" + std::string(i % 7, ' ') + "\r\n";
  }
  const std::string utf8 = "\xEF\xBB\xBF" + junk +
                           "[setup]\nPanelType=\xE2\x82\xAC"
                           "5\n";
  constexpr std::u16string_view keys[] = {u"PanelType", u"k1"};
  const auto fromFile =
      LookupProfileFile(test::HostPath(dir.Write("u8.ini", utf8)), u"Setup", keys);
  EXPECT_EQ(fromFile, LookupProfileText(utf8, u"Setup", keys));
  EXPECT_EQ(fromFile[0], u"\u20AC5");

  std::u16string wide(u"x=");
  wide.append(70001, u'\u00E9');
  wide += u"\r\n[Setup]\r\nPanelType=0x5\r\n";
  const std::string utf16 = test::Utf16LeWithBom(wide);
  EXPECT_EQ(LookupProfileFile(test::HostPath(dir.Write("u16.ini", utf16)), u"Setup", keys)[0],
            u"0x5");
}

#if !defined(_WIN32)
TEST(LookupProfileFile, WhatIsNoFileReadsAsEmpty) {
  test::TempDir dir;
  const std::filesystem::path fifo = dir.Path() / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path locked = dir.Write("locked.ini", "[Setup]\nPanelType=5\n");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const bool rootReadsAnyway = ::access(locked.c_str(), R_OK) == 0;

  std::vector<std::u16string> paths = {
      u"",
      test::HostPath(dir.Path() / "missing.ini"),
      test::HostPath(dir.Path()),
      test::HostPath(fifo),
      u"/dev/zero",
      u"/dev/null",
      std::u16string(1, char16_t(0xD800)) + u".ini",
  };
  if (!rootReadsAnyway) {
    paths.push_back(test::HostPath(locked));
  }
  for (const std::u16string &path : paths) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(LookupProfileFile(path, u"Setup", kKey)[0], u"");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

#endif

} // namespace
} // namespace lumivex
