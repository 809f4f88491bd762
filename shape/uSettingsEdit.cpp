#include "uSettingsEdit.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "uPrivateProfile.h"
#include "uProfileScanner.h"
#include "uSettingsFile.h"
#include "uToolInterface.h"
#include "uUnicodeText.h"

namespace lumivex::shape {

namespace {

// The text's bytes as units of its encoding: where each unit starts, how
// many bytes it takes and, for the units that matter here (line ends, "="
// and blanks, all ASCII), what it is. In UTF-8 and single-byte text no byte
// of another character is ASCII, so a byte stands for such a unit.
class TUnits {
public:
  explicit TUnits(std::string_view text)
      : text_(text), start_(ProfileTextStart(Bytes(), std::min<std::size_t>(text.size(), 3))) {}

  TProfileEncoding Encoding() const { return start_.Encoding; }
  std::size_t MarkSize() const { return start_.MarkSize; }
  std::size_t Step() const { return Wide() ? 2 : 1; }
  bool Wide() const {
    return start_.Encoding == TProfileEncoding::Utf16Le ||
           start_.Encoding == TProfileEncoding::Utf16Be;
  }
  // The unit at byte at; 0xFFFF past the last whole unit.
  char16_t At(std::size_t at) const {
    if (at + Step() > text_.size()) {
      return 0xFFFF;
    }
    const unsigned char *b = Bytes() + at;
    switch (start_.Encoding) {
    case TProfileEncoding::Utf16Le:
      return static_cast<char16_t>(b[0] | (b[1] << 8));
    case TProfileEncoding::Utf16Be:
      return static_cast<char16_t>((b[0] << 8) | b[1]);
    case TProfileEncoding::Utf8:
    case TProfileEncoding::Bytes:
      break;
    }
    return b[0];
  }

