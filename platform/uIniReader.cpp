#include "uIniReader.h"

#include "uPrivateProfile.h"

namespace lumivex {

TIniReader::TIniReader(std::u16string_view path, std::u16string_view section,
                       std::span<const std::u16string_view> keys)
    : keys_(keys.begin(), keys.end()), values_(LookupProfileFile(path, section, keys)) {}

std::u16string_view TIniReader::ReadString(std::u16string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      return values_[i];
    }
  }
  return {};
}

} // namespace lumivex
