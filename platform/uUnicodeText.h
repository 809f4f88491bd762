// uUnicodeText: the conversions between UTF-8 and UTF-16 that the plug-in
// and the tools share.
//
// UTF-8 is decoded a byte at a time (TUtf8Decoder), the one rule of the
// settings lookup and of lumivex-host's text: a well-formed sequence gives
// its code point, and each maximal part of an ill-formed one (a cut or
// overlong sequence, a surrogate, beyond U+10FFFF, a stray continuation
// byte) gives one U+FFFD - the practice the Unicode standard recommends. No
// heap, no state beyond a few bytes, so that a stream may be fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumivex {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// What offering a byte to a TUtf8Decoder did.
enum class TUtf8Step {
  More,      // taken: the sequence goes on
  CodePoint, // taken: the code point is whole
  Bad,       // taken: no sequence starts with this byte; the code point is U+FFFD
  Rejected,  // not taken: the sequence before it is cut, its code point U+FFFD;
             // offer the same byte again
};

class TUtf8Decoder {
public:
  // Offers the next byte; with any step but More, cp is a code point.
  constexpr TUtf8Step Offer(unsigned char byte, char32_t &cp) {
    if (pending_ > 0) {
      if (byte < low_ || byte > high_) {
        pending_ = 0;
        cp = kReplacementCharacter;
        return TUtf8Step::Rejected;
      }
      bits_ = (bits_ << 6) | (byte & 0x3Fu);
      low_ = 0x80;
      high_ = 0xBF;
      if (--pending_ > 0) {
        return TUtf8Step::More;
      }
      cp = bits_;
      return TUtf8Step::CodePoint;
    }
    if (byte < 0x80) {
      cp = byte;
      return TUtf8Step::CodePoint;
    }
    // The sequence's length and the range its second byte must be in, which
    // rules out overlong forms, surrogates and code points beyond U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
      Start(byte & 0x1Fu, 1, {0x80u, 0xBFu});
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      Start(byte & 0x0Fu, 2, {byte == 0xE0 ? 0xA0u : 0x80u, byte == 0xED ? 0x9Fu : 0xBFu});
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      Start(byte & 0x07u, 3, {byte == 0xF0 ? 0x90u : 0x80u, byte == 0xF4 ? 0x8Fu : 0xBFu});
    } else {
      cp = kReplacementCharacter;
      return TUtf8Step::Bad;
    }
    return TUtf8Step::More;
  }

  // True while a sequence is open: at the end of the text it is cut, and
  // gives U+FFFD.
  constexpr bool Pending() const { return pending_ > 0; }

private:
  // The bytes a continuation byte may be.
  struct TByteRange {
    unsigned Low;
    unsigned High;
  };

  constexpr void Start(char32_t bits, int pending, TByteRange second) {
    bits_ = bits;
    pending_ = pending;
    low_ = second.Low;
    high_ = second.High;
  }

  char32_t bits_ = 0;
  int pending_ = 0;  // continuation bytes still to come
  unsigned low_ = 0; // the range the next one must be in
  unsigned high_ = 0;
};

// Code point cp as UTF-16: put(unit) once, or twice for a surrogate pair.
template <typename TPut> constexpr void PutUtf16(char32_t cp, const TPut &put) {
  if (cp >= 0x10000) {
    put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    put(static_cast<char16_t>(cp));
  }
}

// UTF-16 text as NUL-terminated UTF-8 in out, surrogate pairs joined: the
// plug-in's conversion of a settings path, in fixed memory. False when the
// text is empty, holds a NUL or an unpaired surrogate, or does not fit
// capacity bytes.
bool Utf16ToUtf8(std::span<const std::uint16_t> text, char *out, std::size_t capacity);

// The same for the tools, as a string; nothing where the above refuses it.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

} // namespace lumivex

namespace lumivex {

// UTF-16 text as UTF-8 for people to read: every unpaired surrogate is
// U+FFFD, the one spelling every tool gives text that is not valid UTF-16
// (as TUtf8Decoder gives it to bytes that are not valid UTF-8).
std::string Utf16ToUtf8Shown(std::u16string_view text);

// Bytes from a file, an option or a path as text that is safe to print: each
// part that is not valid UTF-8 as U+FFFD (TUtf8Decoder's rule), and every
// control character written out C-style, so that none reaches a terminal
// raw: \a \b \t \n \v \f \r, \x1b (and \xHH for the other C0 controls and
// DEL), \u0080 to \u009f for the C1 controls. Printable text, backslashes
// included, is kept as it is; the result holds no control byte, so showing it
// again changes nothing.
std::string ShownText(std::string_view text);

// The same for a whole message that is printed as it stands: its own line
// breaks and tabs are kept, every other control character is written out.
std::string ShownMessage(std::string_view text);

// Most characters of a name that a message shows.
inline constexpr std::size_t kShownNameMax = 64;

// A name in a message: ShownText of it when it has at most kShownNameMax
// characters, otherwise its first ones and its length in bytes,
// "PanelTyyyy…" (16777216 bytes), so that a message stays short whatever the
// name.
std::string ShownName(std::string_view name);
std::string ShownName(std::u16string_view name);

} // namespace lumivex