  // units in this text's encoding; nothing when it cannot hold one of them.
  std::optional<std::string> Encode(std::u16string_view units) const {
    std::string out;
    for (const char16_t unit : units) {
      switch (start_.Encoding) {
      case TProfileEncoding::Utf16Le:
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
        break;
      case TProfileEncoding::Utf16Be:
        out += static_cast<char>(unit >> 8);
        out += static_cast<char>(unit & 0xFF);
        break;
      case TProfileEncoding::Utf8:
        break;
      case TProfileEncoding::Bytes: {
        int byte = 0;
        while (byte < 256 && FromWindows1252(static_cast<unsigned char>(byte)) != unit) {
          ++byte;
        }
        if (byte == 256) {
          return std::nullopt;
        }
        out += static_cast<char>(byte);
        break;
      }
      }
    }
    if (start_.Encoding == TProfileEncoding::Utf8) {
      return Utf16ToUtf8(units);
    }
    return out;
  }

private:
  const unsigned char *Bytes() const {
    return reinterpret_cast<const unsigned char *>(text_.data());
  }
  std::string_view text_;
  TProfileTextStart start_;
};

// A line: its first byte, where its content ends and where the next line
// starts (after CR LF, LF or a lone CR, as the plug-in splits lines).
struct TLine {
  std::size_t Start;
  std::size_t End;
  std::size_t Next;
};

std::vector<TLine> Lines(std::string_view text, const TUnits &units) {
  std::vector<TLine> lines;
  const std::size_t step = units.Step();
  std::size_t start = units.MarkSize();
  std::size_t at = start;
  while (at + step <= text.size()) {
    const char16_t unit = units.At(at);
    if (unit == u'\r' || unit == u'\n') {
      std::size_t next = at + step;
      if (unit == u'\r' && units.At(next) == u'\n') {
        next += step;
      }
      lines.push_back({start, at, next});
      start = next;
      at = next;
    } else {
      at += step;
    }
  }
  if (start < text.size()) {
    lines.push_back({start, text.size(), text.size()}); // the last, with no line end
  }
  return lines;
}

bool IsBlankLine(const TLine &line, const TUnits &units) {
  for (std::size_t at = line.Start; at < line.End; at += units.Step()) {
    if (!IsProfileBlank(units.At(at))) {
      return false;
    }
  }
  return true;
}

// UTF-8 as UTF-16; nothing when it is not well-formed UTF-8.
std::optional<std::u16string> Utf16Of(std::string_view utf8) {
  std::u16string out;
  TUtf8Decoder decoder;
  for (const char c : utf8) {
    char32_t cp = 0;
    const TUtf8Step step = decoder.Offer(static_cast<unsigned char>(c), cp);
    if (step == TUtf8Step::Bad || step == TUtf8Step::Rejected) {
      return std::nullopt;
    }
    if (step == TUtf8Step::CodePoint) {
      PutUtf16(cp, [&out](char16_t unit) { out += unit; });
    }
  }
  if (decoder.Pending()) {
    return std::nullopt;
  }
  return out;
}

// The table's spelling of key, compared as the plug-in compares names.
std::optional<std::u16string_view> TableKey(std::u16string_view key) {
  for (const TSetting &setting : kSettings) {
    if (SameProfileName(
            key.size(), [key](std::size_t i) { return key[i]; }, setting.Key)) {
      return setting.Key;
    }
  }
  return std::nullopt;
}

std::string TableKeys() {
  std::string out;
  for (const TSetting &setting : kSettings) {
    out += (out.empty() ? "" : ", ") + Utf16ToUtf8Shown(setting.Key);
  }
  return out;
}

// Where key's line is in text: the first line of the first [Setup] section
// the plug-in takes key's value from, the section's header and the line
// that ends the section (the next section's header), as line numbers.
struct TKeyPlace {
  std::optional<std::size_t> KeyLine;
  std::optional<std::size_t> Header;
  std::optional<std::size_t> SectionEnd;
};

TKeyPlace FindKey(std::string_view text, const std::vector<TLine> &lines, std::u16string_view key) {
  TKeyPlace place;
  std::size_t line = 0;
  bool found = false;
  const std::array<std::u16string_view, 1> keys = {key};
  TProfileScanner scanner(kSettingsSection, keys,
                          [&found](std::size_t, std::u16string_view) { found = true; });
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  // The byte-order mark first: the scanner settles the encoding on it.
  scanner.Feed(bytes, lines.empty() ? text.size() : lines.front().Start);
  for (; line < lines.size() && !scanner.Done(); ++line) {
    scanner.Feed(bytes + lines[line].Start, lines[line].Next - lines[line].Start);
    if (line + 1 == lines.size()) {
      scanner.Finish();
    }
    if (!place.Header && scanner.SectionFound()) {
      place.Header = line;
    }
    if (found) {
      place.KeyLine = line;
    } else if (scanner.Done()) {
      place.SectionEnd = line;
    }
  }
  return place;
}

} // namespace

// The text, then the key and its value: the order of a settings file's line.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
TResultOf<std::string> SetSettingsValue(std::string_view text, std::string_view key,
                                        std::string_view value) {
  const std::optional<std::u16string> wantedKey = Utf16Of(key);
  const std::optional<std::u16string_view> tableKey =
      wantedKey ? TableKey(*wantedKey) : std::nullopt;
  if (!tableKey) {
    return TResult::Fail(ShownText(key) + " is not a key of [Setup] (the keys are " + TableKeys() +
                             ")",
                         TFailure::NoSuchKey);
  }
  const std::optional<std::u16string> units = Utf16Of(value);
  if (!units) {
    return TResult::Fail("the value " + ShownText(value) + " is not UTF-8",
                         TFailure::InvalidArgument);
  }
  if (units->find_first_of(u"\r\n", 0, 3) != std::u16string::npos) {
    return TResult::Fail("the value " + ShownText(value) +
                             " holds a line break or NUL, which ends it for the plug-in",
                         TFailure::InvalidArgument);
  }
  // Blanks at the ends would be trimmed, and one pair of quotes taken off.
  std::u16string written = *units;
  if (!written.empty() && (IsProfileBlank(written.front()) || IsProfileBlank(written.back()) ||
                           (written.size() >= 2 && IsProfileQuote(written.front()) &&
                            written.back() == written.front()))) {
    written = u'"' + written + u'"';
  }

  const TUnits encoding(text);
  const std::optional<std::string> encoded = encoding.Encode(written);
  if (!encoded) {
    return TResult::Fail("the value " + ShownText(value) +
                             " has a character the settings text's encoding (code page 1252) "
                             "cannot hold",
                         TFailure::InvalidArgument);
  }
  const std::vector<TLine> lines = Lines(text, encoding);
  const TKeyPlace place = FindKey(text, lines, *tableKey);

  std::string out;
  if (place.KeyLine) {
    // The value: from the first unit after the "=" that is not blank to the
    // line's end.
    const TLine &line = lines[*place.KeyLine];
    std::size_t at = line.Start;
    while (at < line.End && encoding.At(at) != u'=') {
      at += encoding.Step();
    }
    at += encoding.Step();
    while (at < line.End && IsProfileBlank(encoding.At(at))) {
      at += encoding.Step();
    }
    out.assign(text.substr(0, at));
    out += *encoded;
    out += text.substr(line.End);
  } else {
    // New lines end as the text's first line does.
    std::u16string lineEnd = u"\n";
    if (!lines.empty() && lines.front().Next > lines.front().End) {
      lineEnd.clear();
      for (std::size_t at = lines.front().End; at < lines.front().Next; at += encoding.Step()) {
        lineEnd += encoding.At(at);
      }
    }
    const std::u16string keyLine = std::u16string(*tableKey) + u'=';
    std::size_t insertAt = text.size();
    std::u16string before;
    std::u16string after;
    if (place.Header) {
      std::size_t last = *place.Header;
      const std::size_t end = place.SectionEnd.value_or(lines.size());
      for (std::size_t i = last + 1; i < end; ++i) {
        if (!IsBlankLine(lines[i], encoding)) {
          last = i;
        }
      }
      insertAt = lines[last].Next;
      if (lines[last].Next == lines[last].End) {
        before = lineEnd; // after the last line, which has no line end: neither has the new one
      } else {
        after = lineEnd;
      }
    } else {
      const bool empty = lines.empty();
      if (!empty && lines.back().Next == lines.back().End) {
        before = lineEnd;
      }
      if (!empty) {
        before += lineEnd;
      }
      before += u"[" + std::u16string(kSettingsSection) + u"]" + lineEnd;
      after = lineEnd;
    }
    const std::optional<std::string> head = encoding.Encode(before + keyLine);
    const std::optional<std::string> tail = encoding.Encode(after);
    out.assign(text.substr(0, insertAt));
    out += head.value_or("") + *encoded + tail.value_or("");
    out += text.substr(insertAt);
  }

  // The plug-in must read the value back as given: else the edit is refused.
  const bool bounded = out.size() > kSettingsReadMax;
  const std::array<std::u16string_view, 1> keys = {*tableKey};
  const TProfileText read =
      LookupProfileText(std::string_view(out).substr(0, static_cast<std::size_t>(kSettingsReadMax)),
                        kSettingsSection, keys, bounded);
  if (read.KeyFound.empty() || !read.KeyFound[0] || read.Values[0] != *units) {
    return TResult::Fail("the value " + ShownText(value) +
                             " cannot be written so that the plug-in "
                             "reads it back (at most " +
                             std::to_string(kProfileValueMax) + " characters)",
                         TFailure::InvalidArgument);
  }
  return out;
}

} // namespace lumivex::shape
