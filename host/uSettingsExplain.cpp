#include "uSettingsExplain.h"

#include <fstream>
#include <sstream>

#include "uIniReader.h"
#include "uPanelConfig.h"
#include "uPrivateProfile.h"

namespace lumivex::host {

namespace {

// Why a number outside a key's range was not used, in the key's own terms.
std::string OutOfRangeReason(std::u16string_view key) {
  if (key == u"PanelDimension") {
    return "a dimension must be 0 to 3";
  }
  if (key == u"PanelCount") {
    return "a count must be 0 or more";
  }
  if (key == u"PanelHeight") {
    return "a column step must be 1 or more";
  }
  return "out of range";
}

std::string Utf8(std::u16string_view text) {
  if (text.empty()) {
    return {};
  }
  const std::optional<std::string> utf8 = Utf16PathToUtf8(text);
  return utf8 ? *utf8 : "(text that is not valid UTF-16)";
}

std::string NoteFor(std::u16string_view key, std::int32_t value) {
  if (key == u"PanelType" && (value < 0 || value > 6)) {
    return "no such preset: no unit is placed";
  }
  if (key == u"PanelTwisted") {
    return value != 0 ? "twisted" : "flat";
  }
  if (key == u"PanelHeight" && 256 % value != 0) {
    return "does not divide 256: the top columns are not interpolated";
  }
  return {};
}

} // namespace

std::vector<TKeyExplanation> ExplainSettings(const std::optional<std::filesystem::path> &settings) {
  std::vector<std::u16string_view> names;
  for (const TSettingKey &key : SettingKeys) {
    names.push_back(key.Name);
  }
  std::string fileProblem;
  std::u16string path;
  if (!settings) {
    fileProblem = "no settings file";
  } else {
    path = settings->u16string();
    if (!std::ifstream(*settings, std::ios::binary)) {
      fileProblem = "the settings file cannot be read";
    }
  }
  const TIniReader reader(path, u"Setup", names);

  std::vector<TKeyExplanation> out;
  for (const TSettingKey &key : SettingKeys) {
    const std::u16string_view text = reader.ReadString(key.Name);
    const TSettingValue value = ResolveSetting(key, text);
    TKeyExplanation line{Utf8(key.Name), Utf8(text), value.Value, {}, {}};
    switch (value.Outcome) {
    case TSettingOutcome::Used:
      break;
    case TSettingOutcome::Empty:
      line.Why = fileProblem.empty() ? "no such key, or an empty value" : fileProblem;
      break;
    case TSettingOutcome::NotANumber:
      line.Why = "not a number";
      break;
    case TSettingOutcome::OutOfRange:
      line.Why = OutOfRangeReason(key.Name);
      break;
    }
    line.Note = NoteFor(key.Name, value.Value);
    out.push_back(line);
  }
  return out;
}

std::string FormatExplanations(const std::vector<TKeyExplanation> &keys) {
  std::ostringstream out;
  for (const TKeyExplanation &k : keys) {
    std::string raw = "\"" + k.RawText + "\"";
    out << k.Key << std::string(16 - std::min<std::size_t>(15, k.Key.size()), ' ') << "text " << raw
        << std::string(raw.size() < 12 ? 12 - raw.size() : 1, ' ') << "value " << k.Value;
    if (!k.Why.empty()) {
      out << " (default: " << k.Why << ")";
    }
    if (!k.Note.empty()) {
      out << ", " << k.Note;
    }
    out << '\n';
  }
  return out.str();
}

} // namespace lumivex::host
