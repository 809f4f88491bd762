#include "uUnicodeText.h"

#include <vector>

namespace lumivex {

namespace {

// Writes code point cp as UTF-8 at out[at...]; false when it does not fit
// below capacity - 1 (room is kept for the NUL).
bool PutUtf8(std::uint32_t cp, char *out, std::size_t capacity, std::size_t &at) {
  const std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  if (at + length >= capacity) {
    return false;
  }
  if (length == 1) {
    out[at++] = static_cast<char>(cp);
    return true;
  }
  static constexpr unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  out[at] = static_cast<char>(kLead[length] | (cp >> (6 * (length - 1))));
  for (std::size_t i = 1; i < length; ++i) {
    out[at + i] = static_cast<char>(0x80 | ((cp >> (6 * (length - 1 - i))) & 0x3F));
  }
  at += length;
  return true;
}

} // namespace

bool Utf16ToUtf8(std::span<const std::uint16_t> text, char *out, std::size_t capacity) {
  if (text.empty() || capacity == 0) {
    return false;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp == 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) {
      return false;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const std::uint32_t low = i + 1 < text.size() ? text[i + 1] : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    if (!PutUtf8(cp, out, capacity, at)) {
      return false;
    }
  }
  out[at] = '\0';
  return true;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  const std::vector<std::uint16_t> units(text.begin(), text.end());
  std::string out(text.size() * 3 + 1, '\0'); // every unit three bytes at most, and the NUL
  if (!Utf16ToUtf8(units, out.data(), out.size())) {
    return std::nullopt;
  }
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

} // namespace lumivex
