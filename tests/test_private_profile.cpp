// Our own private-profile lookup: the lexical rules over small files, the
// encodings, long lines and values, and text fed in pieces of any size.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "profile_answers.h"

#include "support.h"
#include "uPrivateProfile.h"

namespace lumivex {
namespace {

constexpr std::u16string_view kKey[] = {u"PanelType"};

// The streaming lookup's answer, after checking that the one pass that also
// lists the names (ScanProfileText) finds the same, whole or cut short.
std::u16string Lookup(std::string_view bytes, std::u16string_view section = u"Setup",
                      std::u16string_view key = u"PanelType") {
  const std::u16string_view keys[] = {key};
  const TProfileText found = LookupProfileText(bytes, section, keys);
  for (const bool cut : {false, true}) {
    const TProfileText lookup = cut ? LookupProfileText(bytes, section, keys, true) : found;
    const TProfileText scan = ScanProfileText(bytes, section, keys, cut).Found;
    EXPECT_EQ(test::Escaped(scan.Values[0]), test::Escaped(lookup.Values[0]))
        << "the scan differs" << (cut ? " (cut)" : "");
    EXPECT_EQ(scan.KeyFound, lookup.KeyFound) << (cut ? "cut" : "");
    EXPECT_EQ(scan.SectionFound, lookup.SectionFound) << (cut ? "cut" : "");
  }
  return found.Values[0];
}

std::u16string Ascii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

struct LexCase {
  const char *name;
  std::string_view file;
  std::u16string_view expected;
  std::u16string_view section = u"Setup";
  std::u16string_view key = u"PanelType";
};

TEST(LookupProfileText, LexicalRules) {
  using namespace std::string_view_literals;
  const std::string otherThenOurs = "[Setup]\nOther=" + std::string(5000, 'x') + "\nPanelType=5\n";
  const std::string emptyKeyUtf16 = test::Utf16LeWithBom(u"[Setup]\n=5\nPanelType=6\n");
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
      {"what follows a NUL in a name is no part of it", "[Setup\0x]\nPanelType\0y=5\n"sv, u"5"},
      {"blanks before a NUL stay", "[Setup]\nPanelType=5 \0x\n"sv, u"5 "},
      {"quotes end at the NUL", "[Setup]\nPanelType=\"5\"\0x\n"sv, u"5"},
      {"a quote then a blank before the NUL", "[Setup]\nPanelType='5' \0x\n"sv, u"'5' "},
      {"a NUL right after the =", "[Setup]\nPanelType= \0 5\nPanelType=6\n"sv, u""},
      {"a name with blanks before its NUL", "[Setup \0]\nPanelType=5\n"sv, u""},
      {"a = after a NUL still splits", "[Setup]\nPanelType\0x=5\n"sv, u"5"},
      {"empty key", "[Setup]\n=5\nPanelType=6\n", u"6"},
      {"empty key in UTF-8", "\xEF\xBB\xBF[Setup]\n=5\nPanelType=6\n", u"6"},
      {"empty key in UTF-16", emptyKeyUtf16, u"6"},
      {"empty file", "", u""},
      {"blank lines", "\n\n[Setup]\n\n\nPanelType=5\n\n", u"5"},
      {"UTF-8 BOM", "\xEF\xBB\xBF[Setup]\nPanelType=5\n", u"5"},
      {"UTF-8 value", "\xEF\xBB\xBF[Setup]\nPanelType=\xC3\xA9\xF0\x9F\x98\x80\n",
       u"\u00E9\U0001F600"},
      {"UTF-8 not well formed: one U+FFFD for each maximal part",
       "\xEF\xBB\xBF[Setup]\nPanelType=\xC0\x80|\xE0\x80|\xED\xA0\x80|\xF0\x9F\x98|\xF4\x90\n",
       u"\uFFFD\uFFFD|\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD|\uFFFD\uFFFD"},
      {"bytes without BOM", "[Setup]\nPanelType=\xC3\xA9\x80\x9F\n", u"\u00C3\u00A9\u20AC\u0178"},
      {"bytes 0x80-0x9F without BOM are code page 1252",
       "[Setup]\nPanelType=\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
       "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F\n",
       u"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D"
       u"\u017D\u008F\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A"
       u"\u0153\u009D\u017E\u0178"},
      {"bytes from 0xA0 without BOM are Latin-1", "[Setup]\nPanelType=\x7F\xA0\xA1\xFF\n",
       u"\u007F\u00A0\u00A1\u00FF"},
      {"a key of code page 1252", "[Setup]\nPanel\x8A=5\nPanel\xA6=6\n", u"5", u"Setup",
       u"Panel\u0160"},
      {"a section of code page 1252",
       "[\x9F"
       "etup]\nPanelType=5\n[Setup]\nPanelType=6\n",
       u"5", u"\u0178etup"},
      {"not the Latin-1 reading", "[Setup]\nPanel\x8A=5\n", u"", u"Setup", u"Panel\u008A"},
      {"bare BOM", "\xEF\xBB\xBF", u""},
      {"vertical tab and form feed are blanks", "\v[\fSetup\v]\f\n\f\vPanelType\v\f=\f\v5\v\f\n",
       u"5"},
      {"blanks inside quotes stay", "[Setup]\nPanelType=\"\v5\f\"\n", u"\v5\f"},
      {"Ctrl-Z is a blank",
       "\x1A[Setup]\x1A\nPanelType\x1A=\x1A"
       "5\x1A\n",
       u"5"},
      {"other control characters are no blanks",
       "[Setup]\nPanelType=\x01"
       "5\x01\n",
       u"\x01"
       "5\x01"},
      {"a key line inside [", "[Setup]\n[x=1\nPanelType=5\n", u"5"},
      {"a [ line with ] ends the section", "[Setup]\n[PanelType=5]\nPanelType=6\n", u""},
      {"a key we do not want, then ours", otherThenOurs, u"5"},
      {"lines before the section skipped whole",
       "PanelType=1 [Setup]\n x [Setup]\n\t[Other]\n[Setup]\nPanelType=5\n", u"5"},
  };
  for (const LexCase &c : cases) {
    EXPECT_EQ(Lookup(c.file, c.section, c.key), c.expected) << c.name;
  }
}

TEST(LookupProfileText, Utf16LittleEndian) {
  EXPECT_EQ(Lookup(test::Utf16LeWithBom(u"[Setup]\r\nPanelType=0x5\r\n")), u"0x5");
  EXPECT_EQ(Lookup(test::Utf16LeWithBom(u"[\u0160etup]\nPanelType=1\n[Setup]\nPanelType=\u20AC")),
            u"\u20AC");
  // A NUL unit ends the value; an odd last byte is dropped.
  EXPECT_EQ(Lookup(test::Utf16LeWithBom(std::u16string(u"[Setup]\nPanelType=7\0 8", 22)) + "x"),
            u"7");
  // Without a BOM the same bytes are single-byte text with NULs in every line.
  std::string noBom = test::Utf16LeWithBom(u"[Setup]\nPanelType=5\n").substr(2);
  EXPECT_EQ(Lookup(noBom), u"");
}

TEST(LookupProfileText, Utf16BigEndian) {
  EXPECT_EQ(Lookup(test::Utf16BeWithBom(u"[Setup]\r\nPanelType=0x5\r\n")), u"0x5");
  EXPECT_EQ(Lookup(test::Utf16BeWithBom(u"x=\u0A0D\u0D0A\n[Setup]\nPanelType=\u20AC\u0A0D")),
            u"\u20AC\u0A0D"); // units whose bytes look like line ends are no line ends
  EXPECT_EQ(Lookup(test::Utf16BeWithBom(std::u16string(u"[Setup]\nPanelType=7\0 8", 22)) + "x"),
            u"7");
}

TEST(LookupProfileText, SectionAndKeysFound) {
  constexpr std::u16string_view keys[] = {u"A", u"B"};
  const TProfileText none = LookupProfileText("[Other]\nA=1\n", u"Setup", keys);
  EXPECT_FALSE(none.SectionFound);
  EXPECT_EQ(none.KeyFound, (std::vector<bool>{false, false}));
  const TProfileText some = LookupProfileText("[setup]\nA=\n", u"Setup", keys);
  EXPECT_TRUE(some.SectionFound);
  EXPECT_EQ(some.KeyFound, (std::vector<bool>{true, false}));
  EXPECT_EQ(some.Values, (std::vector<std::u16string>{u"", u""}));
}

// The text cut into pieces at every place gives what it gives whole: line
// ends, UTF-8 sequences and UTF-16 units straddle the cuts.
TEST(LookupProfileText, FedInPiecesAsWhole) {
  const std::u16string text = u"k=\u00E9\r\nskip=x\r\r\n[Setup]\r\nOther=\u20AC\n"
                              u"PanelType =\t'\U0001F600 5' \r\nPanelType=6";
  struct Encoded {
    std::string bytes;
    std::u16string_view expected;
  };
  const Encoded encodings[] = {
      {test::Utf16LeWithBom(text), u"\U0001F600 5"},
      {test::Utf16BeWithBom(text), u"\U0001F600 5"},
      {"\xEF\xBB\xBFk=\xC3\xA9\r\nskip=x\r\r\n[Setup]\r\nOther=\xE2\x82\xAC\n"
       "PanelType =\t'\xF0\x9F\x98\x80 5' \r\nPanelType=6",
       u"\U0001F600 5"},
      // Without a byte-order mark: no piece may be read past its end.
      {"k=\xE9\r\nskip=x\r\r\n[Setup]\r\nOther=\x80\nPanelType =\t'\x8A 5' \r\nPanelType=6",
       u"\u0160 5"},
  };
  for (const auto &[bytes, expected] : encodings) {
    const std::u16string whole = Lookup(bytes);
    EXPECT_EQ(whole, expected);
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      std::u16string value;
      TProfileScanner scanner(u"Setup", kKey,
                              [&value](std::size_t, std::u16string_view text) { value = text; });
      // Each piece in a buffer of its own, so that reading past it is seen.
      const std::vector<unsigned char> first(bytes.begin(), bytes.begin() + cut);
      const std::vector<unsigned char> second(bytes.begin() + cut, bytes.end());
      scanner.Feed(first.data(), first.size());
      scanner.Feed(second.data(), second.size());
      scanner.Finish();
      ASSERT_EQ(value, whole) << "cut at " << cut;
    }
  }
}

