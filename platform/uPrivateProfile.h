// uPrivateProfile: our own private-profile (INI) lookup, with the observable
// behaviour of the Windows one for a section and its keys:
//   - a UTF-16LE byte-order mark makes the text UTF-16LE, a UTF-8 one is
//     skipped (then UTF-8), otherwise every byte is one character of the
//     Western Windows code page 1252;
//   - lines end at CR LF, LF or a lone CR; a NUL ends the text of its line;
//   - spaces and tabs around section names, keys and values are trimmed;
//   - "[name]" opens a section: the name runs to the last "]" of the line and
//     what follows that "]" is ignored; names and keys
//     compare without regard to ASCII case; only the first section of a name
//     counts, and the first occurrence of a key in it wins;
//   - a key line splits at its first "="; ";" and "#" are not special;
//   - a value wrapped in one matching pair of '"' or '\'' loses that pair;
//   - a value is cut to ProfileValueMax UTF-16 units.
// Memory stays bounded whatever the size of the file or of a single line.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

// Longest value returned: a 2048-unit buffer less its terminating NUL.
inline constexpr std::size_t ProfileValueMax = 2047;

// Longest section name or key that can be looked up.
inline constexpr std::size_t ProfileNameMax = 256;

// Values of keys (empty where absent) in the first section named section of
// INI file bytes held in memory.
std::vector<std::u16string> LookupProfileText(std::string_view fileBytes,
                                              std::u16string_view section,
                                              std::span<const std::u16string_view> keys);

// The same for the file at path (UTF-16). A missing or unreadable file, or a
// path that names no regular file, gives empty values. Stops reading as soon
// as the section has ended.
std::vector<std::u16string> LookupProfileFile(std::u16string_view path, std::u16string_view section,
                                              std::span<const std::u16string_view> keys);

// A UTF-16 path as UTF-8, surrogate pairs joined; nothing when the path is
// empty or holds an unpaired surrogate.
std::optional<std::string> Utf16PathToUtf8(std::u16string_view path);

} // namespace lumivex
