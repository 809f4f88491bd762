// uPanelConfig: the five run parameters, the table that says how each is read
// from the settings file, and the reading itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumivex {

// The parameters of one run. The keys they are read from, and their
// defaults, are in kSettings.
struct TPanelConfig {
  TPanelConfig(); // the defaults of kSettings
  // Every field, in the order they are declared, so that a brace list of five
  // values works as it would for an aggregate (which the default constructor
  // above stops the struct from being).
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  TPanelConfig(std::int32_t preset, std::int32_t dimension, std::int32_t count,
               std::int32_t columnStep, bool twisted)
      : Preset(preset), Dimension(dimension), Count(count), ColumnStep(columnStep),
        Twisted(twisted) {}

  std::int32_t Preset{};     // layout preset, below kPresetCount; any other places no unit
  std::int32_t Dimension{};  // axis sets per unit, 0..3
  std::int32_t Count{};      // quads per axis set, spread over a full turn
  std::int32_t ColumnStep{}; // columns from one anchor column to the next
  bool Twisted{};            // lower edge of each quad turned one step further

  bool operator==(const TPanelConfig &) const = default;
};

// What kind of value a key holds, so that a front end picks its control from
// the table rather than from the key's name.
enum class TSettingKind : std::int32_t {
  Preset,  // one of the layout presets (kPresetCount of them), any other number places no unit
  Bounded, // a whole number from Min, with a useful end at UsefulMax
  Switch,  // off (0) or on (any other number)
};

// One settings key, described as a tool shows it: its name, what it means,
// the numbers it accepts, its default and the largest value that can still
// make a shape. Every tool, the studio, the add-on and the documentation take
// these words and numbers from here. A number outside Min..Max is treated
// like text that is not a number.
struct TSetting {
  std::u16string_view Key;                     // the key in section [Setup]
  TSettingKind Kind;                           // the control a front end offers for it
  void (*Store)(TPanelConfig &, std::int32_t); // puts a value into its field
  std::int32_t Default;
  std::int32_t Min;
  std::int32_t Max;
  std::int32_t UsefulMax; // the largest value with which a unit can still be placed
  const char *Title;      // what the value is, in a few words ("layout preset")
  const char *Meaning;    // what it does, in a sentence
  const char *(*Describe)(std::int32_t value); // what a value means, or nullptr
};

// The layout presets are PanelType 0 to kPresetCount - 1; any other value
// places no unit.
inline constexpr std::int32_t kPresetCount = 7;

// The section the keys are read from.
inline constexpr std::u16string_view kSettingsSection = u"Setup";

inline constexpr int kSettingCount = 5;

// The keys, in the order they are read: PanelType, PanelDimension,
// PanelCount, PanelHeight, PanelTwisted.
extern const TSetting kSettings[kSettingCount];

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

// Settings text to a signed 32-bit integer: optional leading spaces, an
// optional sign, then decimal digits or hexadecimal ones after "$", "x", "X",
// "0x" or "0X". Nothing when no digit is given, anything is left over or the
// value does not fit.
std::optional<std::int32_t> ParseIntegerText(std::u16string_view text);

// The value setting's text gives: the number, or the default and why.
TSettingValue ResolveSetting(const TSetting &setting, std::u16string_view text);

// The parameters from the settings file at path (NUL-terminated UTF-16, as
// the host hands it; null for none): the defaults, overlaid with the values
// of section [Setup]. The file is read once; one that cannot be read whole
// gives the defaults.
TPanelConfig LoadSettings(const std::uint16_t *path);

} // namespace lumivex
