#include "uPanelConfig.h"

#include <array>
#include <limits>

#include "uProfileScanner.h"
#include "uSettingsFile.h"

namespace lumivex {

namespace {

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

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

// What the five values mean, where a person may not see it at once.
const char *DescribePreset(std::int32_t value) {
  return (value < 0 || value > 6) ? "no such preset: no unit is placed" : nullptr;
}
const char *DescribeColumnStep(std::int32_t value) {
  return (256 % value != 0) ? "does not divide 256: the top columns are not interpolated" : nullptr;
}
const char *DescribeTwisted(std::int32_t value) {
  return value != 0 ? "twisted" : "flat";
}

// A value of the settings file read straight into a TIntegerReader.
using TSettingText = TProfileValueReader<TIntegerReader>;

// Scans settings file bytes for the five keys of section [Setup].
class TSettingsScanner final : public TByteSink {
public:
  TSettingsScanner() : scanner_(kSettingsSection, KeyTexts(), values_) {}

  void Feed(const unsigned char *data, std::size_t size) override { scanner_.Feed(data, size); }
  bool Done() const override { return scanner_.Done(); }
  void Restart() override {
    for (TSettingText &value : values_) {
      value = TSettingText{};
    }
    scanner_ = TProfileScanner<TSettingText>(kSettingsSection, KeyTexts(), values_);
  }

  // The defaults, overlaid with what the text gave; lastLineCut when the text
  // is the first part of a longer file.
  TPanelConfig Config(bool lastLineCut = false) {
    scanner_.Finish(lastLineCut);
    TPanelConfig config;
    for (int i = 0; i < kSettingCount; ++i) {
      bool empty = true;
      const TIntegerReader &text = values_[i].Text(empty);
      Settings[i].Store(config, ResolveSetting(Settings[i], text, empty).Value);
    }
    return config;
  }

private:
  // The key texts of the settings table, in its order.
  static std::array<std::u16string_view, kSettingCount> KeyTexts() {
    std::array<std::u16string_view, kSettingCount> keys;
    for (int i = 0; i < kSettingCount; ++i) {
      keys[i] = Settings[i].Key;
    }
    return keys;
  }

  TSettingText values_[kSettingCount] = {};
  TProfileScanner<TSettingText> scanner_;
};

} // namespace

// Integer keys accept what the geometry can use; a boolean key any integer.
const TSetting Settings[kSettingCount] = {
    {u"PanelType", [](TPanelConfig &c, std::int32_t v) { c.Preset = v; },
     [](const TPanelConfig &c) { return c.Preset; }, 0, kIntMin, kIntMax, nullptr, DescribePreset},
    {u"PanelDimension", [](TPanelConfig &c, std::int32_t v) { c.Dimension = v; },
     [](const TPanelConfig &c) { return c.Dimension; }, 1, 0, 3, "a dimension must be 0 to 3",
     nullptr},
    {u"PanelCount", [](TPanelConfig &c, std::int32_t v) { c.Count = v; },
     [](const TPanelConfig &c) { return c.Count; }, 8, 0, kIntMax, "a count must be 0 or more",
     nullptr},
    {u"PanelHeight", [](TPanelConfig &c, std::int32_t v) { c.ColumnStep = v; },
     [](const TPanelConfig &c) { return c.ColumnStep; }, 2, 1, kIntMax,
     "a column step must be 1 or more", DescribeColumnStep},
    {u"PanelTwisted", [](TPanelConfig &c, std::int32_t v) { c.Twisted = v != 0; },
     [](const TPanelConfig &c) { return std::int32_t{c.Twisted}; }, 0, kIntMin, kIntMax, nullptr,
     DescribeTwisted},
};

void TIntegerReader::Add(char16_t unit) {
  switch (phase_) {
  case kSpaces:
  case kSign:
    if (phase_ == kSpaces && unit == u' ') {
      return;
    }
    if (phase_ == kSpaces && (unit == u'-' || unit == u'+')) {
      negative_ = unit == u'-';
      phase_ = kSign;
    } else if (unit == u'$' || unit == u'x' || unit == u'X') {
      base_ = 16;
      phase_ = kPrefix;
    } else if (unit == u'0') {
      phase_ = kZero; // a digit, or the start of "0x"
    } else if (DigitValue(unit, 10) > 0) {
      magnitude_ = DigitValue(unit, 10);
      phase_ = kDigits;
    } else {
      phase_ = kFailed;
    }
    return;
  case kZero:
    if (unit == u'x' || unit == u'X') {
      base_ = 16;
      phase_ = kPrefix;
      return;
    }
    phase_ = kDigits;
    [[fallthrough]];
  case kPrefix:
  case kDigits: {
    const int digit = DigitValue(unit, base_);
    const std::int64_t limit = std::int64_t{kIntMax} + 1; // the magnitude of kIntMin
    if (digit < 0) {
      phase_ = kFailed;
      return;
    }
    magnitude_ = magnitude_ * base_ + digit;
    phase_ = magnitude_ > limit ? kFailed : kDigits;
    return;
  }
  case kFailed:
    return;
  }
}

std::optional<std::int32_t> TIntegerReader::Value() const {
  if (phase_ != kDigits && phase_ != kZero) {
    return std::nullopt;
  }
  const std::int64_t value = negative_ ? -magnitude_ : magnitude_;
  if (value > kIntMax) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

namespace {

// A reader fed every unit of text.
TIntegerReader ReadIntegerText(std::u16string_view text) {
  TIntegerReader reader;
  for (const char16_t unit : text) {
    reader.Add(unit);
  }
  return reader;
}

} // namespace

std::optional<std::int32_t> ParseIntegerText(std::u16string_view text) {
  return ReadIntegerText(text).Value();
}

TSettingValue ResolveSetting(const TSetting &setting, const TIntegerReader &text, bool empty) {
  if (empty) {
    return {setting.Default, TSettingOutcome::Empty};
  }
  const std::optional<std::int32_t> number = text.Value();
  if (!number) {
    return {setting.Default, TSettingOutcome::NotANumber};
  }
  if (*number < setting.Min || *number > setting.Max) {
    return {setting.Default, TSettingOutcome::OutOfRange};
  }
  return {*number, TSettingOutcome::Used};
}

TSettingValue ResolveSetting(const TSetting &setting, std::u16string_view text) {
  return ResolveSetting(setting, ReadIntegerText(text), text.empty());
}

TPanelConfig LoadSettings(const std::uint16_t *path) {
  TSettingsScanner scanner;
  const TSettingsRead read = ReadSettingsFile(path, scanner);
  if (read == TSettingsRead::NoFile) {
    return TPanelConfig{};
  }
  return scanner.Config(read == TSettingsRead::Bounded);
}

TPanelConfig LoadSettingsText(std::string_view fileBytes) {
  TSettingsScanner scanner;
  scanner.Feed(reinterpret_cast<const unsigned char *>(fileBytes.data()), fileBytes.size());
  return scanner.Config();
}

} // namespace lumivex
