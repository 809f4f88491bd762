// Arbitrary bytes as a settings file: the lookup must end and return at most
// kProfileValueMax units per key; the conversion must agree with a plain
// decimal reading wherever the text is plain decimal; the run's own reading
// must give what converting the text gives; the text fed in pieces, as a
// file is read, must give what it gives whole; and the tools' one pass over
// the names and values must find what the lookup finds.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "uPanelConfig.h"
#include "uPrivateProfile.h"

namespace {

constexpr std::u16string_view kKeys[] = {u"PanelType",   u"PanelDimension", u"PanelCount",
                                         u"PanelHeight", u"PanelTwisted",   u"[Setup"};

// The text's value when it is an optional "-" and 1 to 18 ASCII digits.
bool PlainDecimal(std::u16string_view text, std::int64_t &value) {
  std::string ascii;
  for (const char16_t unit : text) {
    if (unit > 0x7F) {
      return false;
    }
    ascii.push_back(static_cast<char>(unit));
  }
  const std::size_t digits = ascii.size() - (ascii.starts_with('-') ? 1 : 0);
  if (digits == 0 || digits > 18) {
    return false;
  }
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  return error == std::errc() && end == ascii.data() + ascii.size();
}

// The run's own reading of a settings file holding bytes.
lumivex::TPanelConfig LoadFromFile(std::string_view bytes) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("lumivex-fuzz-" + std::to_string(static_cast<long>(::getpid())) + ".ini");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::u16string text = file.u16string();
  std::vector<std::uint16_t> path(text.begin(), text.end());
  path.push_back(0);
  return lumivex::LoadSettings(path.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  for (const std::u16string_view section :
       {std::u16string_view(u"Setup"), std::u16string_view(u"")}) {
    for (const std::u16string &value : lumivex::LookupProfileText(bytes, section, kKeys).Values) {
      if (value.size() > lumivex::kProfileValueMax) {
        std::abort();
      }
      const std::optional<std::int32_t> parsed = lumivex::ParseIntegerText(value);
      std::int64_t expected = 0;
      if (PlainDecimal(value, expected)) {
        const bool fits = expected >= INT32_MIN && expected <= INT32_MAX;
        if (parsed.has_value() != fits || (fits && *parsed != expected)) {
          std::abort();
        }
      }
    }
  }
  // The run's reading against the text's.
  const lumivex::TProfileText texts =
      lumivex::LookupProfileText(bytes, lumivex::kSettingsSection, kKeys);
  lumivex::TPanelConfig fromText;
  for (int i = 0; i < lumivex::kSettingCount; ++i) {
    const lumivex::TSetting &setting = lumivex::kSettings[i];
    setting.Store(fromText, lumivex::ResolveSetting(setting, texts.Values[i]).Value);
  }
  if (!(LoadFromFile(bytes) == fromText)) {
    std::abort();
  }
  // In pieces whose sizes the bytes themselves choose.
  std::vector<std::u16string> values(std::size(kKeys));
  lumivex::TProfileScanner scanner(
      lumivex::kSettingsSection, kKeys,
      [&values](std::size_t key, std::u16string_view text) { values[key] = text; });
  for (std::size_t at = 0, piece = 1; at < size; at += piece) {
    piece = 1 + data[at] % 7;
    scanner.Feed(data + at, std::min(piece, size - at));
  }
  scanner.Finish();
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (values[i] != texts.Values[i] || scanner.KeyFound(i) != texts.KeyFound[i]) {
      std::abort();
    }
  }
  // The tools' one pass, which lists the names as well, whole and cut short.
  for (const bool cut : {false, true}) {
    const lumivex::TProfileText lookup =
        lumivex::LookupProfileText(bytes, lumivex::kSettingsSection, kKeys, cut);
    const lumivex::TProfileText scan =
        lumivex::ScanProfileText(bytes, lumivex::kSettingsSection, kKeys, cut).Found;
    if (scan.Values != lookup.Values || scan.KeyFound != lookup.KeyFound ||
        scan.SectionFound != lookup.SectionFound) {
      std::abort();
    }
  }
  return 0;
}
