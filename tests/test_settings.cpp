// Settings: text to integer, the range each key accepts, the table that drives
// them, and LoadSettings over real files.
#include <gtest/gtest.h>

#include "support.h"
#include "uPanelConfig.h"
#include "uPrivateProfile.h"

namespace lumivex {
namespace {

struct IntCase {
  std::u16string_view text;
  std::optional<std::int32_t> expected;
};

TEST(ParseIntegerText, Table) {
  const IntCase cases[] = {
      {u"5", 5},
      {u"0x5", 5},
      {u"0X5", 5},
      {u"$5", 5},
      {u"x5", 5},
      {u"X1f", 31},
      {u" 5", 5},
      {u"   -12", -12},
      {u"+7", 7},
      {u"-0x10", -16},
      {u"+$A", 10},
      {u"  0x10", 16},
      {u"007", 7},
      {u"2147483647", INT32_MAX},
      {u"-2147483648", INT32_MIN},
      {u"$7FFFFFFF", INT32_MAX},
      {u"-$80000000", INT32_MIN},
      {u"2147483648", std::nullopt},
      {u"-2147483649", std::nullopt},
      {u"$80000000", std::nullopt},
      {u"$FFFFFFFF", std::nullopt},
      {u"99999999999999999999999", std::nullopt},
      {u"5a", std::nullopt},
      {u"5 ", std::nullopt},
      {u"", std::nullopt},
      {u" ", std::nullopt},
      {u"-", std::nullopt},
      {u"+-5", std::nullopt},
      {u"- 5", std::nullopt},
      {u"$", std::nullopt},
      {u"0x", std::nullopt},
      {u"0x$5", std::nullopt},
      {u"00x5", std::nullopt},
      {u"\t5", std::nullopt},
      {u"true", std::nullopt},
      {u"1.0", std::nullopt},
      {u"1e3", std::nullopt},
      {u"\uFF15", std::nullopt}, // a full-width digit is no digit
      {u"0", 0},
      {u"-0", 0},
      {u"0x0", 0},
      {u"x", std::nullopt},
      {u"0X", std::nullopt},
      {u"0xg", std::nullopt},
      {u"0x-5", std::nullopt},
      {u"-x10", -16},
      {u"+0x7fffffff", INT32_MAX},
      {u"-0x80000000", INT32_MIN},
      {u"0x80000000", std::nullopt},
      {u"00000000000000000000000000000000000042", 42},
      {u"$00000000000000000000000000000000000042", 66},
      {u"0$5", std::nullopt},
      {u" $ 5", std::nullopt},
  };
  for (const IntCase &c : cases) {
    EXPECT_EQ(ParseIntegerText(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(ResolveSetting, RangesOfTheKeys) {
  struct Case {
    int key;
    std::u16string_view text;
    std::int32_t value;
    TSettingOutcome outcome;
  };
  const Case cases[] = {
      {0, u"6", 6, TSettingOutcome::Used},
      {0, u"-1", -1, TSettingOutcome::Used}, // places no unit, but is a preset number
      {0, u"", 0, TSettingOutcome::Empty},
      {0, u"5a", 0, TSettingOutcome::NotANumber},
      {1, u"0", 0, TSettingOutcome::Used},
      {1, u"3", 3, TSettingOutcome::Used},
      {1, u"4", 1, TSettingOutcome::OutOfRange},
      {1, u"-1", 1, TSettingOutcome::OutOfRange},
      {2, u"0", 0, TSettingOutcome::Used},
      {2, u"2147483647", INT32_MAX, TSettingOutcome::Used},
      {2, u"-1", 8, TSettingOutcome::OutOfRange},
      {3, u"1", 1, TSettingOutcome::Used},
      {3, u"0", 2, TSettingOutcome::OutOfRange},
      {3, u"-2", 2, TSettingOutcome::OutOfRange},
      {4, u"-1", -1, TSettingOutcome::Used},
      {4, u"yes", 0, TSettingOutcome::NotANumber},
  };
  for (const Case &c : cases) {
    const TSettingValue got = ResolveSetting(Settings[c.key], c.text);
    EXPECT_EQ(got.Value, c.value) << c.key;
    EXPECT_EQ(got.Outcome, c.outcome) << c.key;
  }
}

// Reading a value through the scanner gives what converting its whole text
// gives, for values whose text ends in every way a value can end: trailing
// blanks, quotes, and the cut at ProfileValueMax units.
TEST(LoadSettingsText, ValuesOfAnyLengthAsTheirText) {
  const std::string spaces(3000, ' ');
  const std::string zeros(3000, '0');
  std::vector<std::string> values = {
      "5",   " 5",  "5 ",  "\"5\"", "' 5'",  "\"5 \"",    "'5",         "5'",    "\"\"",    "''",
      "\"'", "\t5", "5\t", "\v5\f", "-0x1F", "$7FFFFFFF", "2147483648", "\"-\"", "\"'5'\"",
  };
  for (const std::size_t n : {2040, 2044, 2045, 2046, 2047, 2048, 2049, 2050, 2100}) {
    for (const std::size_t pad : {n - 1, n, n + 1}) {
      // Leading zeros or spaces carry the number to either side of the cut.
      values.push_back(zeros.substr(0, pad) + "7");
      values.push_back("\"" + zeros.substr(0, pad) + "7\"");
      values.push_back("'" + spaces.substr(0, pad) + "7'");
      values.push_back(spaces.substr(0, 1) + "\"" + zeros.substr(0, pad) + "7\"" + spaces);
      values.push_back("\"" + zeros.substr(0, pad) + "\"");
      values.push_back("'" + zeros.substr(0, pad) + "9" + spaces.substr(0, 2) + "'");
    }
  }
  for (const std::string &value : values) {
    const std::string file = "[Setup]\nPanelCount=" + value + "\n";
    constexpr std::u16string_view keys[] = {u"PanelCount"};
    const std::u16string text = LookupProfileText(file, u"Setup", keys).Values[0];
    EXPECT_EQ(LoadSettingsText(file).Count, ResolveSetting(Settings[2], text).Value)
        << value.size() << " units: " << value.substr(0, 40);
  }
}

TEST(Settings, TableDrivesEveryKey) {
  // Each key stores into its own field and reads it back, and its default
  // is the default of TPanelConfig.
  const TPanelConfig defaults;
  for (int i = 0; i < kSettingCount; ++i) {
    const TSetting &s = Settings[i];
    EXPECT_EQ(s.Load(defaults), s.Default) << i;
    TPanelConfig c;
    s.Store(c, 3);
    EXPECT_EQ(s.Load(c), i == 4 ? 1 : 3) << i;
    for (int other = 0; other < kSettingCount; ++other) {
      if (other != i) {
        EXPECT_EQ(Settings[other].Load(c), Settings[other].Default) << i << " changed " << other;
      }
    }
    EXPECT_EQ(s.OutOfRange != nullptr, s.Min != INT32_MIN || s.Max != INT32_MAX) << i;
  }
}

class LoadSettingsTest : public testing::Test {
protected:
  // Loads a settings file holding text and returns the parameters it gave.
  TPanelConfig Load(std::string_view text) {
    const test::TPathCell path(dir_.Write("settings.ini", text));
    const TPanelConfig fromFile = LoadSettings(path.Text());
    EXPECT_EQ(fromFile, LoadSettingsText(text)); // one reading, from a file or from memory
    return fromFile;
  }
  test::TempDir dir_;
};

TEST_F(LoadSettingsTest, NoFileGivesTheDefaults) {
  const TPanelConfig defaults{0, 1, 8, 2, false};
  EXPECT_EQ(LoadSettings(nullptr), defaults);
  EXPECT_EQ(LoadSettings(test::TPathCell(u"").Text()), defaults);
  EXPECT_EQ(LoadSettings(test::TPathCell(dir_.Path() / "missing.ini").Text()), defaults);
  EXPECT_EQ(LoadSettingsText(""), defaults);
}

TEST_F(LoadSettingsTest, AllFiveKeys) {
  const TPanelConfig c = Load("[Setup]\nPanelType=4\nPanelDimension=3\nPanelCount=12\n"
                              "PanelHeight=4\nPanelTwisted=1\n");
  EXPECT_EQ(c, (TPanelConfig{4, 3, 12, 4, true}));
}

TEST_F(LoadSettingsTest, PresetWrittenInEveryAcceptedWay) {
  for (const std::string_view value : {"0x5", "0X5", "$5", " 5", "5", "'5'", "\" 5\""}) {
    EXPECT_EQ(Load("[Setup]\nPanelType=" + std::string(value) + "\n").Preset, 5) << value;
  }
  for (const std::string_view value : {"5a", "", "five", "5 5"}) {
    EXPECT_EQ(Load("[Setup]\nPanelType=" + std::string(value) + "\n").Preset, 0) << value;
  }
}

TEST_F(LoadSettingsTest, TwistedIsAnyNonZeroInteger) {
  struct Case {
    std::string_view value;
    bool expected;
  };
  const Case cases[] = {{"1", true},  {"2", true},     {"-1", true},   {"$FF", true},
                        {"0", false}, {"true", false}, {"yes", false}, {"", false}};
  for (const Case &c : cases) {
    EXPECT_EQ(Load("[Setup]\nPanelTwisted=" + std::string(c.value) + "\n").Twisted, c.expected)
        << c.value;
  }
}

TEST_F(LoadSettingsTest, ValuesTheGeometryCannotUseKeepTheirDefaults) {
  EXPECT_EQ(Load("[Setup]\nPanelDimension=4\nPanelCount=-1\nPanelHeight=0\n"),
            (TPanelConfig{0, 1, 8, 2, false}));
  EXPECT_EQ(Load("[Setup]\nPanelHeight=-5\nPanelDimension=-1\n"),
            (TPanelConfig{0, 1, 8, 2, false}));
  EXPECT_EQ(Load("[Setup]\nPanelDimension=0\nPanelCount=0\n"), (TPanelConfig{0, 0, 0, 2, false}));
}

TEST_F(LoadSettingsTest, EveryRunStartsFromTheDefaults) {
  Load("[Setup]\nPanelType=3\nPanelTwisted=1\nPanelHeight=8\n");
  EXPECT_EQ(Load("[Setup]\nPanelCount=4\n"), (TPanelConfig{0, 1, 4, 2, false}));
}

} // namespace
} // namespace lumivex
