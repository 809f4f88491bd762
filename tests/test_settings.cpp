// Settings: what a settings file's text makes of the five parameters - the
// integer rule, the range each key accepts, the cut of long values - and
// LoadSettings over real files, which must read as the same bytes in memory do.
#include <gtest/gtest.h>

#include "support.h"
#include "uPanelConfig.h"

namespace lumivex {
namespace {

const TPanelConfig kDefaults{0, 1, 8, 2, false};

// The defaults with one parameter changed.
TPanelConfig Type(std::int32_t preset) {
  return {preset, 1, 8, 2, false};
}
TPanelConfig Count(std::int32_t count) {
  return {0, 1, count, 2, false};
}

class LoadSettingsTest : public testing::Test {
protected:
  // Loads a settings file holding text and returns the parameters it gave.
  TPanelConfig Load(std::string_view text) {
    const test::TPathCell path(dir_.Write("settings.ini", text));
    return LoadSettings(path.Text());
  }
  test::TempDir dir_;
};

TEST_F(LoadSettingsTest, FileTextToParameters) {
  struct Case {
    std::string lines; // of section [Setup]
    TPanelConfig expected;
  };
  const std::string zeros(3000, '0');
  const std::string spaces(3000, ' ');
  const Case cases[] = {
      // The integer rule: spaces, a sign, a base prefix, digits.
      {"PanelType=5", Type(5)},
      {"PanelType=0x5", Type(5)},
      {"PanelType=0X5", Type(5)},
      {"PanelType=$5", Type(5)},
      {"PanelType=x5", Type(5)},
      {"PanelType=X1f", Type(31)},
      {"PanelType=' 5'", Type(5)},
      {"PanelType=\" 5\"", Type(5)},
      {"PanelType='   -12'", Type(-12)},
      {"PanelType=+7", Type(7)},
      {"PanelType=-0x10", Type(-16)},
      {"PanelType=-x10", Type(-16)},
      {"PanelType=+$A", Type(10)},
      {"PanelType='  0x10'", Type(16)},
      {"PanelType=007", Type(7)},
      {"PanelType=2147483647", Type(INT32_MAX)},
      {"PanelType=-2147483648", Type(INT32_MIN)},
      {"PanelType=$7FFFFFFF", Type(INT32_MAX)},
      {"PanelType=-$80000000", Type(INT32_MIN)},
      {"PanelType=+0x7fffffff", Type(INT32_MAX)},
      {"PanelType=-0x80000000", Type(INT32_MIN)},
      {"PanelType=00000000000000000000000000000000000042", Type(42)},
      {"PanelType=$00000000000000000000000000000000000042", Type(66)},
      {"PanelCount=0", Count(0)},
      {"PanelCount=-0", Count(0)},
      {"PanelCount=0x0", Count(0)},
      // Text that is no number, or a number that does not fit, gives the default.
      {"PanelCount=2147483648", kDefaults},
      {"PanelType=-2147483649", kDefaults},
      {"PanelCount=$80000000", kDefaults},
      {"PanelType=$FFFFFFFF", kDefaults},
      {"PanelCount=0x80000000", kDefaults},
      {"PanelCount=99999999999999999999999", kDefaults},
      {"PanelCount=5a", kDefaults},
      {"PanelCount='5 '", kDefaults},
      {"PanelCount=5 5", kDefaults},
      {"PanelCount=", kDefaults},
      {"PanelCount=' '", kDefaults},
      {"PanelCount=-", kDefaults},
      {"PanelCount=+-5", kDefaults},
      {"PanelCount=- 5", kDefaults},
      {"PanelCount=$", kDefaults},
      {"PanelCount=x", kDefaults},
      {"PanelCount=0x", kDefaults},
      {"PanelCount=0X", kDefaults},
      {"PanelCount=0x$5", kDefaults},
      {"PanelCount=00x5", kDefaults},
      {"PanelCount=0xg", kDefaults},
      {"PanelCount=0x-5", kDefaults},
      {"PanelCount=0$5", kDefaults},
      {"PanelCount=' $ 5'", kDefaults},
      {"PanelCount='\t5'", kDefaults}, // a tab is no space
      {"PanelCount=five", kDefaults},
      {"PanelCount=1.0", kDefaults},
      {"PanelCount=1e3", kDefaults},
      // The range of each key; outside it, the default.
      {"PanelType=6", Type(6)},
      {"PanelType=-1", Type(-1)}, // places no unit, but is a preset number
      {"PanelDimension=0", {0, 0, 8, 2, false}},
      {"PanelDimension=3", {0, 3, 8, 2, false}},
      {"PanelDimension=4", kDefaults},
      {"PanelDimension=-1", kDefaults},
      {"PanelCount=2147483647", Count(INT32_MAX)},
      {"PanelCount=-1", kDefaults},
      {"PanelHeight=1", {0, 1, 8, 1, false}},
      {"PanelHeight=0", kDefaults},
      {"PanelHeight=-5", kDefaults},
      {"PanelTwisted=1", {0, 1, 8, 2, true}},
      {"PanelTwisted=2", {0, 1, 8, 2, true}},
      {"PanelTwisted=-1", {0, 1, 8, 2, true}},
      {"PanelTwisted=$FF", {0, 1, 8, 2, true}},
      {"PanelTwisted=0", kDefaults},
      {"PanelTwisted=true", kDefaults},
      {"PanelTwisted=yes", kDefaults},
      {"PanelTwisted=", kDefaults},
      // Several keys; values the geometry cannot use keep their defaults.
      {"PanelType=4\nPanelDimension=3\nPanelCount=12\nPanelHeight=4\nPanelTwisted=1",
       {4, 3, 12, 4, true}},
      {"PanelDimension=4\nPanelCount=-1\nPanelHeight=0", kDefaults},
      {"PanelDimension=0\nPanelCount=0", {0, 0, 0, 2, false}},
      // Values around the cut at 2047 units: leading zeros or spaces carry
      // the number to either side of it, and quotes are taken off first.
      {"PanelCount=" + zeros.substr(0, 2046) + "7", Count(7)},
      {"PanelCount=" + zeros.substr(0, 2047) + "7", Count(0)},
      {"PanelCount=\"" + zeros.substr(0, 2045) + "7\"", Count(7)},
      {"PanelCount=\"" + zeros.substr(0, 2046) + "7\"", Count(0)}, // exactly 2047: one unit less
      {"PanelCount='" + zeros.substr(0, 2046) + "7'" + spaces, Count(0)},
      {"PanelCount='" + spaces.substr(0, 2045) + "7'", Count(7)},
      {"PanelCount=\"" + zeros + "7\"", Count(0)},
      {"PanelCount=" + zeros.substr(0, 2046) + "7" + spaces, Count(7)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Load("[Setup]\n" + c.lines + "\n"), c.expected)
        << c.lines.size() << " bytes: " << c.lines.substr(0, 60);
  }
  // A full-width digit is no digit.
  EXPECT_EQ(Load("\xEF\xBB\xBF[Setup]\nPanelCount=\xEF\xBC\x95\n"), kDefaults);
}

TEST_F(LoadSettingsTest, NoFileGivesTheDefaults) {
  EXPECT_EQ(LoadSettings(nullptr), kDefaults);
  EXPECT_EQ(LoadSettings(test::TPathCell(u"").Text()), kDefaults);
  EXPECT_EQ(LoadSettings(test::TPathCell(dir_.Path() / "missing.ini").Text()), kDefaults);
  EXPECT_EQ(LoadSettings(test::TPathCell(dir_.Write("empty.ini", "")).Text()), kDefaults);
  EXPECT_EQ(TPanelConfig{}, kDefaults);
}

TEST_F(LoadSettingsTest, EveryRunStartsFromTheDefaults) {
  Load("[Setup]\nPanelType=3\nPanelTwisted=1\nPanelHeight=8\n");
  EXPECT_EQ(Load("[Setup]\nPanelCount=4\n"), Count(4));
}

} // namespace
} // namespace lumivex
