#include "uPanelConfig.h"

#include <limits>

#include "uIniReader.h"

namespace lumivex {

TPanelConfig PanelConfig;

namespace {

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

constexpr std::u16string_view kSection = u"Setup";

constexpr std::u16string_view kKeyNames[kSettingKeyCount] = {
    u"PanelType", u"PanelDimension", u"PanelCount", u"PanelHeight", u"PanelTwisted"};

// Value of a digit in base 10 or 16, or -1.
int DigitValue(char16_t unit, int base) {
  if (unit >= u'0' && unit <= u'9') {
    return unit - u'0';
  }
  if (base == 16 && unit >= u'a' && unit <= u'f') {
    return unit - u'a' + 10;
  }
  if (base == 16 && unit >= u'A' && unit <= u'F') {
    return unit - u'A' + 10;
  }
  return -1;
}

} // namespace

// Integer keys accept what the geometry can use; a boolean key any integer.
const TSettingKey SettingKeys[kSettingKeyCount] = {
    {kKeyNames[0], 0, kIntMin, kIntMax}, // PanelType
    {kKeyNames[1], 1, 0, 3},             // PanelDimension: one row per axis set
    {kKeyNames[2], 8, 0, kIntMax},       // PanelCount
    {kKeyNames[3], 2, 1, kIntMax},       // PanelHeight: a step of 0 or less never ends
    {kKeyNames[4], 0, kIntMin, kIntMax}, // PanelTwisted: 0 false, anything else true
};

std::optional<std::int32_t> ParseIntegerText(std::u16string_view text) {
  std::u16string_view t = text;
  std::size_t i = 0;
  bool negative = false;
  int base = 10;
  if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
    // A leading "0x" stands for "$": hexadecimal digits follow, nothing else.
    t.remove_prefix(2);
    base = 16;
  } else {
    while (i < t.size() && t[i] == u' ') {
      ++i;
    }
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
      negative = (t[i] == u'-');
      ++i;
    }
    if (i < t.size() && (t[i] == u'$' || t[i] == u'x' || t[i] == u'X')) {
      base = 16;
      ++i;
    } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
      base = 16;
      i += 2;
    }
  }
  if (i == t.size()) {
    return std::nullopt;
  }
  const std::int64_t limit = std::int64_t{kIntMax} + 1; // the magnitude of kIntMin
  std::int64_t magnitude = 0;
  for (; i < t.size(); ++i) {
    const int digit = DigitValue(t[i], base);
    if (digit < 0) {
      return std::nullopt;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > limit) {
      return std::nullopt;
    }
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > kIntMax) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

TSettingValue ResolveSetting(const TSettingKey &key, std::u16string_view text) {
  if (text.empty()) {
    return {key.Default, TSettingOutcome::Empty};
  }
  const std::optional<std::int32_t> number = ParseIntegerText(text);
  if (!number) {
    return {key.Default, TSettingOutcome::NotANumber};
  }
  if (*number < key.Min || *number > key.Max) {
    return {key.Default, TSettingOutcome::OutOfRange};
  }
  return {*number, TSettingOutcome::Used};
}

void LoadSettings(std::u16string_view path) {
  PanelConfig = TPanelConfig{};
  const TIniReader reader(path, kSection, kKeyNames);
  const auto read = [&reader](int index) {
    const TSettingKey &key = SettingKeys[index];
    return ResolveSetting(key, reader.ReadString(key.Name)).Value;
  };
  PanelConfig.PanelType = read(0);
  PanelConfig.PanelDimension = read(1);
  PanelConfig.PanelCount = read(2);
  PanelConfig.PanelHeight = read(3);
  PanelConfig.PanelTwisted = read(4) != 0;
}

} // namespace lumivex