TEST(LookupProfileText, SeveralKeysAtOnce) {
  constexpr std::u16string_view keys[] = {u"A", u"b", u"C", u"missing"};
  const auto values = LookupProfileText("[setup]\nc=3\nB=2\na=1\n", u"Setup", keys).Values;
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

// Names up to kProfileNameMax units can be looked up, and told from longer ones.
TEST(LookupProfileText, NamesOfTheLongestLength) {
  const std::string longest(kProfileNameMax, 'k');
  const std::u16string wanted = Ascii(longest);
  struct Case {
    std::string file;
    std::u16string_view section;
    std::u16string_view key;
    std::u16string_view expected;
  };
  const Case cases[] = {
      {"[Setup]\n" + longest + "=5\n", u"Setup", wanted, u"5"},
      {"[Setup]\n" + longest + "k=4\n" + longest + "=5\n", u"Setup", wanted, u"5"},
      {"[Setup]\nk" + longest + "=4\n" + longest + "  =5\n", u"Setup", wanted, u"5"},
      {"[Setup]\n" + longest.substr(1) + "=4\n", u"Setup", wanted, u""},
      {"[" + longest + "]\nPanelType=5\n", wanted, u"PanelType", u"5"},
      {"[" + longest + "k]\nPanelType=4\n[" + longest + "]\nPanelType=5\n", wanted, u"PanelType",
       u"5"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Lookup(c.file, c.section, c.key), c.expected) << c.file.substr(0, 12);
  }
}

TEST(LookupProfileText, KeysThatMatchTheSameLineShareItsValue) {
  constexpr std::u16string_view keys[] = {u"Key", u"KEY", u"other"};
  for (const TProfileText &found :
       {LookupProfileText("[Setup]\nkey=1\nKey=2\n", u"Setup", keys),
        ScanProfileText("[Setup]\nkey=1\nKey=2\n", u"Setup", keys).Found}) {
    EXPECT_EQ(found.Values, (std::vector<std::u16string>{u"1", u"1", u""}));
    EXPECT_EQ(found.KeyFound, (std::vector<bool>{true, true, false}));
  }
}

// What Windows answered for every lookup of the corpus, kept by the Windows
// leg: our lookup gives the same on every build.
TEST(LookupProfileText, SameAnswersAsWindowsForTheCorpus) {
  std::ifstream kept(LUMIVEX_CORPUS_ANSWERS, std::ios::binary);
  ASSERT_TRUE(kept) << LUMIVEX_CORPUS_ANSWERS;
  const std::vector<test::TProfileAnswer> answers = test::ParseProfileAnswers(
      std::string{std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()});
  EXPECT_GT(answers.size(), 1000u);
  std::map<std::string, std::string> files;
  for (const test::TProfileAnswer &a : answers) {
    if (!files.contains(a.File)) {
      std::ifstream in(std::filesystem::path(LUMIVEX_CORPUS_DIR) / a.File, std::ios::binary);
      ASSERT_TRUE(in) << a.File;
      files[a.File] =
          std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    const std::u16string_view key[] = {a.Key};
    EXPECT_EQ(test::Escaped(LookupProfileText(files[a.File], a.Section, key).Values[0]),
              test::Escaped(a.Value))
        << a.File << " [" << test::Escaped(a.Section) << "] " << test::Escaped(a.Key);
    // The one pass the tools make finds the same as well.
    EXPECT_EQ(test::Escaped(ScanProfileText(files[a.File], a.Section, key).Found.Values[0]),
              test::Escaped(a.Value))
        << "scan: " << a.File << " [" << test::Escaped(a.Section) << "] " << test::Escaped(a.Key);
  }
}

// The names a file holds, as the lookup reads them: every section, and the
// keys of the first section named Setup.
TEST(ListProfileNames, SectionsAndTheKeysOfOne) {
  struct Case {
    const char *name;
    std::string file;
    std::vector<std::u16string> sections;
    std::vector<std::u16string> keys;
    bool lastLineCut = false;
  };
  const Case cases[] = {
      {"single-byte",
       "[Setpu]\nPanelType=1\n [ Setup ] x\n PanelTyp = 4\nColour\n[Next]\nA=1",
       {u"Setpu", u"Setup", u"Next"},
       {u"PanelTyp"}},
      {"a second [Setup] counts for nothing",
       "[setup]\r\nA=1\r\n[Other]\r\n[SETUP]\r\nB=2\r\n",
       {u"setup", u"Other", u"SETUP"},
       {u"A"}},
      {"code page 1252 and a NUL",
       std::string("[Setup]\n\x80uro=1\nKey\0tail=2\n", 25),
       {u"Setup"},
       {u"\u20ACuro", u"Key"}},
      {"UTF-16 little-endian",
       test::Utf16LeWithBom(u"[\u0160etup]\r\n[Setup]\rPanel\u00D1=1\r"),
       {u"\u0160etup", u"Setup"},
       {u"Panel\u00D1"}},
      {"UTF-16 big-endian", test::Utf16BeWithBom(u"[Setup]\nK=1\n"), {u"Setup"}, {u"K"}},
      {"UTF-8, malformed",
       "\xEF\xBB\xBF[Setup]\n\xC3\xA9t\xC3=1\n",
       {u"Setup"},
       {u"\u00E9t\uFFFD"}},
      {"the line the bytes end in never ends", "[Setup]\nA=1\nB=2", {u"Setup"}, {u"A"}, true},
  };
  for (const Case &c : cases) {
    const TProfileNames names = ListProfileNames(c.file, u"Setup", c.lastLineCut);
    EXPECT_EQ(names.Sections, c.sections) << c.name;
    EXPECT_EQ(names.Keys, c.keys) << c.name;
  }
}

// Over the corpus, each key listed is one the lookup finds in [Setup], and
// a section named Setup is listed exactly when the lookup finds it.
TEST(ListProfileNames, AgreesWithTheLookupOverTheCorpus) {
  for (const auto &entry : std::filesystem::directory_iterator(LUMIVEX_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const TProfileNames names = ListProfileNames(bytes, u"Setup");
    const bool listed =
        std::any_of(names.Sections.begin(), names.Sections.end(), [](const std::u16string &name) {
          return SameProfileName(
              name.size(), [&name](std::size_t i) { return name[i]; }, u"Setup");
        });
    EXPECT_EQ(listed, LookupProfileText(bytes, u"Setup", {}).SectionFound) << entry.path();
    for (const std::u16string &key : names.Keys) {
      if (key.empty() || key.size() > kProfileNameMax) {
        continue; // names the lookup cannot be asked for
      }
      const std::u16string_view wanted[] = {key};
      EXPECT_TRUE(LookupProfileText(bytes, u"Setup", wanted).KeyFound[0])
          << entry.path() << ": " << test::Escaped(key);
    }
  }
}

} // namespace
} // namespace lumivex
