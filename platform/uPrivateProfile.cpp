#include "uPrivateProfile.h"

#include <algorithm>
#include <cstdint>

namespace lumivex {

TProfileText LookupProfileText(std::string_view fileBytes, std::u16string_view section,
                               std::span<const std::u16string_view> keys, bool lastLineCut) {
  keys = keys.first(std::min(keys.size(), kProfileKeysMax));
  TProfileText found;
  found.Values.resize(keys.size());
  TProfileScanner scanner(section, keys, [&found](std::size_t key, std::u16string_view text) {
    found.Values[key] = text;
  });
  scanner.Feed(reinterpret_cast<const unsigned char *>(fileBytes.data()), fileBytes.size());
  scanner.Finish(lastLineCut);
  found.SectionFound = scanner.SectionFound();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    found.KeyFound.push_back(scanner.KeyFound(i));
  }
  return found;
}

namespace {

// File bytes as the UTF-16 text the lookup reads: a byte-order mark of
// UTF-16 (either order) or UTF-8 decides, otherwise each byte is one
// character of code page 1252; malformed UTF-8 gives U+FFFD as the lookup
// reads it (TUtf8Decoder).
std::u16string DecodeProfileText(std::string_view bytes) {
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::u16string text;
  if (bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const std::size_t high = byte(0) == 0xFF ? 1 : 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text += static_cast<char16_t>(byte(i + 1 - high) | (byte(i + high) << 8));
    }
    return text;
  }
  if (bytes.size() < 3 || byte(0) != 0xEF || byte(1) != 0xBB || byte(2) != 0xBF) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      text += FromWindows1252(byte(i));
    }
    return text;
  }
  TUtf8Decoder decoder;
  const auto put = [&text](char16_t unit) { text += unit; };
  for (std::size_t i = 3; i < bytes.size(); ++i) {
    char32_t cp = 0;
    switch (decoder.Offer(byte(i), cp)) {
    case TUtf8Step::More:
      break;
    case TUtf8Step::Rejected:
      PutUtf16(cp, put);
      --i; // the byte starts the next sequence
      break;
    case TUtf8Step::CodePoint:
    case TUtf8Step::Bad:
      PutUtf16(cp, put);
      break;
    }
  }
  if (decoder.Pending()) {
    PutUtf16(kReplacementCharacter, put);
  }
  return text;
}

// text without the blanks at its start.
std::u16string_view TrimProfileBlanksFront(std::u16string_view text) {
  while (!text.empty() && IsProfileBlank(text.front())) {
    text.remove_prefix(1);
  }
  return text;
}

// A name as the lookup keeps it: cut at its first NUL, blanks trimmed.
std::u16string ProfileName(std::u16string_view text) {
  return std::u16string(TrimProfileBlanks(text.substr(0, text.find(u'\0'))));
}

} // namespace

TProfileScan ScanProfileText(std::string_view fileBytes, std::u16string_view section,
                             std::span<const std::u16string_view> keys, bool lastLineCut) {
  keys = keys.first(std::min(keys.size(), kProfileKeysMax));
  const std::u16string text = DecodeProfileText(fileBytes);
  section = TrimProfileBlanks(section);
  std::vector<std::u16string_view> wanted;
  for (const std::u16string_view key : keys) {
    wanted.push_back(TrimProfileBlanks(key));
  }
  TProfileScan scan;
  TProfileText &found = scan.Found;
  found.KeyFound.assign(keys.size(), false);
  found.Values.resize(keys.size());
  TProfileNames &names = scan.Names;
  // The name and the value of a line as the lookup keeps them.
  TBoundedName name;
  TProfileLineValue value;
  enum { kBefore, kInside, kAfter } state = kBefore;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) {
      if (lastLineCut) {
        break; // the line the bytes end in never ends
      }
      end = text.size();
    }
    std::u16string_view line = std::u16string_view(text).substr(start, end - start);
    start = end + ((end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ? 2 : 1);
    while (!line.empty() && IsProfileBlank(line.front())) {
      line.remove_prefix(1);
    }
    const std::size_t close = line.rfind(u']');
    if (!line.empty() && line.front() == u'[' && close != std::u16string_view::npos) {
      const std::u16string_view inside = line.substr(1, close - 1);
      names.Sections.push_back(ProfileName(inside));
      if (state == kInside) {
        state = kAfter;
      } else if (state == kBefore) {
        name.Clear();
        for (const char16_t unit : inside) {
          name.Add(unit);
        }
        state = name.Matches(section) ? kInside : kBefore;
      }
      continue;
    }
    const std::size_t equals = line.find(u'=');
    if (state != kInside || equals == std::u16string_view::npos) {
      continue;
    }
    names.Keys.push_back(ProfileName(line.substr(0, equals)));
    name.Clear();
    for (const char16_t unit : line.substr(0, equals)) {
      name.Add(unit);
    }
    bool valueRead = false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (found.KeyFound[i] || !name.Matches(wanted[i])) {
        continue;
      }
      if (!valueRead) {
        value.Clear();
        const std::u16string_view rest = TrimProfileBlanksFront(line.substr(equals + 1));
        for (const char16_t unit : rest) {
          value.Add(unit);
        }
        valueRead = true;
      }
      found.KeyFound[i] = true;
      found.Values[i] = value.Text();
    }
  }
  found.SectionFound = state != kBefore;
  return scan;
}

TProfileNames ListProfileNames(std::string_view fileBytes, std::u16string_view section,
                               bool lastLineCut) {
  return ScanProfileText(fileBytes, section, {}, lastLineCut).Names;
}

} // namespace lumivex
