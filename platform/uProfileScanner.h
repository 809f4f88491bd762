// uProfileScanner: the private-profile (INI) lexical rules as a streaming
// scanner - bytes in, the values of the wanted keys of the wanted section out -
// with the observable behaviour of the Windows lookup:
//   - a UTF-16LE or UTF-16BE byte-order mark makes the text UTF-16 of that
//     order, a UTF-8 one is skipped (then UTF-8), otherwise every byte is one
//     character of the Western Windows code page 1252;
//   - lines end at CR LF, LF or a lone CR;
//   - a section name, key or value is read as the system keeps it, a string
//     that ends at its first NUL: the line is split and trimmed first, then
//     each part is cut at the NUL (so a NUL inside a value may leave blanks
//     before it, and a "=" or "]" after a NUL still counts);
//   - blanks (space, tab, vertical tab, form feed and the old end-of-file mark
//     Ctrl-Z) around section names, keys and values are trimmed;
//   - "[name]" opens a section: the name runs to the last "]" of the line and
//     what follows that "]" is ignored; names and keys compare without regard
//     to case; only the first section of a name counts, and the first
//     occurrence of a key in it wins;
//   - a key line splits at its first "="; ";" and "#" are not special;
//   - a value wrapped in one matching pair of '"' or '\'' loses that pair;
//   - a value is cut to kProfileValueMax UTF-16 units - a quoted one of
//     exactly kProfileValueMax units to one unit less, as the Windows lookup
//     cuts its closing quote together with it.
// One pass, each byte looked at once, and memory fixed whatever the size of
// the file or of a single line. Lines that cannot matter are skipped at the
// speed of a search for their end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lumivex/plugin.h"
#include "uUnicodeText.h"

