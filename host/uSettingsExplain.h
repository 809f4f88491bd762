// uSettingsExplain: what the plug-in makes of a settings file, key by key,
// told with the same settings code the plug-in runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "uPanelConfig.h"

namespace lumivex::host {

struct TKeyExplanation {
  std::string Key;
  std::string RawText; // as the lookup returned it, UTF-8
  std::int32_t Value;  // the value the run uses
  std::string Why;     // why the default was used; empty when the text was used
  std::string Note;    // what the value means, where that is not obvious
};

// Why a settings file gave nothing but defaults, if it did.
enum class TSettingsProblem {
  None,       // at least one key has a value (used or not)
  NoFile,     // the host passes no settings file
  Unreadable, // no regular file that can be read to its end
  NoSection,  // the file has no [Setup] section
  NoKeys,     // [Setup] gives none of the keys a value
};

struct TSettingsReport {
  TSettingsProblem Problem = TSettingsProblem::None;
  std::vector<TKeyExplanation> Keys; // one per key, in the order the plug-in reads them
  TPanelConfig Config;               // the parameters the run uses
};

// Reads the settings file the host passes (nothing for a run without one)
// as the plug-in does, and says what each key gives.
TSettingsReport ExplainSettings(const std::optional<std::filesystem::path> &settings);

// The one-line warning a person should see about the file, without the
// program's name; nothing when the file sets something (or none was given).
std::optional<std::string> SettingsWarning(const TSettingsReport &report,
                                           const std::string &settings);

// The explanations as aligned text lines.
std::string FormatExplanations(const std::vector<TKeyExplanation> &keys);

} // namespace lumivex::host
