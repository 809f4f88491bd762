#include "uSettingsExplain.h"

#include "uPanelConfig.h"
#include "uPrivateProfile.h"
#include "uSettingsFile.h"

namespace lumivex::host {

namespace {

// Collects the bytes of a settings file as the plug-in reads them.
class TFileBytes final : public TByteSink {
public:
  void Feed(const unsigned char *data, std::size_t size) override {
    bytes_.append(reinterpret_cast<const char *>(data), size);
  }
  bool Done() const override { return false; }
  const std::string &Bytes() const { return bytes_; }

private:
  std::string bytes_;
};

std::string Utf8(std::u16string_view text) {
  if (text.empty()) {
    return {};
  }
  const std::optional<std::string> utf8 = Utf16ToUtf8(text);
  return utf8 ? *utf8 : "(text that is not valid UTF-16)";
}

} // namespace

std::vector<TKeyExplanation> ExplainSettings(const std::optional<std::filesystem::path> &settings) {
  std::string fileProblem;
  TFileBytes file;
  if (!settings) {
    fileProblem = "no settings file";
  } else {
    const std::u16string path = settings->u16string();
    std::vector<std::uint16_t> text(path.begin(), path.end());
    text.push_back(0);
    if (!ReadSettingsFile(text.data(), file)) {
      fileProblem = "the settings file cannot be read";
    }
  }
  std::u16string_view keys[kSettingCount];
  for (int i = 0; i < kSettingCount; ++i) {
    keys[i] = Settings[i].Key;
  }
  const TProfileText found = LookupProfileText(file.Bytes(), kSettingsSection, keys);

  std::vector<TKeyExplanation> out;
  for (int i = 0; i < kSettingCount; ++i) {
    const TSetting &setting = Settings[i];
    const std::u16string &text = found.Values[i];
    const TSettingValue value = ResolveSetting(setting, text);
    TKeyExplanation line{Utf8(setting.Key), Utf8(text), value.Value, {}, {}};
    switch (value.Outcome) {
    case TSettingOutcome::Used:
      break;
    case TSettingOutcome::Empty:
      line.Why = !fileProblem.empty()  ? fileProblem
                 : !found.SectionFound ? "no [Setup] section"
                 : !found.KeyFound[i]  ? "no such key"
                                       : "an empty value";
      break;
    case TSettingOutcome::NotANumber:
      line.Why = "not a number";
      break;
    case TSettingOutcome::OutOfRange:
      line.Why = setting.OutOfRange;
      break;
    }
    if (setting.Describe != nullptr) {
      if (const char *note = setting.Describe(value.Value)) {
        line.Note = note;
      }
    }
    out.push_back(line);
  }
  return out;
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

} // namespace lumivex::host
