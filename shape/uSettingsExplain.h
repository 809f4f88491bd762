// uSettingsExplain: what the plug-in makes of a settings file, key by key,
// told with the same settings code the plug-in runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uSettingsFile.h"
#include "uToolInterface.h"

namespace lumivex::shape {

struct TKeyExplanation {
  std::string Key;
  std::string RawText; // as the lookup returned it, UTF-8
  std::int32_t Value;  // the value the run uses
  std::string Why;     // why the default was used; empty when the text was used
  std::string Note;    // what the value means, where that is not obvious
  TSettingOutcome Outcome = TSettingOutcome::Used; // how the text gave the value
};

// Why a settings file gave nothing but defaults, if it did.
enum class TSettingsProblem {
  None,       // at least one key has a value (used or not)
  NoFile,     // the host passes no settings file
  Unreadable, // no regular file that can be read to its end
  NoSection,  // the file has no [Setup] section
  NoKeys,     // [Setup] gives none of the keys a value
};

// Most mistakes told one by one; the others are summed up in one line.
inline constexpr std::size_t kMistakesTold = 20;

struct TSettingsReport {
  TSettingsProblem Problem = TSettingsProblem::None;
  std::vector<TKeyExplanation> Keys; // one per key, in the order the plug-in reads them
  TPanelConfig Config;               // the parameters the run uses
  // The mistakes in the file, one sentence each (see SettingsMistakes): the
  // first kMistakesTold, then "and N more mistakes" when there are more.
  std::vector<std::string> Mistakes;
};

// The bytes of the settings file at path as the plug-in reads them (none
// when it cannot be read), and how the reading ended.
TSettingsRead ReadSettingsBytes(const std::filesystem::path &settings, std::string &bytes);

// What the plug-in makes of the settings file's bytes, key by key, and the
// mistakes in them, from one pass over the bytes: read is what reading the
// file gave them (nothing for a run without a settings file). Every text
// from the file is shown as ShownText/ShownName give it (uUnicodeText.h):
// control characters written out, long names shortened.
TSettingsReport ExplainSettingsBytes(std::optional<TSettingsRead> read, std::string_view bytes);

// The one-line warning a person should see about the file, without the
// program's name; nothing when the file sets something (or none was given).
// settings is the file's name as given, shown with ShownText.
std::optional<std::string> SettingsWarning(const TSettingsReport &report,
                                           const std::string &settings);

// The numbers setting accepts, in words: "any integer", "0 to 3", "1 or more".
std::string AcceptedRange(const TSetting &setting);

// What setting means, as every tool and page says it: "column step: grid
// columns from one quad edge to the next".
std::string SettingMeaning(const TSetting &setting);

// The mistakes a person most often makes in a settings file, one sentence
// each, from the bytes the plug-in read (read as in ExplainSettingsBytes):
// a key in [Setup] that is none of the keys (with the nearest one when it is
// close), a value that is not a number or out of range (with the accepted
// range and the value used), and, when there is no [Setup] section, each
// section whose name looks like it. None when nothing looks wrong; at most
// kMistakesTold, then one line "and N more mistakes". The same as
// ExplainSettingsBytes(read, bytes).Mistakes.
std::vector<std::string> SettingsMistakes(std::optional<TSettingsRead> read,
                                          std::string_view bytes);

// The explanations as aligned text lines.
std::string FormatExplanations(const std::vector<TKeyExplanation> &keys);

} // namespace lumivex::shape
