#include "uPanelConfig.h"

#include <array>
#include <limits>
#include <string_view>

#include "uPanelUnit.h"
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
  return (value < 0 || value >= kPresetCount) ? "no such preset: no unit is placed" : nullptr;
}
const char *DescribeColumnStep(std::int32_t value) {
  return (kLastColumn % value != 0) ? "does not divide 256: the top columns are not interpolated"
                                    : nullptr;
}
const char *DescribeTwisted(std::int32_t value) {
  return value != 0 ? "twisted" : "flat";
}

// Scans settings file bytes for the five keys of section [Setup]; each value
// found goes into the config as the integer rule reads its text.
class TSettingsScanner final : public TByteSink {
public:
  TSettingsScanner() { scanner_.emplace(kSettingsSection, KeyTexts(), TStoreValue{&config_}); }

  void Feed(const unsigned char *data, std::size_t size) override { scanner_->Feed(data, size); }
  bool Done() const override { return scanner_->Done(); }
  void Restart() override {
    config_ = TPanelConfig{};
    scanner_.emplace(kSettingsSection, KeyTexts(), TStoreValue{&config_});
  }

  // The defaults, overlaid with what the text gave; lastLineCut when the text
  // is the first part of a longer file.
  TPanelConfig Config(bool lastLineCut) {
    scanner_->Finish(lastLineCut);
    return config_;
  }

private:
  // Stores a key's value into config.
  struct TStoreValue {
    TPanelConfig *config;
    void operator()(std::size_t key, std::u16string_view text) const {
      const TSetting &setting = kSettings[key];
      setting.Store(*config, ResolveSetting(setting, text).Value);
    }
  };

  // The key texts of the settings table, in its order.
  static std::array<std::u16string_view, kSettingCount> KeyTexts() {
    std::array<std::u16string_view, kSettingCount> keys;
    for (int i = 0; i < kSettingCount; ++i) {
      keys[i] = kSettings[i].Key;
    }
    return keys;
  }

  TPanelConfig config_;
  std::optional<TProfileScanner<TStoreValue>> scanner_;
};

} // namespace

// Integer keys accept what the geometry can use; a boolean key any integer.
// A unit takes 4 x PanelDimension x PanelCount x PanelHeight columns, so
// neither of the last two can go beyond kMaxUnitQuads with a unit placed.
const TSetting kSettings[kSettingCount] = {
    {u"PanelType", TSettingKind::Preset, [](TPanelConfig &c, std::int32_t v) { c.Preset = v; }, 0,
     kIntMin, kIntMax, kPresetCount - 1, "layout preset",
     "how many units, how large and where; any other number "
     "places no unit",
     DescribePreset},
    {u"PanelDimension", TSettingKind::Bounded,
     [](TPanelConfig &c, std::int32_t v) { c.Dimension = v; }, 1, 0, kAxisSets, kAxisSets,
     "axis sets per unit", "rings around z, then x, then y", nullptr},
    {u"PanelCount", TSettingKind::Bounded, [](TPanelConfig &c, std::int32_t v) { c.Count = v; }, 8,
     0, kIntMax, kMaxUnitQuads, "panel quads per axis set", "spread evenly over a full turn",
     nullptr},
    {u"PanelHeight", TSettingKind::Bounded,
     [](TPanelConfig &c, std::int32_t v) { c.ColumnStep = v; }, 2, 1, kIntMax, kMaxUnitQuads,
     "column step", "grid columns from one quad edge to the next", DescribeColumnStep},
    {u"PanelTwisted", TSettingKind::Switch,
     [](TPanelConfig &c, std::int32_t v) { c.Twisted = v != 0; }, 0, kIntMin, kIntMax, 1, "twisted",
     "0 flat; any other integer turns each quad's lower edge one step", DescribeTwisted},
};

TPanelConfig::TPanelConfig() {
  for (const TSetting &setting : kSettings) {
    setting.Store(*this, setting.Default);
  }
}

std::optional<std::int32_t> ParseIntegerText(std::u16string_view text) {
  std::size_t at = 0;
  // Leading spaces, then a sign.
  while (at < text.size() && text[at] == u' ') {
    ++at;
  }
  const bool negative = at < text.size() && text[at] == u'-';
  if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
    ++at;
  }
  // The base: "$", "x" or "X", or "0x" or "0X", say hexadecimal.
  const auto isX = [&text](std::size_t i) {
    return i < text.size() && (text[i] == u'x' || text[i] == u'X');
  };
  int base = 10;
  if ((at < text.size() && text[at] == u'$') || isX(at)) {
    base = 16;
    at += 1;
  } else if (at < text.size() && text[at] == u'0' && isX(at + 1)) {
    base = 16;
    at += 2;
  }
  if (at == text.size()) {
    return std::nullopt; // no digit
  }
  // The digits, each one checked; the magnitude may reach that of kIntMin.
  const std::int64_t limit = std::int64_t{kIntMax} + 1;
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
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

TSettingValue ResolveSetting(const TSetting &setting, std::u16string_view text) {
  if (text.empty()) {
    return {setting.Default, TSettingOutcome::Empty};
  }
  const std::optional<std::int32_t> number = ParseIntegerText(text);
  if (!number) {
    return {setting.Default, TSettingOutcome::NotANumber};
  }
  if (*number < setting.Min || *number > setting.Max) {
    return {setting.Default, TSettingOutcome::OutOfRange};
  }
  return {*number, TSettingOutcome::Used};
}

TPanelConfig LoadSettings(const std::uint16_t *path) {
  TSettingsScanner scanner;
  const TSettingsRead read = ReadSettingsFile(path, scanner);
  if (read == TSettingsRead::NoFile) {
    return TPanelConfig{};
  }
  return scanner.Config(read == TSettingsRead::Bounded);
}

} // namespace lumivex
