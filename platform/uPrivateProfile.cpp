#include "uPrivateProfile.h"

#include <algorithm>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumivex {

namespace {

// Spaces and tabs are the only blanks trimmed around names and values.
bool IsBlank(char16_t unit) {
  return unit == u' ' || unit == u'\t';
}

// A byte of text without a byte-order mark, read in the Windows ANSI code
// page of Western systems (1252): ASCII as it is, 0x80-0x9F the typographic
// characters, the rest as in Latin-1.
char16_t FromWindows1252(unsigned char byte) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return (byte >= 0x80 && byte < 0xA0) ? kHigh[byte - 0x80] : static_cast<char16_t>(byte);
}

// ASCII letters folded to lower case; every other unit compares as it is.
char16_t FoldCase(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// A section name or key, left-trimmed as it arrives and kept up to
// ProfileNameMax units; longer ones can only be told apart from names we look
// for, which is all that is needed. Mark() ends the name where it stands
// while more may still be added: the last mark counts.
class TBoundedName {
public:
  void Clear() {
    size_ = 0;
    seen_ = 0;
    firstNonBlankBeyond_ = kNone;
    mark_ = kNone;
  }

  void Add(char16_t unit) {
    if (seen_ == 0 && IsBlank(unit)) {
      return;
    }
    if (size_ < ProfileNameMax) {
      text_[size_++] = unit;
    } else if (!IsBlank(unit) && firstNonBlankBeyond_ == kNone) {
      firstNonBlankBeyond_ = seen_;
    }
    ++seen_;
  }

  void Mark() { mark_ = seen_; }

  // True when the trimmed name (up to the last mark, if any) equals wanted,
  // ignoring ASCII case.
  bool Matches(std::u16string_view wanted) const {
    const std::uint64_t end = mark_ == kNone ? seen_ : mark_;
    if (firstNonBlankBeyond_ < end) {
      return false; // longer than anything that can be looked up
    }
    auto size = static_cast<std::size_t>(std::min<std::uint64_t>(end, size_));
    while (size > 0 && IsBlank(text_[size - 1])) {
      --size;
    }
    if (size != wanted.size()) {
      return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
      if (FoldCase(text_[i]) != FoldCase(wanted[i])) {
        return false;
      }
    }
    return true;
  }

private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  char16_t text_[ProfileNameMax] = {};
  std::size_t size_ = 0;
  std::uint64_t seen_ = 0;
  std::uint64_t firstNonBlankBeyond_ = kNone;
  std::uint64_t mark_ = kNone;
};

// A value, left-trimmed as it arrives. Keeps just enough of it - its head,
// its trimmed length and its last non-blank unit - to trim, unquote and cut
// it exactly as the whole value would be.
class TBoundedValue {
public:
  void Clear() {
    head_.clear();
    seen_ = 0;
    trimmedSize_ = 0;
    lastUnit_ = 0;
  }

  void Add(char16_t unit) {
    if (seen_ == 0 && IsBlank(unit)) {
      return;
    }
    if (head_.size() < kHeadMax) {
      head_.push_back(unit);
    }
    ++seen_;
    if (!IsBlank(unit)) {
      trimmedSize_ = seen_;
      lastUnit_ = unit;
    }
  }

  // The value trimmed, without one matching pair of quotes, cut to
  // ProfileValueMax units.
  std::u16string Result() const {
    std::size_t from = 0;
    std::uint64_t size = trimmedSize_;
    if (size >= 2 && (head_[0] == u'"' || head_[0] == u'\'') && lastUnit_ == head_[0]) {
      from = 1;
      size -= 2;
      // The Windows lookup cuts the closing quote together with the value
      // when the value alone exactly fills the buffer: one unit less then.
      if (size == ProfileValueMax) {
        size = ProfileValueMax - 1;
      }
    }
    return head_.substr(from,
                        static_cast<std::size_t>(std::min<std::uint64_t>(size, ProfileValueMax)));
  }

private:
  static constexpr std::size_t kHeadMax = ProfileValueMax + 1; // an opening quote + the value
  std::u16string head_;
  std::uint64_t seen_ = 0;
  std::uint64_t trimmedSize_ = 0;
  char16_t lastUnit_ = 0;
};

// Streaming scanner: bytes in, values of the wanted keys of the wanted section
// out. One pass; each byte is looked at once.
class TProfileScanner {
public:
  TProfileScanner(std::u16string_view section, std::span<const std::u16string_view> keys)
      : section_(section), keys_(keys.begin(), keys.end()), values_(keys.size()),
        found_(keys.size(), false) {}

  // True once the wanted section has ended: nothing later can change a value.
  bool Done() const { return sectionState_ == kSectionDone; }

  void Feed(const unsigned char *data, std::size_t size) {
    for (std::size_t i = 0; i < size && !Done(); ++i) {
      FeedByte(data[i]);
    }
  }

  // Ends the text: an undecided encoding is settled, the last line ends.
  std::vector<std::u16string> Finish() {
    if (encoding_ == kUndecided) {
      SettleEncoding();
    }
    if (encoding_ == kUtf8 && utf8Pending_ > 0) {
      OnUnit(0xFFFD);
    }
    EndLine();
    return std::move(values_);
  }

private:
  enum TEncoding { kUndecided, kUtf16, kUtf8, kBytes };
  enum TSectionState { kSectionBefore, kSectionInside, kSectionDone };

  // --- decoding ---

  void FeedByte(unsigned char byte) {
    switch (encoding_) {
    case kUndecided:
      sniff_[sniffSize_++] = byte;
      if (sniffSize_ == sizeof sniff_) {
        SettleEncoding();
      }
      return;
    case kUtf16:
      if (!haveLowByte_) {
        lowByte_ = byte;
        haveLowByte_ = true;
      } else {
        haveLowByte_ = false;
        OnUnit(static_cast<char16_t>(lowByte_ | (byte << 8)));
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
    std::size_t skip = 0;
    if (sniffSize_ >= 2 && sniff_[0] == 0xFF && sniff_[1] == 0xFE) {
      encoding_ = kUtf16;
      skip = 2;
    } else if (sniffSize_ >= 3 && sniff_[0] == 0xEF && sniff_[1] == 0xBB && sniff_[2] == 0xBF) {
      encoding_ = kUtf8;
      skip = 3;
    } else {
      encoding_ = kBytes;
    }
    for (std::size_t i = skip; i < sniffSize_ && !Done(); ++i) {
      FeedByte(sniff_[i]);
    }
  }

  // UTF-8 to UTF-16; anything malformed becomes U+FFFD.
  void FeedUtf8(unsigned char byte) {
    if (utf8Pending_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        utf8CodePoint_ = (utf8CodePoint_ << 6) | (byte & 0x3F);
        if (--utf8Pending_ == 0) {
          EmitCodePoint(utf8CodePoint_, utf8Min_);
        }
        return;
      }
      utf8Pending_ = 0;
      OnUnit(0xFFFD);
    }
    if (byte < 0x80) {
      OnUnit(byte);
    } else if ((byte & 0xE0) == 0xC0) {
      Utf8Start(byte & 0x1F, 1, 0x80);
    } else if ((byte & 0xF0) == 0xE0) {
      Utf8Start(byte & 0x0F, 2, 0x800);
    } else if ((byte & 0xF8) == 0xF0) {
      Utf8Start(byte & 0x07, 3, 0x10000);
    } else {
      OnUnit(0xFFFD);
    }
  }

  void Utf8Start(std::uint32_t bits, int pending, std::uint32_t minimum) {
    utf8CodePoint_ = bits;
    utf8Pending_ = pending;
    utf8Min_ = minimum;
  }

  void EmitCodePoint(std::uint32_t cp, std::uint32_t minimum) {
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      OnUnit(0xFFFD);
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      OnUnit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      OnUnit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      OnUnit(static_cast<char16_t>(cp));
    }
  }

  // --- lines ---

  void OnUnit(char16_t unit) {
    const bool afterCr = previousWasCr_;
    previousWasCr_ = (unit == u'\r');
    if (unit == u'\r' || (unit == u'\n' && !afterCr)) {
      EndLine();
      return;
    }
    if (unit == u'\n' || ignoreRestOfLine_) {
      return;
    }
    if (unit == 0) {
      ignoreRestOfLine_ = true;
      return;
    }
    if (!lineStarted_) {
      if (IsBlank(unit)) {
        return;
      }
      lineStarted_ = true;
      if (unit == u'[') {
        bracketLine_ = true;
        sectionName_.Clear();
        AddToKeyLine(unit); // "[name" without "]" may still be a key line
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

  void AddToKeyLine(char16_t unit) {
    if (sectionState_ != kSectionInside) {
      return;
    }
    if (!seenEquals_) {
      if (unit == u'=') {
        seenEquals_ = true;
      } else {
        key_.Add(unit);
      }
    } else {
      value_.Add(unit);
    }
  }

  void OnSectionLine() {
    if (sectionState_ == kSectionInside) {
      sectionState_ = kSectionDone;
    } else if (sectionState_ == kSectionBefore && sectionName_.Matches(section_)) {
      sectionState_ = kSectionInside;
    }
  }

  // A section line opens or closes a section; a key line of the wanted
  // section gives the first value of its key.
  void EndLine() {
    if (bracketLine_ && sawBracket_) {
      OnSectionLine();
    } else if (seenEquals_ && sectionState_ == kSectionInside) {
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (!found_[i] && key_.Matches(keys_[i])) {
          values_[i] = value_.Result();
          found_[i] = true;
        }
      }
    }
    lineStarted_ = false;
    bracketLine_ = false;
    sawBracket_ = false;
    ignoreRestOfLine_ = false;
    seenEquals_ = false;
    key_.Clear();
    value_.Clear();
  }

  std::u16string_view section_;
  std::vector<std::u16string_view> keys_;
  std::vector<std::u16string> values_;
  std::vector<bool> found_;

  TEncoding encoding_ = kUndecided;
  unsigned char sniff_[3] = {};
  std::size_t sniffSize_ = 0;
  unsigned char lowByte_ = 0;
  bool haveLowByte_ = false;
  std::uint32_t utf8CodePoint_ = 0;
  std::uint32_t utf8Min_ = 0;
  int utf8Pending_ = 0;

  TSectionState sectionState_ = kSectionBefore;
  bool previousWasCr_ = false;
  bool lineStarted_ = false;
  bool bracketLine_ = false;
  bool sawBracket_ = false;
  bool ignoreRestOfLine_ = false;
  bool seenEquals_ = false;
  TBoundedName sectionName_;
  TBoundedName key_;
  TBoundedValue value_;
};

// Feeds scanner the first size bytes of an open file, chunk by chunk, until
// they are read or the section has ended. read(buffer, want) returns the bytes
// it read, 0 or less to stop. Reading only up to the size the file had when
// opened spends no read on finding the end, and a file that keeps growing
// cannot keep the run reading.
template <typename TRead>
void FeedFile(TProfileScanner &scanner, std::uint64_t size, const TRead &read) {
  unsigned char chunk[64 * 1024];
  while (size > 0 && !scanner.Done()) {
    const std::int64_t got = read(chunk, std::min<std::uint64_t>(size, sizeof chunk));
    if (got <= 0) {
      return;
    }
    scanner.Feed(chunk, static_cast<std::size_t>(got));
    size -= static_cast<std::uint64_t>(got);
  }
}

} // namespace

std::vector<std::u16string> LookupProfileText(std::string_view fileBytes,
                                              std::u16string_view section,
                                              std::span<const std::u16string_view> keys) {
  TProfileScanner scanner(section, keys);
  scanner.Feed(reinterpret_cast<const unsigned char *>(fileBytes.data()), fileBytes.size());
  return scanner.Finish();
}

std::optional<std::string> Utf16PathToUtf8(std::u16string_view path) {
  if (path.empty()) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    std::uint32_t cp = path[i];
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

#if defined(_WIN32)

std::vector<std::u16string> LookupProfileFile(std::u16string_view path, std::u16string_view section,
                                              std::span<const std::u16string_view> keys) {
  TProfileScanner scanner(section, keys);
  if (path.empty()) {
    return scanner.Finish();
  }
  const std::wstring name(path.begin(), path.end());
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return scanner.Finish();
  }
  LARGE_INTEGER size{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size)) {
    FeedFile(scanner, static_cast<std::uint64_t>(size.QuadPart),
             [file](unsigned char *buffer, std::size_t want) -> std::int64_t {
               DWORD got = 0;
               return ReadFile(file, buffer, static_cast<DWORD>(want), &got, nullptr) ? got : -1;
             });
  }
  CloseHandle(file);
  return scanner.Finish();
}

#else

std::vector<std::u16string> LookupProfileFile(std::u16string_view path, std::u16string_view section,
                                              std::span<const std::u16string_view> keys) {
  TProfileScanner scanner(section, keys);
  const std::optional<std::string> nativePath = Utf16PathToUtf8(path);
  if (!nativePath) {
    return scanner.Finish();
  }
  // Non-blocking, so that a FIFO without a writer cannot hold the run up;
  // anything but a regular file is then refused.
  const int fd = ::open(nativePath->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return scanner.Finish();
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    FeedFile(scanner, static_cast<std::uint64_t>(info.st_size),
             [fd](unsigned char *buffer, std::size_t want) -> std::int64_t {
               ssize_t got;
               do {
                 got = ::read(fd, buffer, want);
               } while (got < 0 && errno == EINTR);
               return got;
             });
  }
  ::close(fd);
  return scanner.Finish();
}

#endif

} // namespace lumivex
