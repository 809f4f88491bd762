// uIniReader: the INI reader object the settings are read through. It reads
// one section of the file once, when it is made; every ReadString after that
// looks into what was read.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

class TIniReader {
public:
  // Reads keys of section from the file at path (UTF-16). A missing or
  // unreadable file reads as empty.
  TIniReader(std::u16string_view path, std::u16string_view section,
             std::span<const std::u16string_view> keys);

  // The text of key as the private-profile lookup returns it: empty for a
  // missing key, at most 2047 UTF-16 units. key must be one of those given
  // when the reader was made.
  std::u16string_view ReadString(std::u16string_view key) const;

private:
  std::vector<std::u16string_view> keys_;
  std::vector<std::u16string> values_;
};

} // namespace lumivex
