#include "uSettingsExplain.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>

#include "uEditDistance.h"
#include "uPrivateProfile.h"
#include "uSettingsFile.h"
#include "uToolInterface.h"
#include "uUnicodeText.h"

namespace lumivex::shape {

namespace {

// Collects the bytes of a settings file as the plug-in reads them.
class TFileBytes final : public TByteSink {
public:
  void Feed(const unsigned char *data, std::size_t size) override {
    bytes_.append(reinterpret_cast<const char *>(data), size);
  }
  bool Done() const override { return false; }
  void Restart() override { bytes_.clear(); }
  std::string Take() { return std::move(bytes_); }

private:
  std::string bytes_;
};

// Text from the file as it is shown: U+FFFD for what is not valid UTF-16,
// control characters written out.
std::string Shown(std::u16string_view text) {
  return ShownText(Utf16ToUtf8Shown(text));
}

} // namespace

TSettingsRead ReadSettingsBytes(const std::filesystem::path &settings, std::string &bytes) {
  TFileBytes file;
  const std::u16string path = settings.u16string();
  std::vector<std::uint16_t> text(path.begin(), path.end());
  text.push_back(0);
  const TSettingsRead read = ReadSettingsFile(text.data(), file);
  bytes = read == TSettingsRead::NoFile ? std::string() : file.Take();
  return read;
}

namespace {

// What keeps the file's values from counting, the file's reading first: none
// when at least one key of the section has a value.
TSettingsProblem FileProblem(std::optional<TSettingsRead> read, const TProfileText &found) {
  if (!read) {
    return TSettingsProblem::NoFile;
  }
  if (*read == TSettingsRead::NoFile) {
    return TSettingsProblem::Unreadable;
  }
  const bool anyValue = std::any_of(found.Values.begin(), found.Values.end(),
                                    [](const std::u16string &v) { return !v.empty(); });
  return !found.SectionFound ? TSettingsProblem::NoSection
         : !anyValue         ? TSettingsProblem::NoKeys
                             : TSettingsProblem::None;
}

// Why setting key took its default when its text was empty.
const char *WhyEmpty(TSettingsProblem problem, const TProfileText &found, int key) {
  return problem == TSettingsProblem::NoFile       ? "no settings file"
         : problem == TSettingsProblem::Unreadable ? "the settings file cannot be read"
         : !found.SectionFound                     ? "no [Setup] section"
         : !found.KeyFound[key]                    ? "no such key"
                                                   : "an empty value";
}

// Setting key's text, the value it gave, why a default and the value's note;
// the value goes into config.
TKeyExplanation ExplainKey(int key, const TProfileText &found, TSettingsProblem problem,
                           TPanelConfig &config) {
  const TSetting &setting = kSettings[key];
  const std::u16string &text = found.Values[key];
  const TSettingValue value = ResolveSetting(setting, text);
  setting.Store(config, value.Value);
  TKeyExplanation line{Shown(setting.Key), Shown(text), value.Value, {}, {}, value.Outcome};
  switch (value.Outcome) {
  case TSettingOutcome::Used:
    break;
  case TSettingOutcome::Empty:
    line.Why = WhyEmpty(problem, found, key);
    break;
  case TSettingOutcome::NotANumber:
    line.Why = "not a number";
    break;
  case TSettingOutcome::OutOfRange:
    line.Why = "out of range, accepted " + AcceptedRange(setting);
    break;
  }
  if (setting.Describe != nullptr) {
    if (const char *note = setting.Describe(value.Value)) {
      line.Note = note;
    }
  }
  return line;
}

} // namespace

std::optional<std::string> SettingsWarning(const TSettingsReport &report,
                                           const std::string &settings) {
  const std::string defaults = ": the plug-in's defaults apply";
  switch (report.Problem) {
  case TSettingsProblem::None:
  case TSettingsProblem::NoFile:
    return std::nullopt;
  case TSettingsProblem::Unreadable:
    return "cannot read the settings file " + ShownText(settings) +
           " (not a regular file, or not readable to its end)" + defaults;
  case TSettingsProblem::NoSection:
    return "the settings file " + ShownText(settings) + " has no [Setup] section" + defaults;
  case TSettingsProblem::NoKeys: {
    std::string keys;
    for (const TSetting &setting : kSettings) {
      keys += (keys.empty() ? "" : ", ") + Shown(setting.Key);
    }
    return "the [Setup] section of " + ShownText(settings) + " sets none of " + keys + defaults;
  }
  }
  return std::nullopt;
}

std::string AcceptedRange(const TSetting &setting) {
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
  if (setting.Min == kLowest && setting.Max == kHighest) {
    return "any integer";
  }
  if (setting.Max == kHighest) {
    return std::to_string(setting.Min) + " or more";
  }
  return std::to_string(setting.Min) + " to " + std::to_string(setting.Max);
}

std::string SettingMeaning(const TSetting &setting) {
  return std::string(setting.Title) + ": " + setting.Meaning;
}

namespace {

// A name folded for likeness: ASCII letters in lower case, blanks left out;
// nothing when more than most units are left (no name that long looks like
// a short one).
std::optional<std::u16string> LikenessForm(std::u16string_view name, std::size_t most) {
  std::u16string out;
  for (const char16_t unit : name) {
    if (!IsProfileBlank(unit)) {
      if (out.size() == most) {
        return std::nullopt;
      }
      out += FoldProfileCase(unit);
    }
  }
  return out;
}

// True when a and b are one name to the lookup: equal but for ASCII case;
// either order gives the same answer.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool SameName(std::u16string_view a, std::u16string_view b) {
  return SameProfileName(
      a.size(), [a](std::size_t i) { return a[i]; }, b);
}

// True when name looks like wanted: the same but for case and blanks, or a
// spelling at most two edits (one in a short name) away. The work is bounded
// by wanted's length, however long name is.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool LooksLike(std::u16string_view name, std::u16string_view wanted) {
  const std::optional<std::u16string> b = LikenessForm(wanted, wanted.size());
  const std::size_t allowed = b->size() > 5 ? 2 : 1;
  const std::optional<std::u16string> a = LikenessForm(name, b->size() + allowed);
  return a && EditDistance<char16_t>(*a, *b, allowed) <= allowed;
}

