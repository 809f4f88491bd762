// uSettingsExplain: what the plug-in makes of a settings file, key by key,
// told with the same settings code the plug-in runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumivex::host {

struct TKeyExplanation {
  std::string Key;
  std::string RawText; // as the lookup returned it, UTF-8
  std::int32_t Value;  // the value the run uses
  std::string Why;     // why the default was used; empty when the text was used
  std::string Note;    // what the value means, where that is not obvious
};

// One line per key, in the order the plug-in reads them. settings is the
// file the host passes, or nothing for a run without one.
std::vector<TKeyExplanation> ExplainSettings(const std::optional<std::filesystem::path> &settings);

// The explanations as aligned text lines.
std::string FormatExplanations(const std::vector<TKeyExplanation> &keys);

} // namespace lumivex::host
