#include "uPrivateProfile.h"

#include <algorithm>
#include <cstdint>

#include "uSettingsFile.h"

namespace lumivex {

TProfileText LookupProfileText(std::string_view fileBytes, std::u16string_view section,
                               std::span<const std::u16string_view> keys, bool lastLineCut) {
  keys = keys.first(std::min(keys.size(), kProfileKeysMax));
  TProfileText found;
  found.Values.resize(keys.size());
  TProfileScanner scanner(section, keys, [&found](std::size_t key, std::u16string_view text) {
    found.Values[key] = text;
  });
  scanner.Feed(reinterpret_cast<const unsigned char *>(fileBytes.data()), fileBytes.size());
  scanner.Finish(lastLineCut);
  found.SectionFound = scanner.SectionFound();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    found.KeyFound.push_back(scanner.KeyFound(i));
  }
  return found;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  const std::vector<std::uint16_t> units(text.begin(), text.end());
  std::string out(text.size() * 3 + 1, '\0'); // every unit three bytes at most, and the NUL
  if (!Utf16ToUtf8(units, out.data(), out.size())) {
    return std::nullopt;
  }
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

} // namespace lumivex
