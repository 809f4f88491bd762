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

namespace lumivex {

namespace {

// Code point cp as UTF-8 at the end of out.
void AppendUtf8(char32_t cp, std::string &out) {
  char bytes[5];
  std::size_t at = 0;
  PutUtf8(cp, bytes, sizeof bytes, at);
  out.append(bytes, at);
}

// The code point of the UTF-16 text at text[at], at moved past it; an
// unpaired surrogate is U+FFFD.
char32_t NextUtf16(std::u16string_view text, std::size_t &at) {
  const char32_t unit = text[at++];
  if (unit >= 0xD800 && unit <= 0xDBFF && at < text.size() && text[at] >= 0xDC00 &&
      text[at] <= 0xDFFF) {
    return 0x10000 + ((unit - 0xD800) << 10) + (text[at++] - 0xDC00);
  }
  return unit >= 0xD800 && unit <= 0xDFFF ? kReplacementCharacter : unit;
}

// Code point cp as printable text at the end of out; keepLayout keeps line
// breaks and tabs as they are.
void AppendShown(char32_t cp, bool keepLayout, std::string &out) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (keepLayout && (cp == U'\n' || cp == U'\t')) {
    out += static_cast<char>(cp);
    return;
  }
  if (cp >= 0x80 && cp < 0xA0) {
    out += "\\u00";
    out += kHex[cp >> 4];
    out += kHex[cp & 0xF];
    return;
  }
  if (cp >= 0x20 && cp != 0x7F) {
    AppendUtf8(cp, out);
    return;
  }
  static constexpr char kNamed[] = "abtnvfr"; // \a (7) to \r (13)
  if (cp >= 0x07 && cp <= 0x0D) {
    out += '\\';
    out += kNamed[cp - 0x07];
    return;
  }
  out += "\\x";
  out += kHex[cp >> 4];
  out += kHex[cp & 0xF];
}

std::string Shown(std::string_view text, bool keepLayout) {
  std::string out;
  out.reserve(text.size());
  TUtf8Decoder decoder;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = 0;
    switch (decoder.Offer(static_cast<unsigned char>(text[i]), cp)) {
    case TUtf8Step::More:
      break;
    case TUtf8Step::Rejected:
      AppendShown(cp, keepLayout, out);
      --i; // the byte starts the next sequence
      break;
    case TUtf8Step::CodePoint:
    case TUtf8Step::Bad:
      AppendShown(cp, keepLayout, out);
      break;
    }
  }
  if (decoder.Pending()) {
    AppendShown(kReplacementCharacter, keepLayout, out);
  }
  return out;
}

// "…" (U+2026) and the name's length, after its first characters.
std::string ShortenedForm(const std::string &start, std::size_t bytes) {
  return '"' + start + "\xE2\x80\xA6\" (" + std::to_string(bytes) + " bytes)";
}

} // namespace

std::string Utf16ToUtf8Shown(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    AppendUtf8(NextUtf16(text, at), out);
  }
  return out;
}

std::string ShownText(std::string_view text) {
  return Shown(text, false);
}

std::string ShownMessage(std::string_view text) {
  return Shown(text, true);
}

std::string ShownName(std::string_view name) {
  // Each character is at most four bytes: a name this short is shown whole.
  if (name.size() <= kShownNameMax) {
    return ShownText(name);
  }
  std::size_t at = 0;
  TUtf8Decoder decoder;
  for (std::size_t characters = 0; at < name.size() && characters < kShownNameMax; ++at) {
    char32_t cp = 0;
    const TUtf8Step step = decoder.Offer(static_cast<unsigned char>(name[at]), cp);
    if (step == TUtf8Step::Rejected) {
      --at;
    }
    characters += step == TUtf8Step::More ? 0 : 1;
  }
  if (at == name.size()) {
    return ShownText(name);
  }
  return ShortenedForm(ShownText(name.substr(0, at)), name.size());
}

std::string ShownName(std::u16string_view name) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < name.size() && characters < kShownNameMax; ++characters) {
    NextUtf16(name, at);
  }
  if (at == name.size()) {
    return ShownText(Utf16ToUtf8Shown(name));
  }
  std::size_t bytes = 0; // the whole name's length as UTF-8
  for (std::size_t i = 0; i < name.size();) {
    const char32_t cp = NextUtf16(name, i);
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return ShortenedForm(ShownText(Utf16ToUtf8Shown(name.substr(0, at))), bytes);
}

} // namespace lumivex
