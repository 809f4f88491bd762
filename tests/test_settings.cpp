// Settings: text to integer, the range each key accepts, and LoadSettings
// over real files.
#include <gtest/gtest.h>

#include "support.h"
#include "uPanelConfig.h"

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
    const TSettingValue got = ResolveSetting(SettingKeys[c.key], c.text);
    EXPECT_EQ(got.Value, c.value) << c.key;
    EXPECT_EQ(got.Outcome, c.outcome) << c.key;
  }
}

class LoadSettingsTest : public testing::Test {
protected:
  // Loads a settings file holding text and returns the parameters it gave.
  TPanelConfig Load(std::string_view text) {
    LoadSettings(test::HostPath(dir_.Write("settings.ini", text)));
    return PanelConfig;
  }
  test::TempDir dir_;
};

TEST_F(LoadSettingsTest, NoFileGivesTheDefaults) {
  PanelConfig = TPanelConfig{6, 3, 1, 1, true};
  LoadSettings(u"");
  EXPECT_EQ(PanelConfig.PanelType, 0);
  EXPECT_EQ(PanelConfig.PanelDimension, 1);
  EXPECT_EQ(PanelConfig.PanelCount, 8);
  EXPECT_EQ(PanelConfig.PanelHeight, 2);
  EXPECT_FALSE(PanelConfig.PanelTwisted);
  PanelConfig = TPanelConfig{6, 3, 1, 1, true};
  LoadSettings(test::HostPath(dir_.Path() / "missing.ini"));
  EXPECT_EQ(PanelConfig.PanelType, 0);
  EXPECT_FALSE(PanelConfig.PanelTwisted);
}

TEST_F(LoadSettingsTest, AllFiveKeys) {
  const TPanelConfig c = Load("[Setup]\nPanelType=4\nPanelDimension=3\nPanelCount=12\n"
                              "PanelHeight=4\nPanelTwisted=1\n");
  EXPECT_EQ(c.PanelType, 4);
  EXPECT_EQ(c.PanelDimension, 3);
  EXPECT_EQ(c.PanelCount, 12);
  EXPECT_EQ(c.PanelHeight, 4);
  EXPECT_TRUE(c.PanelTwisted);
}

TEST_F(LoadSettingsTest, PresetWrittenInEveryAcceptedWay) {
  for (const std::string_view value : {"0x5", "0X5", "$5", " 5", "5", "'5'", "\" 5\""}) {
    EXPECT_EQ(Load("[Setup]\nPanelType=" + std::string(value) + "\n").PanelType, 5) << value;
  }
  for (const std::string_view value : {"5a", "", "five", "5 5"}) {
    EXPECT_EQ(Load("[Setup]\nPanelType=" + std::string(value) + "\n").PanelType, 0) << value;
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
    EXPECT_EQ(Load("[Setup]\nPanelTwisted=" + std::string(c.value) + "\n").PanelTwisted, c.expected)
        << c.value;
  }
}

TEST_F(LoadSettingsTest, ValuesTheGeometryCannotUseKeepTheirDefaults) {
  const TPanelConfig c = Load("[Setup]\nPanelDimension=4\nPanelCount=-1\nPanelHeight=0\n");
  EXPECT_EQ(c.PanelDimension, 1);
  EXPECT_EQ(c.PanelCount, 8);
  EXPECT_EQ(c.PanelHeight, 2);
  EXPECT_EQ(Load("[Setup]\nPanelHeight=-5\nPanelDimension=-1\n").PanelHeight, 2);
  EXPECT_EQ(PanelConfig.PanelDimension, 1);
  const TPanelConfig zero = Load("[Setup]\nPanelDimension=0\nPanelCount=0\n");
  EXPECT_EQ(zero.PanelDimension, 0);
  EXPECT_EQ(zero.PanelCount, 0);
}

TEST_F(LoadSettingsTest, EveryRunStartsFromTheDefaults) {
  Load("[Setup]\nPanelType=3\nPanelTwisted=1\nPanelHeight=8\n");
  const TPanelConfig c = Load("[Setup]\nPanelCount=4\n");
  EXPECT_EQ(c.PanelType, 0);
  EXPECT_FALSE(c.PanelTwisted);
  EXPECT_EQ(c.PanelHeight, 2);
  EXPECT_EQ(c.PanelCount, 4);
}

} // namespace
} // namespace lumivex
