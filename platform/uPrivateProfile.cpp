#include "uPrivateProfile.h"

#include <algorithm>
#include <cstdint>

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

} // namespace lumivex