namespace lumivex {

// Longest value returned: a 2048-unit buffer less its terminating NUL.
inline constexpr std::size_t kProfileValueMax = LUMIVEX_SETTINGS_VALUE_MAX;
static_assert(kProfileValueMax == 2047, "the Windows lookup's buffer of 2048 units");

// Longest section name or key that can be looked up.
inline constexpr std::size_t kProfileNameMax = 256;

// Most keys one scan looks for.
inline constexpr std::size_t kProfileKeysMax = 8;

// The blanks trimmed around names and values: space, tab, vertical tab, form
// feed, and Ctrl-Z (0x1A, the end-of-file mark of old text files).
constexpr bool IsProfileBlank(char16_t unit) {
  return unit == u' ' || unit == u'\t' || unit == u'\v' || unit == u'\f' || unit == 0x1A;
}

// True for the two quote characters that may wrap a value.
constexpr bool IsProfileQuote(char16_t unit) {
  return unit == u'"' || unit == u'\'';
}

// The characters of bytes 0x80-0x9F in the Windows ANSI code page of
// Western systems (1252).
inline constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A byte of text without a byte-order mark, read in code page 1252: ASCII as
// it is, 0x80-0x9F the typographic characters, the rest as in Latin-1.
constexpr char16_t FromWindows1252(unsigned char byte) {
  return (byte >= 0x80 && byte < 0xA0) ? kWindows1252High[byte - 0x80]
                                       : static_cast<char16_t>(byte);
}

// How a text's bytes are read, by its byte-order mark.
enum class TProfileEncoding { Utf16Le, Utf16Be, Utf8, Bytes };
struct TProfileTextStart {
  TProfileEncoding Encoding;
  std::size_t MarkSize; // the byte-order mark's bytes, skipped
};

// The encoding of a text whose first bytes (at most 3 needed; fewer when the
// text is shorter) are first: a UTF-16LE or UTF-16BE byte-order mark makes
// it UTF-16 of that order, a UTF-8 one UTF-8, anything else single-byte
// text of code page 1252.
constexpr TProfileTextStart ProfileTextStart(const unsigned char *first, std::size_t size) {
  if (size >= 2 && first[0] == 0xFF && first[1] == 0xFE) {
    return {TProfileEncoding::Utf16Le, 2};
  }
  if (size >= 2 && first[0] == 0xFE && first[1] == 0xFF) {
    return {TProfileEncoding::Utf16Be, 2};
  }
  if (size >= 3 && first[0] == 0xEF && first[1] == 0xBB && first[2] == 0xBF) {
    return {TProfileEncoding::Utf8, 3};
  }
  return {TProfileEncoding::Bytes, 0};
}

// text without the blanks at either end: names are looked up trimmed.
constexpr std::u16string_view TrimProfileBlanks(std::u16string_view text) {
  while (!text.empty() && IsProfileBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsProfileBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// ASCII letters folded to lower case; every other unit compares as it is.
constexpr char16_t FoldProfileCase(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// True when the name of size units, unit i being unitAt(i), equals wanted,
// ignoring case.
template <typename TUnitAt>
constexpr bool SameProfileName(std::size_t size, const TUnitAt &unitAt,
                               std::u16string_view wanted) {
  if (size != wanted.size()) {
    return false;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (FoldProfileCase(unitAt(i)) != FoldProfileCase(wanted[i])) {
      return false;
    }
  }
  return true;
}

// A section name or key, left-trimmed as it arrives and kept up to
// kProfileNameMax units; longer ones can only be told apart from names we look
// for, which is all that is needed. Mark() says the name ends here, before
// the character about to be added, while the line goes on: a section name
// runs to the last "]" of its line, so each "]" marks again and the name is
// what stands before the most recent mark (all that was added, if none).
class TBoundedName {
public:
  void Clear() {
    size_ = 0;
    seen_ = 0;
    firstNonBlankBeyond_ = kNone;
    mark_ = kNone;
    nulAt_ = kNone;
  }

  void Add(char16_t unit) {
    if (seen_ == 0 && IsProfileBlank(unit)) {
      return;
    }
    if (unit == 0 && nulAt_ == kNone) {
      nulAt_ = seen_;
    }
    if (size_ < kProfileNameMax) {
      text_[size_++] = unit;
    } else if (firstNonBlankBeyond_ == kNone && !IsProfileBlank(unit)) {
      firstNonBlankBeyond_ = seen_;
    }
    ++seen_;
  }

  void Mark() { mark_ = seen_; }

  // True when the trimmed name (up to the last mark, if any), cut at its
  // first NUL, equals wanted, ignoring case.
  bool Matches(std::u16string_view wanted) const {
    const std::uint64_t end = mark_ == kNone ? seen_ : mark_;
    std::size_t size = 0;
    if (nulAt_ < end) {
      // A NUL is no blank: the blanks before it stay.
      if (nulAt_ > kProfileNameMax) {
        return false;
      }
      size = static_cast<std::size_t>(nulAt_);
    } else {
      if (firstNonBlankBeyond_ < end) {
        return false; // longer than anything that can be looked up
      }
      size = static_cast<std::size_t>(end < size_ ? end : size_);
      while (size > 0 && IsProfileBlank(text_[size - 1])) {
        --size;
      }
    }
    return SameProfileName(
        size, [this](std::size_t i) { return text_[i]; }, wanted);
  }

private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  char16_t text_[kProfileNameMax]; // the first size_ units are the name
  std::size_t size_ = 0;
  std::uint64_t seen_ = 0;
  std::uint64_t firstNonBlankBeyond_ = kNone;
  std::uint64_t mark_ = kNone;
  std::uint64_t nulAt_ = kNone; // where the first NUL is, if any
};

// The value of the key line at hand, kept as it arrives in fixed memory: its
// first kProfileValueMax + 1 units (room for an opening quote), its trimmed
// length and its last unit that is not blank - all that its final text needs,
// however long the line.
class TProfileLineValue {
public:
  void Clear() {
    size_ = 0;
    seen_ = 0;
    trimmedSize_ = 0;
    last_ = 0;
    previous_ = 0;
    cut_ = false;
  }

  // Takes the next unit of the value; the first one is not blank.
  void Add(char16_t unit) {
    if (cut_) {
      return;
    }
    if (unit == 0) {
      // The text ends here, blanks before the NUL and all.
      cut_ = true;
      trimmedSize_ = seen_;
      last_ = previous_;
      return;
    }
    if (size_ < kHeadMax) {
      head_[size_++] = unit;
    }
    ++seen_;
    previous_ = unit;
    if (!IsProfileBlank(unit)) {
      trimmedSize_ = seen_;
      last_ = unit;
    }
  }

  // The final text: trimmed, cut at its first NUL, without one matching pair
  // of quotes, cut to kProfileValueMax units.
  std::u16string_view Text() const {
    std::size_t from = 0;
    std::uint64_t size = trimmedSize_;
    if (size >= 2 && IsProfileQuote(head_[0]) && last_ == head_[0]) {
      from = 1;
      size -= 2;
      // The Windows lookup cuts the closing quote together with the value
      // when the value alone exactly fills the buffer: one unit less then.
      if (size == kProfileValueMax) {
        size = kProfileValueMax - 1;
      }
    }
    if (size > kProfileValueMax) {
      size = kProfileValueMax;
    }
    return {head_ + from, static_cast<std::size_t>(size)};
  }

private:
  static constexpr std::size_t kHeadMax = kProfileValueMax + 1; // an opening quote + the value
  char16_t head_[kHeadMax];                                     // its first size_ units are kept
  std::size_t size_ = 0;
  std::uint64_t seen_ = 0;        // units of the value so far
  std::uint64_t trimmedSize_ = 0; // units up to the last that is not blank
  char16_t last_ = 0;             // the last unit that is not blank
  char16_t previous_ = 0;         // the last unit of all
  bool cut_ = false;              // a NUL has ended the text
};

// The scanner. At the end of the line that gives key i its value it calls
// onValue(i, text) with the value's final text, once per key; a line that
// never ends gives nothing.
template <typename TOnValue> class TProfileScanner {
public:
  // Looks for keys (at most kProfileKeysMax) in section; the names are looked
  // for without blanks at either end. onValue is a callable as above.
  TProfileScanner(std::u16string_view section, std::span<const std::u16string_view> keys,
                  TOnValue onValue)
      : section_(TrimProfileBlanks(section)),
        keyCount_(keys.size() < kProfileKeysMax ? keys.size() : kProfileKeysMax),
        onValue_(onValue) {
    for (std::size_t i = 0; i < keyCount_; ++i) {
      keys_[i] = TrimProfileBlanks(keys[i]);
      for (std::size_t earlier = 0; earlier < i; ++earlier) {
        sameKeys_ = sameKeys_ || SameName(keys_[earlier], keys_[i]);
      }
    }
  }

  // True once nothing later in the text can change a value: the wanted
  // section has ended, or every key has been found.
  bool Done() const { return done_; }

  // True once the wanted section has been seen.
  bool SectionFound() const { return sectionState_ != kSectionBefore; }

  // True when key i had a line in the section (its value may be empty).
  bool KeyFound(std::size_t i) const { return i < keyCount_ && found_[i]; }

  // Takes the next bytes of the text.
  void Feed(const unsigned char *data, std::size_t size) {
    std::size_t i = 0;
    while (i < size && !done_) {
      if (skipLine_) {
        i = SkipToLineEnd(data, i, size);
        if (i == size) {
          return;
        }
      }
      if (encoding_ == kBytes) {
        // Single-byte text, the most common: a unit a byte, no state between;
        // at least the unit that ends a skipped line. A whole short line of
        // the section at hand is read at once.
        do {
          if (!lineStarted_ && sectionState_ == kSectionInside) {
            i = KeyLineAtOnce(std::span<const unsigned char>(data, size), i);
            if (i == size || done_) {
              break;
            }
          }
          OnUnit(FromWindows1252(data[i++]));
        } while (i < size && !skipLine_ && !done_);
        continue;
      }
      FeedByte(data[i++]);
    }
  }

  // Ends the text: an undecided encoding is settled, the last line ends.
  // When the text was cut short (lastLineCut), the line it ends in is not
  // whole: it never ends, so it gives no value.
  void Finish(bool lastLineCut = false) {
    if (Done() || lastLineCut) {
      return;
    }
    if (encoding_ == kUndecided) {
      SettleEncoding();
    }
    if (encoding_ == kUtf8 && utf8_.Pending()) {
      OnUnit(kReplacementCharacter);
    }
    EndLine();
  }

private:
  enum TEncoding { kUndecided, kUtf16Le, kUtf16Be, kUtf8, kBytes };
  enum TSectionState { kSectionBefore, kSectionInside, kSectionDone };
  static constexpr std::size_t kNoKey = ~std::size_t{0};

  // --- whole lines ---

  // A line of single-byte text inside the wanted section that starts at
  // text[from] and ends within text, read at once - what OnUnit would make of
  // it unit by unit, for the lines it is sure of: no NUL, no "[" first, a key
  // no longer than any name looked up. Returns where its line end is, to be
  // taken as usual; or from, when the line is left to OnUnit.
  std::size_t KeyLineAtOnce(std::span<const unsigned char> text, std::size_t from) {
    const unsigned char *data = text.data();
    const std::size_t size = text.size();
    std::size_t end = from;
    while (end < size && data[end] != u'\r' && data[end] != u'\n' && data[end] != 0) {
      ++end;
    }
    if (end == size || data[end] == 0) {
      return from; // runs on beyond what is here, or holds a NUL
    }
    std::size_t at = from;
    while (at < end && IsProfileBlank(FromWindows1252(data[at]))) {
      ++at;
    }
    if (at == end || data[at] == u'[') {
      return from; // blank, or perhaps a section line
    }
    std::size_t equals = at;
    while (equals < end && data[equals] != u'=') {
      ++equals;
    }
    if (equals == end) {
      return end; // no key line: nothing to take from it
    }
    std::size_t keyEnd = equals;
    while (keyEnd > at && IsProfileBlank(FromWindows1252(data[keyEnd - 1]))) {
      --keyEnd;
    }
    if (keyEnd - at > kProfileNameMax) {
      return from;
    }
    const std::size_t target = KeyOfBytes(data + at, keyEnd - at);
    if (target == kNoKey) {
      return end;
    }
    std::size_t value = equals + 1;
    while (value < end && IsProfileBlank(FromWindows1252(data[value]))) {
      ++value;
    }
    for (; value < end; ++value) {
      value_.Add(FromWindows1252(data[value]));
    }
    FoundKey(target,
             [&](std::u16string_view key) { return SameName(data + at, keyEnd - at, key); });
    previousWasCr_ = false; // the line end is taken as usual, and clears the value
    return end;
  }

  // The first key not found yet that the single-byte name equals, or kNoKey.
  std::size_t KeyOfBytes(const unsigned char *name, std::size_t length) const {
    for (std::size_t i = 0; i < keyCount_; ++i) {
      if (!found_[i] && SameName(name, length, keys_[i])) {
        return i;
      }
    }
    return kNoKey;
  }

  // True when the single-byte name equals wanted, ignoring case.
  static bool SameName(const unsigned char *name, std::size_t length, std::u16string_view wanted) {
    return SameProfileName(
        length, [name](std::size_t i) { return FromWindows1252(name[i]); }, wanted);
  }

  // Key target gets the line's value; so does every other key not found yet
  // that the line's key is too (isLineKey(key) says whether it is).
  template <typename TIsLineKey> void FoundKey(std::size_t target, const TIsLineKey &isLineKey) {
    const std::u16string_view text = value_.Text();
    for (std::size_t i = 0; sameKeys_ && i < keyCount_; ++i) {
      if (i != target && !found_[i] && isLineKey(keys_[i])) {
        found_[i] = true;
        ++foundCount_;
        onValue_(i, text);
      }
    }
    found_[target] = true;
    ++foundCount_;
    done_ = foundCount_ == keyCount_;
    onValue_(target, text);
  }

  // --- decoding ---

  // The index of the first byte at or after i that may end the line being
  // skipped, or size; only whole units are passed over.
  std::size_t SkipToLineEnd(const unsigned char *data, std::size_t i, std::size_t size) const {
    if (encoding_ == kBytes || encoding_ == kUtf8) {
      // In UTF-8 no byte of a longer sequence is CR or LF.
      while (i < size && (data[i] > u'\r' || (data[i] != u'\r' && data[i] != u'\n'))) {
        ++i;
      }
      return i;
    }
    if ((encoding_ == kUtf16Le || encoding_ == kUtf16Be) && !haveFirstByte_) {
      const int high = encoding_ == kUtf16Le ? 1 : 0;
      while (i + 1 < size) {
        const unsigned unit = data[i + 1 - high] | (data[i + high] << 8);
        if (unit == u'\r' || unit == u'\n') {
          return i;
        }
        i += 2;
      }
    }
    return i;
  }

  void FeedByte(unsigned char byte) {
    switch (encoding_) {
    case kUndecided:
      sniff_[sniffSize_++] = byte;
      if (sniffSize_ == sizeof sniff_) {
        SettleEncoding();
      }
      return;
    case kUtf16Le:
    case kUtf16Be:
      if (!haveFirstByte_) {
        firstByte_ = byte;
        haveFirstByte_ = true;
      } else {
        haveFirstByte_ = false;
        OnUnit(encoding_ == kUtf16Le ? static_cast<char16_t>(firstByte_ | (byte << 8))
                                     : static_cast<char16_t>((firstByte_ << 8) | byte));
      }
      return;
    case kUtf8:
      FeedUtf8(byte);
      return;
    case kBytes:
      OnUnit(FromWindows1252(byte));
      return;
    }
  }

  // Decides the encoding from the byte-order mark, then replays what was held.
  void SettleEncoding() {
    const TProfileTextStart start = ProfileTextStart(sniff_, sniffSize_);
    switch (start.Encoding) {
    case TProfileEncoding::Utf16Le:
      encoding_ = kUtf16Le;
      break;
    case TProfileEncoding::Utf16Be:
      encoding_ = kUtf16Be;
      break;
    case TProfileEncoding::Utf8:
      encoding_ = kUtf8;
      break;
    case TProfileEncoding::Bytes:
      encoding_ = kBytes;
      break;
    }
    for (std::size_t i = start.MarkSize; i < sniffSize_ && !Done(); ++i) {
      FeedByte(sniff_[i]);
    }
  }

  // UTF-8 to UTF-16, by TUtf8Decoder's rule (uUnicodeText.h).
  void FeedUtf8(unsigned char byte) {
    char32_t cp = 0;
    for (;;) {
      const TUtf8Step step = utf8_.Offer(byte, cp);
      if (step == TUtf8Step::More) {
        return;
      }
      PutUtf16(cp, [this](char16_t unit) { OnUnit(unit); });
      if (step != TUtf8Step::Rejected) {
        return;
      }
    }
  }

  // --- lines ---

  // Inline: it runs once for every unit of the text.
  [[gnu::always_inline]] void OnUnit(char16_t unit) {
    const bool afterCr = previousWasCr_;
    previousWasCr_ = (unit == u'\r');
    if (unit == u'\r' || (unit == u'\n' && !afterCr)) {
      EndLine();
      return;
    }
    if (unit == u'\n' || skipLine_) {
      return;
    }
    if (!lineStarted_) {
      if (IsProfileBlank(unit)) {
        return;
      }
      lineStarted_ = true;
      if (unit == u'[') {
        bracketLine_ = true;
        sectionName_.Clear();
        AddToKeyLine(unit); // "[name" without "]" may still be a key line
        return;
      }
      if (sectionState_ != kSectionInside) {
        skipLine_ = true; // neither a section line nor a line of the section
        return;
      }
    }
    if (bracketLine_) {
      // The name runs to the last "]" of the line; earlier ones belong to it.
      if (unit == u']') {
        sectionName_.Mark();
        sawBracket_ = true;
      }
      sectionName_.Add(unit);
    }
    AddToKeyLine(unit);
  }

  // True when a and b are the same name, ignoring case; either order gives
  // the same answer.
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  static bool SameName(std::u16string_view a, std::u16string_view b) {
    return SameProfileName(
        a.size(), [a](std::size_t i) { return a[i]; }, b);
  }

  // The first key not found yet that the line's key matches, or kNoKey.
  std::size_t WantedKey() const {
    for (std::size_t i = 0; i < keyCount_; ++i) {
      if (!found_[i] && key_.Matches(keys_[i])) {
        return i;
      }
    }
    return kNoKey;
  }

  void AddToKeyLine(char16_t unit) {
    if (sectionState_ != kSectionInside) {
      return;
    }
    if (!seenEquals_) {
      if (unit != u'=') {
        key_.Add(unit);
        return;
      }
      seenEquals_ = true;
      target_ = WantedKey();
      if (target_ == kNoKey && !bracketLine_) {
        skipLine_ = true; // a key nobody asked for; a "]" still matters on a "[" line
      }
      return;
    }
    if (target_ == kNoKey || (!valueStarted_ && IsProfileBlank(unit))) {
      return;
    }
    valueStarted_ = true;
    value_.Add(unit);
  }

  void OnSectionLine() {
    if (sectionState_ == kSectionInside) {
      sectionState_ = kSectionDone;
      done_ = true;
    } else if (sectionState_ == kSectionBefore && sectionName_.Matches(section_)) {
      sectionState_ = kSectionInside;
      done_ = keyCount_ == 0;
    }
  }

  // A section line opens or closes a section; a key line of the wanted
  // section gives the first value of its key (and of every other key it
  // matches).
  void EndLine() {
    if (bracketLine_ && sawBracket_) {
      OnSectionLine(); // a "[" line with a "]" is a section line, whatever its "=" said
    } else if (target_ != kNoKey) {
      FoundKey(target_, [this](std::u16string_view key) { return key_.Matches(key); });
    }
    lineStarted_ = false;
    bracketLine_ = false;
    sawBracket_ = false;
    skipLine_ = false;
    seenEquals_ = false;
    valueStarted_ = false;
    target_ = kNoKey;
    key_.Clear();
    value_.Clear();
  }

  std::u16string_view section_;
  std::u16string_view keys_[kProfileKeysMax];
  std::size_t keyCount_;
  bool sameKeys_ = false; // two of the keys are one name, in different case
  TOnValue onValue_;
  bool found_[kProfileKeysMax] = {};
  std::size_t foundCount_ = 0;

  TEncoding encoding_ = kUndecided;
  unsigned char sniff_[3] = {};
  std::size_t sniffSize_ = 0;
  unsigned char firstByte_ = 0;
  bool haveFirstByte_ = false;
  TUtf8Decoder utf8_;

  TSectionState sectionState_ = kSectionBefore;
  bool done_ = false; // nothing later can change a value
  bool previousWasCr_ = false;
  bool lineStarted_ = false;
  bool bracketLine_ = false;
  bool sawBracket_ = false;
  bool skipLine_ = false; // the rest of the line cannot matter
  bool seenEquals_ = false;
  bool valueStarted_ = false;
  std::size_t target_ = kNoKey; // the key receiving this line's value
  TBoundedName sectionName_;
  TBoundedName key_;
  TProfileLineValue value_; // the value of the key line at hand
};

} // namespace lumivex
