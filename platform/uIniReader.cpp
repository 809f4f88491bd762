#include "uIniReader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "uPrivateProfile.h"
#endif

namespace lumivex {

#if defined(_WIN32)

// The values of keys as Windows' own private-profile lookup returns them:
// section as given, empty default, a buffer of 2048 UTF-16 units.
static std::vector<std::u16string> ReadWithWindows(std::u16string_view path,
                                                   std::u16string_view section,
                                                   std::span<const std::u16string_view> keys) {
  std::vector<std::u16string> values(keys.size());
  if (path.empty()) {
    return values; // an empty name would make Windows look for a file in its own folder
  }
  const std::wstring file(path.begin(), path.end());
  const std::wstring sectionName(section.begin(), section.end());
  wchar_t buffer[2048];
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::wstring key(keys[i].begin(), keys[i].end());
    const DWORD size = GetPrivateProfileStringW(sectionName.c_str(), key.c_str(), L"", buffer,
                                                sizeof buffer / sizeof buffer[0], file.c_str());
    values[i].assign(buffer, buffer + size);
  }
  return values;
}

TIniReader::TIniReader(std::u16string_view path, std::u16string_view section,
                       std::span<const std::u16string_view> keys)
    : keys_(keys.begin(), keys.end()), values_(ReadWithWindows(path, section, keys)) {}

#else

TIniReader::TIniReader(std::u16string_view path, std::u16string_view section,
                       std::span<const std::u16string_view> keys)
    : keys_(keys.begin(), keys.end()), values_(LookupProfileFile(path, section, keys)) {}

#endif

std::u16string_view TIniReader::ReadString(std::u16string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      return values_[i];
    }
  }
  return {};
}

} // namespace lumivex
