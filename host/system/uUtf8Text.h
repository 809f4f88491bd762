// uUtf8Text: the text lumivex-host carries is UTF-8 - its code points one by
// one, and the file paths it names, built the same way on every system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "uUnicodeText.h"

namespace lumivex::host {

// The code point of the UTF-8 sequence at text[at], at moved past it (at <
// text.size()), by TUtf8Decoder's rule (uUnicodeText.h): a sequence that is cut, overlong, a
// surrogate or beyond U+10FFFF gives kReplacementCharacter for its longest
// start that could have been valid, at least one byte.
char32_t NextCodePoint(std::string_view text, std::size_t &at);

// How many code points NextCodePoint finds in text.
std::size_t CodePointCount(std::string_view text);

// Bytes of the first count code points of text (all of it when it has fewer).
std::size_t CodePointPrefix(std::string_view text, std::size_t count);

// The length of text without a UTF-8 sequence cut at its end: what can be
// decoded now, when the rest of the sequence may follow.
std::size_t WholeSequencesPrefix(std::string_view text);

// UTF-8 text as UTF-16, bytes that are not UTF-8 as kReplacementCharacter.
std::u16string Utf16FromUtf8(std::string_view text);

// The file a UTF-8 text names: on Windows the UTF-16 path the wide file API
// takes; elsewhere the same bytes. (A path made from a plain std::string is
// read in the ANSI code page on Windows.)
std::filesystem::path PathFromUtf8(std::string_view text);

// A path as UTF-8 text, to print or draw (inline: the plug-in loader, a
// library of its own, names paths with it too).
inline std::string PathToUtf8(const std::filesystem::path &path) {
  const std::u8string utf8 = path.u8string();
  return {utf8.begin(), utf8.end()};
}

} // namespace lumivex::host
