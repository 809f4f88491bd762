#include "uUtf8Text.h"

#include <cstdint>

namespace lumivex::host {

char32_t NextCodePoint(std::string_view text, std::size_t &at) {
  TUtf8Decoder decoder;
  char32_t cp = kReplacementCharacter;
  while (at < text.size()) {
    const TUtf8Step step = decoder.Offer(static_cast<unsigned char>(text[at]), cp);
    if (step != TUtf8Step::Rejected) {
      ++at; // a byte that does not fit the sequence begins the next one
    }
    if (step != TUtf8Step::More) {
      return cp;
    }
  }
  return kReplacementCharacter; // cut at the end of the text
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
    PutUtf16(NextCodePoint(text, at), [&out](char16_t unit) { out += unit; });
  }
  return out;
}

std::filesystem::path PathFromUtf8(std::string_view text) {
  // char8_t text is UTF-8 by definition: converted to UTF-16 on Windows,
  // taken byte for byte elsewhere.
  const std::u8string utf8(text.begin(), text.end());
  return {utf8};
}

} // namespace lumivex::host