// The mistakes of a scan, told as SettingsMistakes says.
class TMistakes {
public:
  void Add(const std::function<std::string()> &sentence) {
    if (told_.size() < kMistakesTold) {
      told_.push_back(sentence());
    } else {
      ++more_;
    }
  }

  std::vector<std::string> Take() {
    if (more_ > 0) {
      std::string more = "and ";
      more.append(std::to_string(more_)).append(more_ == 1 ? " more mistake" : " more mistakes");
      told_.push_back(std::move(more));
    }
    return std::move(told_);
  }

private:
  std::vector<std::string> told_;
  std::size_t more_ = 0;
};

std::vector<std::string> FindMistakes(const TSettingsReport &report, const TProfileNames &names) {
  TMistakes mistakes;
  std::string section = Shown(kSettingsSection);
  section.insert(section.begin(), '[');
  section.push_back(']');
  if (report.Problem == TSettingsProblem::NoSection) {
    for (const std::u16string &name : names.Sections) {
      if (LooksLike(name, kSettingsSection)) {
        mistakes.Add([&] {
          std::string mistake = "section [";
          mistake.append(ShownName(name)).append("] looks like ").append(section);
          return mistake.append(", but only ").append(section).append(" is read");
        });
      }
    }
    return mistakes.Take();
  }
  for (const std::u16string &key : names.Keys) {
    const bool known = std::any_of(std::begin(kSettings), std::end(kSettings),
                                   [&key](const TSetting &s) { return SameName(key, s.Key); });
    if (known || key.empty()) {
      continue;
    }
    mistakes.Add([&] {
      const auto near = std::find_if(std::begin(kSettings), std::end(kSettings),
                                     [&key](const TSetting &s) { return LooksLike(key, s.Key); });
      std::string mistake = ShownName(key) + " is not a key";
      if (near != std::end(kSettings)) {
        return mistake.append("; did you mean ").append(Shown(near->Key)).append("?");
      }
      return mistake.append(" of ").append(section);
    });
  }
  for (int i = 0; i < kSettingCount; ++i) {
    const TSetting &setting = kSettings[i];
    const TKeyExplanation &key = report.Keys[i];
    const TSettingOutcome outcome = key.Outcome;
    if (outcome != TSettingOutcome::NotANumber && outcome != TSettingOutcome::OutOfRange) {
      continue;
    }
    mistakes.Add([&] {
      return key.Key + "=" + key.RawText +
             (outcome == TSettingOutcome::NotANumber ? " is not a number" : " is out of range") +
             " (accepted: " + AcceptedRange(setting) + "); the plug-in uses " +
             std::to_string(key.Value);
    });
  }
  return mistakes.Take();
}

} // namespace

TSettingsReport ExplainSettingsBytes(std::optional<TSettingsRead> read, std::string_view bytes) {
  const bool readable = read && *read != TSettingsRead::NoFile;
  if (!readable) {
    bytes = {}; // what a failed reading got means nothing
  }
  std::u16string_view keys[kSettingCount];
  for (int i = 0; i < kSettingCount; ++i) {
    keys[i] = kSettings[i].Key;
  }
  const TProfileScan scan =
      ScanProfileText(bytes, kSettingsSection, keys, read == TSettingsRead::Bounded);
  TSettingsReport report;
  report.Problem = FileProblem(read, scan.Found);
  for (int i = 0; i < kSettingCount; ++i) {
    report.Keys.push_back(ExplainKey(i, scan.Found, report.Problem, report.Config));
  }
  if (readable) {
    report.Mistakes = FindMistakes(report, scan.Names);
  }
  return report;
}

std::vector<std::string> SettingsMistakes(std::optional<TSettingsRead> read,
                                          std::string_view bytes) {
  return ExplainSettingsBytes(read, bytes).Mistakes;
}

std::string FormatExplanations(const std::vector<TKeyExplanation> &keys) {
  std::string out;
  for (const TKeyExplanation &k : keys) {
    const std::string raw = "\"" + k.RawText + "\"";
    out += k.Key + std::string(16 - std::min<std::size_t>(15, k.Key.size()), ' ') + "text " + raw +
           std::string(raw.size() < 12 ? 12 - raw.size() : 1, ' ') + "value " +
           std::to_string(k.Value);
    if (!k.Why.empty()) {
      out += " (default: " + k.Why + ")";
    }
    if (!k.Note.empty()) {
      out += ", " + k.Note;
    }
    out += '\n';
  }
  return out;
}

} // namespace lumivex::shape
