// uPanelConfig: the five run parameters, the table that says how each is read
// from the settings file, and the reading itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumivex {

// The parameters of one run. The keys they are read from are in Settings.
struct TPanelConfig {
  std::int32_t Preset = 0;     // layout preset 0..6; any other places no unit
  std::int32_t Dimension = 1;  // axis sets per unit, 0..3
  std::int32_t Count = 8;      // quads per axis set, spread over a full turn
  std::int32_t ColumnStep = 2; // columns from one anchor column to the next
  bool Twisted = false;        // lower edge of each quad turned one step further

  bool operator==(const TPanelConfig &) const = default;
};

// One settings key: where its value goes, its default, the numbers it
// accepts and what to tell a person about it. A number outside Min..Max is
// treated like text that is not a number.
struct TSetting {
  std::u16string_view Key;                     // the key in section [Setup]
  void (*Store)(TPanelConfig &, std::int32_t); // puts a value into its field
  std::int32_t (*Load)(const TPanelConfig &);  // the field's value as read
  std::int32_t Default;
  std::int32_t Min;
  std::int32_t Max;
  const char *OutOfRange;                      // why a number outside Min..Max is not used
  const char *(*Describe)(std::int32_t value); // what a value means, or nullptr
};

// The section the keys are read from.
inline constexpr std::u16string_view kSettingsSection = u"Setup";

inline constexpr int kSettingCount = 5;

// The keys, in the order they are read: PanelType, PanelDimension,
// PanelCount, PanelHeight, PanelTwisted.
extern const TSetting Settings[kSettingCount];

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

// Settings text to a signed 32-bit integer, one UTF-16 unit at a time, so
// that a value of any length can be read in fixed memory: optional leading
// spaces, an optional sign, then decimal digits or hexadecimal ones after
// "$", "x", "X", "0x" or "0X". A copy keeps the reading as it stood.
class TIntegerReader {
public:
  void Add(char16_t unit);

  // The number the units so far make; nothing when no digit was given,
  // anything is left over or the value does not fit.
  std::optional<std::int32_t> Value() const;

private:
  enum TPhase : std::uint8_t { kSpaces, kSign, kZero, kPrefix, kDigits, kFailed };
  TPhase phase_ = kSpaces;
  bool negative_ = false;
  std::uint8_t base_ = 10;
  std::int64_t magnitude_ = 0;
};

// Converts a whole text with TIntegerReader.
std::optional<std::int32_t> ParseIntegerText(std::u16string_view text);

// The value setting's text gives: the number, or the default and why.
TSettingValue ResolveSetting(const TSetting &setting, std::u16string_view text);

// The same for text seen through a TIntegerReader; empty tells whether it had
// no unit at all.
TSettingValue ResolveSetting(const TSetting &setting, const TIntegerReader &text, bool empty);

// The parameters from the settings file at path (NUL-terminated UTF-16, as
// the host hands it; null for none): the defaults, overlaid with the values
// of section [Setup]. The file is read once; one that cannot be read whole
// gives the defaults.
TPanelConfig LoadSettings(const std::uint16_t *path);

// The same for the bytes of a settings file held in memory.
TPanelConfig LoadSettingsText(std::string_view fileBytes);

} // namespace lumivex
