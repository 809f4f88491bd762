// uPrivateProfile: our own private-profile (INI) lookup over text held in
// memory, for the tools that show what a settings file says (the run itself
// reads numbers straight off the file: uSettingsFile and the settings code).
// The rules are those of uProfileScanner.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uProfileScanner.h"

namespace lumivex {

// What a lookup found: whether the section exists, and per key whether it has
// a line in it and its value (empty where absent).
struct TProfileText {
  bool SectionFound = false;
  std::vector<bool> KeyFound;
  std::vector<std::u16string> Values;
};

// Values of keys (at most kProfileKeysMax) in the first section named section
// of INI file bytes held in memory; with lastLineCut the bytes are the first
// part of a file, and the line they end in counts for nothing.
TProfileText LookupProfileText(std::string_view fileBytes, std::u16string_view section,
                               std::span<const std::u16string_view> keys, bool lastLineCut = false);

// The names a settings file holds, read by the same rules: every section name
// in the order written, and the key of every key line of the first section
// named section, in order (names trimmed and cut at a NUL, as looked up).
struct TProfileNames {
  std::vector<std::u16string> Sections;
  std::vector<std::u16string> Keys;
};

// The names of INI file bytes held in memory; with lastLineCut the bytes are
// the first part of a file, and the line they end in counts for nothing.
TProfileNames ListProfileNames(std::string_view fileBytes, std::u16string_view section,
                               bool lastLineCut = false);

// What LookupProfileText finds and what ListProfileNames lists, from one pass
// over the bytes: the names a tool tells of and the values the lookup gives,
// by the same rules (the lookup's own section and key matching, the value
// trimmed, cut at a NUL, unquoted and cut to kProfileValueMax units).
struct TProfileScan {
  TProfileText Found;
  TProfileNames Names;
};

TProfileScan ScanProfileText(std::string_view fileBytes, std::u16string_view section,
                             std::span<const std::u16string_view> keys, bool lastLineCut = false);

} // namespace lumivex
