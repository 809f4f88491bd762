// uPanelConfig: the five run parameters and how they are read from the
// settings file the host names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumivex {

// The run parameters, named after their keys in section [Setup].
struct TPanelConfig {
  std::int32_t PanelType = 0;      // layout preset 0..6; others place no unit
  std::int32_t PanelDimension = 1; // axis sets per unit, 0..3
  std::int32_t PanelCount = 8;     // quads per axis set, spread over a full turn
  std::int32_t PanelHeight = 2;    // column step between two anchor columns
  bool PanelTwisted = false;       // lower edge turned one step further
};

// The parameters of the current run; LoadSettings resets and re-reads them.
extern TPanelConfig PanelConfig;

// One settings key: its name, its default and the values it accepts. A value
// outside Min..Max is treated like one that is not a number.
struct TSettingKey {
  std::u16string_view Name;
  std::int32_t Default;
  std::int32_t Min;
  std::int32_t Max;
};

inline constexpr int kSettingKeyCount = 5;

// The keys in the order they are read.
extern const TSettingKey SettingKeys[kSettingKeyCount];

// Why a key gave the value it did.
enum class TSettingOutcome {
  Used,       // the text was a number in range
  Empty,      // no text: missing file, section or key, or an empty value
  NotANumber, // the text did not convert
  OutOfRange, // a number outside Min..Max
};

struct TSettingValue {
  std::int32_t Value;
  TSettingOutcome Outcome;
};

// The value a key's text gives: the number, or the key's default and why.
TSettingValue ResolveSetting(const TSettingKey &key, std::u16string_view text);

// Converts settings text to a signed 32-bit integer: optional leading spaces,
// an optional sign, then decimal digits or hexadecimal ones after "$", "x",
// "X", "0x" or "0X". Nothing when no digit is present, anything is left over
// or the value does not fit.
std::optional<std::int32_t> ParseIntegerText(std::u16string_view text);

// Resets PanelConfig to its defaults, then overlays the values found in
// section [Setup] of the settings file at path (UTF-16).
void LoadSettings(std::u16string_view path);

} // namespace lumivex
