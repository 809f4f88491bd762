// uPrivateProfile: our own private-profile (INI) lookup over text held in
// memory, for the tools that show what a settings file says (the run itself
// reads numbers straight off the file: uSettingsFile and the settings code).
// The rules are those of uProfileScanner.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uProfileScanner.h"

namespace lumivex {

// A value kept as text: its head up to one quote and ProfileValueMax units,
// its trimmed length and its last unit that is not blank - just enough to
// trim, cut at the first NUL, unquote and cut it exactly as the whole value
// would be.
class TProfileTextValue {
public:
  void Add(char16_t unit);

  // The value trimmed, without one matching pair of quotes, cut to
  // ProfileValueMax units.
  std::u16string Text() const;

private:
  static constexpr std::size_t kHeadMax = ProfileValueMax + 1; // an opening quote + the value
  std::u16string head_;
  std::uint64_t seen_ = 0;
  std::uint64_t trimmedSize_ = 0;
  char16_t lastUnit_ = 0;
  char16_t previousUnit_ = 0;
  bool cut_ = false; // a NUL has ended the text
};

// What a lookup found: whether the section exists, and per key whether it has
// a line in it and its value (empty where absent).
struct TProfileText {
  bool SectionFound = false;
  std::vector<bool> KeyFound;
  std::vector<std::u16string> Values;
};

// Values of keys (at most ProfileKeysMax) in the first section named section
// of INI file bytes held in memory; with lastLineCut the bytes are the first
// part of a file, and the line they end in counts for nothing.
TProfileText LookupProfileText(std::string_view fileBytes, std::u16string_view section,
                               std::span<const std::u16string_view> keys, bool lastLineCut = false);

// A UTF-16 text as UTF-8, surrogate pairs joined; nothing when it is empty or
// holds an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

} // namespace lumivex
