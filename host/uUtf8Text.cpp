#include "uUtf8Text.h"

#include <cstdint>

namespace lumivex::host {

char32_t NextCodePoint(std::string_view text, std::size_t &at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at++);
  if (lead < 0x80) {
    return lead;
  }
  // The sequence's length, and the range its second byte must be in, which
  // rules out overlong forms, surrogates and code points beyond U+10FFFF.
  int more = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, cp = lead & 0x0Fu;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, cp = lead & 0x07u;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return kReplacementCharacter; // a continuation byte, or no lead byte at all
  }
  // Each following byte, consumed only while the sequence can still be valid.
  for (; more > 0; --more) {
    if (at == text.size() || byte(at) < low || byte(at) > high) {
      return kReplacementCharacter;
    }
    cp = (cp << 6) | (byte(at++) & 0x3Fu);
    low = 0x80, high = 0xBF;
  }
  return cp;
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    NextCodePoint(text, at);
  }
  return count;
}

std::size_t CodePointPrefix(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; at < text.size() && count > 0; --count) {
    NextCodePoint(text, at);
  }
  return at;
}

std::size_t WholeSequencesPrefix(std::string_view text) {
  // A cut sequence is its lead byte and fewer than three continuation bytes:
  // look at most four bytes back for the last byte that is no continuation.
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    const auto byte = static_cast<std::uint8_t>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) {
      continue;
    }
    const std::size_t start = text.size() - back;
    std::size_t at = start;
    const bool valid = NextCodePoint(text, at) != kReplacementCharacter;
    // Decoding stopped at the end without an error in the bytes there: the
    // rest may follow.
    const std::size_t length = byte >= 0xF5   ? 1
                               : byte >= 0xF0 ? 4
                               : byte >= 0xE0 ? 3
                               : byte >= 0xC2 ? 2
                                              : 1;
    return !valid && at == text.size() && back < length ? start : text.size();
  }
  return text.size();
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t cp = NextCodePoint(text, at);
    if (cp >= 0x10000) { // a surrogate pair
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::filesystem::path PathFromUtf8(std::string_view text) {
  // char8_t text is UTF-8 by definition: converted to UTF-16 on Windows,
  // taken byte for byte elsewhere.
  const std::u8string utf8(text.begin(), text.end());
  return {utf8};
}

std::string PathToUtf8(const std::filesystem::path &path) {
  const std::u8string utf8 = path.u8string();
  return {utf8.begin(), utf8.end()};
}

} // namespace lumivex::host
