// Text from a settings file, an option or a path as the tools show it: the
// nearest name found in bounded work, control characters written out, long
// names shortened, text that is not Unicode spelled one way, and a flood of
// mistakes summed up.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "uEditDistance.h"
#include "uSettingsExplain.h"
#include "uUnicodeText.h"

namespace lumivex::shape {
namespace {

// The distance by the whole table, as written in the textbooks: what the
// banded one must agree with wherever it is within the limit.
std::size_t FullDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    for (std::size_t j = 0; j <= b.size(); ++j) {
      if (i == 0 || j == 0) {
        d[i][j] = i + j;
        continue;
      }
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

TEST(EditDistance, WithinTheLimitExactBeyondItOneMore) {
  struct Case {
    std::string_view A;
    std::string_view B;
    std::size_t Limit;
    std::size_t Want;
  };
  const Case cases[] = {
      {"", "", 0, 0},
      {"", "ab", 2, 2},
      {"", "abc", 2, 3}, // the lengths alone say "too far"
      {"paneltype", "paneltype", 2, 0},
      {"paneltyp", "paneltype", 2, 1},
      {"panletype", "paneltype", 2, 1}, // two neighbours swapped: one edit
      {"pnaeltyep", "paneltype", 2, 2},
      {"xaneltyxx", "paneltype", 2, 3},
      {"paneltypeee", "paneltype", 1, 2},
      {"abcdef", "badcfe", 3, 3},
      {"ca", "abc", 3, 3}, // not two edits: the swap is not edited again
      {"-x", "-h", 1, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(EditDistance<char>(c.A, c.B, c.Limit), c.Want) << c.A << " / " << c.B;
    EXPECT_EQ(EditDistance<char>(c.B, c.A, c.Limit), c.Want) << c.B << " / " << c.A;
  }
  // Random short words over a small alphabet, where edits of every kind meet.
  std::mt19937 random(30);
  std::uniform_int_distribution<int> length(0, 9);
  std::uniform_int_distribution<int> letter('a', 'c');
  for (int round = 0; round < 5000; ++round) {
    std::string a(static_cast<std::size_t>(length(random)), 'a');
    std::string b(static_cast<std::size_t>(length(random)), 'a');
    for (char &c : a) {
      c = static_cast<char>(letter(random));
    }
    for (char &c : b) {
      c = static_cast<char>(letter(random));
    }
    const std::size_t full = FullDistance(a, b);
    for (std::size_t limit = 0; limit <= 4; ++limit) {
      ASSERT_EQ(EditDistance<char>(a, b, limit), std::min(full, limit + 1))
          << a << " / " << b << " within " << limit;
    }
  }
}

// A name of 16 MiB is compared with a short one in the time of reading it
// once at most: the lengths tell them apart, and the band of a long pair is
// a few cells wide.
TEST(EditDistance, LongNamesCostLittle) {
  const std::string huge(16U << 20U, 'y');
  EXPECT_EQ(EditDistance<char>(huge, "paneltype", 2), 3U);
  std::string almost = huge;
  almost[100] = 'x';
  almost.insert(5000, "z");
  EXPECT_EQ(EditDistance<char>(huge, almost, 2), 2U);
  EXPECT_EQ(EditDistance<char>(huge, almost, 1), 2U);
}

TEST(ShownText, ControlCharactersWrittenOutPrintableKept) {
  struct Case {
    std::string Text;
    std::string Shown;   // ShownText
    std::string Message; // ShownMessage: line breaks and tabs kept
  };
  const Case cases[] = {
      {"PanelType", "PanelType", "PanelType"},
      {"\x1b]0;PWNED\a\x1b[2J", "\\x1b]0;PWNED\\a\\x1b[2J", "\\x1b]0;PWNED\\a\\x1b[2J"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd", "a\tb\nc\\rd"},
      {std::string("\0\x01\x08\x0b\x0c\x1f\x7f", 7), "\\x00\\x01\\b\\v\\f\\x1f\\x7f",
       "\\x00\\x01\\b\\v\\f\\x1f\\x7f"},
      {"C:\\Users\\x1b", "C:\\Users\\x1b", "C:\\Users\\x1b"}, // backslashes as they are
      {"\xC2\x9B"
       "31m",
       "\\u009b31m", "\\u009b31m"}, // a C1 control: the one-character CSI
      {"\xC2\xA0\xC3\xA9\xE2\x82\xAC", "\xC2\xA0\xC3\xA9\xE2\x82\xAC",
       "\xC2\xA0\xC3\xA9\xE2\x82\xAC"}, // no-break space, é, €
      {"\xFF"
       "a\xE2\x82",
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD",
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD"}, // not UTF-8: U+FFFD for each broken part
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ShownText(c.Text), c.Shown) << c.Text;
    EXPECT_EQ(ShownMessage(c.Text), c.Message) << c.Text;
    EXPECT_EQ(ShownText(ShownText(c.Text)), ShownText(c.Text)) << "shown twice: " << c.Text;
  }
  // No byte at all reaches the output as a control byte.
  std::string every;
  for (int byte = 0; byte < 256; ++byte) {
    every += static_cast<char>(byte);
    every += "\xC2";
    every += static_cast<char>(0x80 | (byte & 0x3F));
  }
  for (const std::string &shown : {ShownText(every), ShownMessage(every)}) {
    for (const char c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 || byte == '\n' || byte == '\t') << int{byte};
      EXPECT_NE(byte, 0x7F);
    }
  }
}

TEST(ShownText, OneSpellingForTextThatIsNotUnicode) {
  // A lone surrogate, either half, at either end or inside: U+FFFD each.
  EXPECT_EQ(Utf16ToUtf8Shown(u"ab"), "ab");
  EXPECT_EQ(Utf16ToUtf8Shown(std::u16string{u'K', 0xD800, u'y'}), "K\xEF\xBF\xBDy");
  EXPECT_EQ(Utf16ToUtf8Shown(std::u16string{0xDC00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8Shown(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  // The explanation spells a bad key's value the same way.
  const std::string file =
      test::Utf16LeWithBom(std::u16string(u"[Setup]\r\nPanelType=") + char16_t{0xD800} + u"\r\n");
  const TSettingsReport report = ExplainSettingsBytes(TSettingsRead::Whole, file);
  EXPECT_EQ(report.Keys[0].RawText, "\xEF\xBF\xBD");
  EXPECT_EQ(report.Mistakes.at(0).substr(0, 13), "PanelType=\xEF\xBF\xBD");
}

TEST(ShownName, LongNamesShortenedShortOnesWhole) {
  const std::string huge = "PanelT" + std::string(16U << 20U, 'y');
  const std::string start = "PanelT" + std::string(kShownNameMax - 6, 'y');
  struct Case {
    std::string Name;
    std::string Shown;
  };
  const Case cases[] = {
      {"PanelTyp", "PanelTyp"},
      {std::string(kShownNameMax, 'y'), std::string(kShownNameMax, 'y')},
      {std::string(kShownNameMax + 1, 'y'),
       "\"" + std::string(kShownNameMax, 'y') + "\xE2\x80\xA6\" (65 bytes)"},
      {huge, "\"" + start + "\xE2\x80\xA6\" (16777222 bytes)"},
      // Characters, not bytes, are counted; the escapes come after the cut.
      {std::string(kShownNameMax, '\a'), ShownText(std::string(kShownNameMax, '\a'))},
      {std::string(40, 'y') + std::string(40, '\x1b'), "\"" + std::string(40, 'y') +
                                                           ShownText(std::string(24, '\x1b')) +
                                                           "\xE2\x80\xA6\" (80 bytes)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ShownName(c.Name), c.Shown) << c.Name.substr(0, 100);
  }
  // The same for a UTF-16 name: its length is that of its UTF-8 text.
  std::u16string wide(100, u'\u00E9');
  EXPECT_EQ(ShownName(wide),
            "\"" + Utf16ToUtf8Shown(wide.substr(0, kShownNameMax)) + "\xE2\x80\xA6\" (200 bytes)");
  EXPECT_EQ(ShownName(std::u16string(u"Key\u0007")), "Key\\a");
}

// The first kMistakesTold mistakes are told, the rest summed up in one line,
// whatever kind they are; a name however long is told short.
TEST(SettingsMistakes, TheFirstTwentyThenHowManyMore) {
  const auto unknownKeys = [](int count) {
    std::string file = "[Setup]\n";
    for (int i = 0; i < count; ++i) {
      file += "Bad" + std::to_string(i) + "=1\n";
    }
    return file;
  };
  struct Case {
    const char *Name;
    std::string File;
    std::size_t Told; // sentences before the sum
    std::string Last; // the last line
  };
  const Case cases[] = {
      {"none", "[Setup]\nPanelType=2\n", 0, ""},
      {"one", unknownKeys(1), 1, "Bad0 is not a key of [Setup]"},
      {"exactly the cap", unknownKeys(20), 20, "Bad19 is not a key of [Setup]"},
      {"one more", unknownKeys(21), 20, "and 1 more mistake"},
      {"a million", unknownKeys(1000000), 20, "and 999980 more mistakes"},
      {"values counted with keys", unknownKeys(19) + "PanelType=x\nPanelDimension=4\n", 20,
       "and 1 more mistake"},
      {"sections alike",
       [] {
         std::string file;
         for (int i = 0; i < 30; ++i) {
           file += "[Setpu]\nPanelType=1\n";
         }
         return file;
       }(),
       20, "and 10 more mistakes"},
  };
  for (const Case &c : cases) {
    for (const TSettingsRead read : {TSettingsRead::Whole, TSettingsRead::Bounded}) {
      // A cut file ends in a line that counts for nothing: end each with one.
      const std::string file = c.File + (read == TSettingsRead::Bounded ? "Cut=" : "");
      const std::vector<std::string> mistakes = SettingsMistakes(read, file);
      const std::size_t lines = c.Told + (c.Last.starts_with("and ") ? 1 : 0);
      ASSERT_EQ(mistakes.size(), lines) << c.Name;
      if (lines > 0) {
        EXPECT_EQ(mistakes.back(), c.Last) << c.Name;
      }
      EXPECT_EQ(ExplainSettingsBytes(read, file).Mistakes, mistakes) << c.Name;
    }
  }
  EXPECT_TRUE(SettingsMistakes(std::nullopt, "[Setup]\nBad=1\n").empty());
  EXPECT_TRUE(SettingsMistakes(TSettingsRead::NoFile, "[Setup]\nBad=1\n").empty());
}

TEST(SettingsMistakes, NamesShortAndSafeHoweverWritten) {
  const std::string huge(16U << 20U, 'y');
  const std::string hostile = "\x1b]0;PWNED\a\x1b[2J";
  struct Case {
    const char *Name;
    std::string File;
    std::vector<std::string> Mistakes;
  };
  const Case cases[] = {
      {"a 16 MiB key",
       "[Setup]\nPanelT" + huge + "=1\n",
       {ShownName("PanelT" + huge) + " is not a key of [Setup]"}},
      {"a 16 MiB section", "[Setu" + huge + "]\nPanelType=1\n", {}},
      {"a long key one edit away",
       "[Setup]\nPanelTyp=1\n" + std::string(70, 'P') + "=2\n",
       {"PanelTyp is not a key; did you mean PanelType?",
        ShownName(std::string(70, 'P')) + " is not a key of [Setup]"}},
      {"a key of escapes",
       "[Setup]\n" + hostile + "=1\n",
       {"\\x1b]0;PWNED\\a\\x1b[2J is not a key of [Setup]"}},
      {"a value of escapes",
       "[Setup]\nPanelType=" + hostile + "\n",
       {"PanelType=\\x1b]0;PWNED\\a\\x1b[2J is not a number (accepted: any integer); the plug-in "
        "uses 0"}},
      {"a section of escapes",
       "[Set\x1bup]\n",
       {"section [Set\\x1bup] looks like [Setup], but only [Setup] is read"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SettingsMistakes(TSettingsRead::Whole, c.File), c.Mistakes) << c.Name;
  }
  // The explanation shows a value's escapes the same way.
  const TSettingsReport report =
      ExplainSettingsBytes(TSettingsRead::Whole, "[Setup]\nPanelType=" + hostile + "\n");
  EXPECT_EQ(report.Keys[0].RawText, "\\x1b]0;PWNED\\a\\x1b[2J");
  const std::string explained = FormatExplanations(report.Keys);
  EXPECT_EQ(std::count_if(explained.begin(), explained.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }),
            0);
}

} // namespace
} // namespace lumivex::shape
