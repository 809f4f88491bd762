#include "uSettingsFile.h"

#include <algorithm>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "uRetry.h"
#endif

namespace lumivex {

namespace {

// Bytes read at a time: a typical settings file in one call, and little stack
// (the scanner keeps a 4 KiB value beside it).
constexpr std::size_t kChunkSize = 2048;

// Tries of a call that found the file busy (a lease being broken, a read that
// would block, a sharing violation), a short pause apart: a few milliseconds.
constexpr int kBusyTries = 20;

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

// Reads of a file that changed while it was read, before it counts as no
// file: a file saved over is seen whole on a later try.
constexpr int kChangeTries = 8;

// The units of path (NUL-terminated UTF-16) before its NUL; kSettingsPathMax + 1
// when there are more than kSettingsPathMax.
std::size_t PathLength(const std::uint16_t *path) {
  std::size_t length = 0;
  while (length <= kSettingsPathMax && path[length] != 0) {
    ++length;
  }
  return length;
}

// How a pass over an open file ended.
struct TPass {
  bool Failed = false;     // a read failed, or the run's budget ran out: half a file is no file
  bool ReachedEnd = false; // the file's end was read
  bool Bounded = false;    // kSettingsReadMax bytes were read and the file goes on
  std::uint64_t Total = 0; // bytes read
};

// The bytes of an open file into sink, to its end or to kSettingsReadMax.
// size is where the file was seen to end: a read that returns less than it
// was asked for, there or beyond, is taken for the end without another call
// to confirm it, and so are kSettingsReadMax bytes of a file of exactly that
// size (the check after the pass confirms the size). A file of size 0 is not
// read at all: some pseudo-files of that size consume what they give. budget
// is what the run may still read, over all its passes; it is spent here.
// read(buffer, want) returns the bytes read, 0 at the end, or -1 for a
// failure after its own retries.
template <typename TRead>
TPass FeedFile(std::uint64_t size, std::uint64_t &budget, TByteSink &sink, const TRead &read) {
  unsigned char chunk[kChunkSize];
  TPass pass;
  if (size == 0) {
    pass.ReachedEnd = true;
    return pass;
  }
  while (!sink.Done()) {
    if (pass.Total == kSettingsReadMax) {
      pass.ReachedEnd = size == kSettingsReadMax;
      pass.Bounded = !pass.ReachedEnd;
      break;
    }
    if (budget == 0) {
      pass.Failed = true;
      break;
    }
    const auto want = static_cast<std::size_t>(
        std::min({kSettingsReadMax - pass.Total, std::uint64_t{sizeof chunk}, budget}));
    const std::int64_t got = read(chunk, want);
    if (got < 0) {
      pass.Failed = true;
      break;
    }
    if (got == 0) {
      pass.ReachedEnd = true;
      break;
    }
    sink.Feed(chunk, static_cast<std::size_t>(got));
    pass.Total += static_cast<std::uint64_t>(got);
    budget -= static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < want && pass.Total >= size) {
      pass.ReachedEnd = true;
      break;
    }
  }
  return pass;
}

// What a pass gave: the file as it was, if it did not change meanwhile.
TSettingsRead PassResult(const TPass &pass) {
  return pass.Bounded ? TSettingsRead::Bounded : TSettingsRead::Whole;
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

#if defined(_WIN32)

namespace {

// An open handle, closed when it goes.
class TFileHandle {
public:
  explicit TFileHandle(HANDLE handle) : handle_(handle) {}
  ~TFileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  TFileHandle(const TFileHandle &) = delete;
  TFileHandle &operator=(const TFileHandle &) = delete;
  HANDLE Get() const { return handle_; }

private:
  HANDLE handle_;
};

// ASCII upper case of a UTF-16 unit.
wchar_t UpperAscii(wchar_t unit) {
  return (unit >= L'a' && unit <= L'z') ? static_cast<wchar_t>(unit - L'a' + L'A') : unit;
}

// True when text starts with prefix, ignoring ASCII case.
bool StartsWith(const wchar_t *text, std::wstring_view prefix) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] == 0 || UpperAscii(text[i]) != UpperAscii(prefix[i])) {
      return false;
    }
  }
  return true;
}

// Opens name for reading, sharing it fully so that an editor may still save
// over it, and waiting a few milliseconds for one that holds it exclusively.
HANDLE OpenShared(const wchar_t *name) {
  for (int tries = 0;; ++tries) {
    const HANDLE handle =
        CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) ||
        tries + 1 == kBusyTries) {
      return handle;
    }
    Sleep(1);
  }
}

} // namespace

bool ResolveSettingsPath(const std::uint16_t *path, wchar_t *out, std::size_t capacity) {
  if (PathLength(path) > kSettingsPathMax) {
    return false;
  }
  std::size_t length = 0;
  bool separator = false;
  for (; path[length] != 0; ++length) {
    separator = separator || path[length] == u'\\' || path[length] == u'/';
  }
  const bool drive = length >= 2 && path[1] == u':';
  std::size_t at = 0;
  if (!separator && !drive) {
    const UINT folder = GetWindowsDirectoryW(out, static_cast<UINT>(capacity));
    if (folder == 0 || folder >= capacity) {
      return false;
    }
    at = folder;
    out[at++] = L'\\';
  }
  if (at + length + 1 > capacity) {
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    out[at + i] = static_cast<wchar_t>(path[i]);
  }
  out[at + length] = 0;
  return true;
}

bool NamesADevice(const wchar_t *name) {
  const auto separator = [](wchar_t unit) { return unit == L'\\' || unit == L'/'; };
  // The device namespaces; \\?\ also leads to ordinary drives and shares.
  if (separator(name[0]) && name[1] != 0 && name[2] != 0 && separator(name[3])) {
    if (separator(name[1]) && name[2] == L'.') {
      return true; // \\.\...
    }
    if (name[1] == L'?' && name[2] == L'?') {
      return true; // \??\...
    }
    if (separator(name[1]) && name[2] == L'?') {
      const wchar_t *rest = name + 4; // \\?\ followed by a drive or UNC\ is a file
      const bool drive = rest[0] != 0 && rest[1] == L':';
      return !drive && !(StartsWith(rest, L"UNC") && separator(rest[3]));
    }
  }
  // The last part of the name, as Windows reads it for device names: what
  // follows the last separator or drive, cut at its first dot, without
  // trailing spaces or colons.
  const wchar_t *base = name;
  for (const wchar_t *p = name; *p != 0; ++p) {
    if (separator(*p) || (p == name + 1 && *p == L':')) {
      base = p + 1;
    }
  }
  std::size_t length = 0;
  while (base[length] != 0 && base[length] != L'.') {
    ++length;
  }
  while (length > 0 && (base[length - 1] == L' ' || base[length - 1] == L':')) {
    --length;
  }
  const std::wstring_view stem(base, length);
  const auto is = [stem](std::wstring_view device) {
    return stem.size() == device.size() && StartsWith(stem.data(), device);
  };
  for (const std::wstring_view device :
       {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
    if (is(device)) {
      return true;
    }
  }
  // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits 1 to 3.
  if (stem.size() != 4 || !(StartsWith(stem.data(), L"COM") || StartsWith(stem.data(), L"LPT"))) {
    return false;
  }
  const wchar_t digit = stem[3];
  return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
         digit == L'\u00B3';
}

TSettingsRead ReadSettingsFile(const std::uint16_t *path, TByteSink &sink) {
  if (path == nullptr || path[0] == 0) {
    return TSettingsRead::NoFile; // an empty name makes Windows look in its own folder
  }
  wchar_t name[kSettingsPathMax + MAX_PATH + 2];
  if (!ResolveSettingsPath(path, name, sizeof name / sizeof name[0]) || NamesADevice(name)) {
    return TSettingsRead::NoFile;
  }
  std::uint64_t budget = kSettingsReadMax; // bytes the run may still read
  for (int tries = 0; tries < kChangeTries; ++tries) {
    // What the name is, before anything is opened.
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
      return TSettingsRead::NoFile;
    }
    const TFileHandle file(OpenShared(name));
    BY_HANDLE_FILE_INFORMATION before{};
    if (file.Get() == INVALID_HANDLE_VALUE || GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.Get(), &before)) {
      return TSettingsRead::NoFile;
    }
    const std::uint64_t size = (std::uint64_t{before.nFileSizeHigh} << 32) | before.nFileSizeLow;
    if (tries > 0) {
      sink.Restart();
    }
    const TPass pass =
        FeedFile(size, budget, sink, [&file](unsigned char *buffer, std::size_t want) {
          DWORD got = 0;
          return ReadFile(file.Get(), buffer, static_cast<DWORD>(want), &got, nullptr)
                     ? static_cast<std::int64_t>(got)
                     : std::int64_t{-1};
        });
    if (pass.Failed) {
      return TSettingsRead::NoFile;
    }
    // The same file, of the same size and time, as when the reading began.
    BY_HANDLE_FILE_INFORMATION after{};
    if (GetFileInformationByHandle(file.Get(), &after) &&
        after.nFileSizeHigh == before.nFileSizeHigh && after.nFileSizeLow == before.nFileSizeLow &&
        after.ftLastWriteTime.dwLowDateTime == before.ftLastWriteTime.dwLowDateTime &&
        after.ftLastWriteTime.dwHighDateTime == before.ftLastWriteTime.dwHighDateTime &&
        (!pass.ReachedEnd || pass.Total == size)) {
      return PassResult(pass);
    }
    Sleep(1);
  }
  return TSettingsRead::NoFile;
}

#else

namespace {

int SystemStat(const char *path, struct stat *info) {
  return ::stat(path, info);
}
int SystemOpen(const char *path, int flags) {
  return ::open(path, flags);
}
int SystemFstat(int fd, struct stat *info) {
  return ::fstat(fd, info);
}
ssize_t SystemRead(int fd, void *buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}
int SystemClose(int fd) {
  return ::close(fd);
}
void SystemPause() {
  const timespec pause{0, 250'000}; // nanoseconds
  ::nanosleep(&pause, nullptr);
}

// True for the errors that say "busy now, try again shortly".
bool IsBusy(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// An open descriptor, closed when it goes.
class TDescriptor {
public:
  TDescriptor(const TPosixFileCalls &calls, int fd) : calls_(calls), fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) {
      calls_.Close(fd_); // read-only: nothing is lost if close reports a failure
    }
  }
  TDescriptor(const TDescriptor &) = delete;
  TDescriptor &operator=(const TDescriptor &) = delete;
  int Get() const { return fd_; }

private:
  const TPosixFileCalls &calls_;
  int fd_;
};

// Makes call (a system call returning -1 and errno on failure) until it
// gives an answer: an interrupted call is tried again at once, a busy one
// after a short pause, each a bounded number of times. Returns the last result.
template <typename TCall> auto Retrying(const TPosixFileCalls &calls, const TCall &call) {
  for (int busy = 0;;) {
    const auto result = RetryInterrupted(call);
    if (result >= 0 || errno == EINTR || !IsBusy(errno) || ++busy == kBusyTries) {
      return result;
    }
    calls.Pause();
  }
}

// True when two descriptions are of the same file, of the same size, with
// the same time of the last change of its bytes. (Not the time of its last
// change of any kind: renaming another file over it, as editors save,
// changes that while its bytes stay as they were.)
bool SameFileUnchanged(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

const TPosixFileCalls kSystemFileCalls = {SystemStat, SystemOpen,  SystemFstat,
                                          SystemRead, SystemClose, SystemPause};

TSettingsRead ReadSettingsFile(const std::uint16_t *path, TByteSink &sink) {
  return ReadSettingsFileWith(kSystemFileCalls, path, sink);
}

TSettingsRead ReadSettingsFileWith(const TPosixFileCalls &calls, const std::uint16_t *path,
                                   TByteSink &sink) {
  // The path as UTF-8, at most the 4,096 bytes (NUL included) the system
  // takes: a longer one could only be refused by stat.
  char name[4096];
  const std::size_t length = path == nullptr ? 0 : PathLength(path);
  if (length > kSettingsPathMax || !Utf16ToUtf8({path, length}, name, sizeof name)) {
    return TSettingsRead::NoFile;
  }
  std::uint64_t budget = kSettingsReadMax; // bytes the run may still read
  bool fed = false;                        // a pass has fed the sink
  for (int tries = 0; tries < kChangeTries; ++tries) {
    // What the path names, before anything is opened: opening a device can act.
    struct stat checked {};
    if (Retrying(calls, [&] { return calls.Stat(name, &checked); }) != 0 ||
        !S_ISREG(checked.st_mode)) {
      return TSettingsRead::NoFile;
    }
    // Opened without waiting and without becoming a controlling terminal,
    // then checked again: a path swapped for a FIFO or a device after the
    // check gets it opened, but never read from, never waited on, and
    // closed at once; the path is then checked anew.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const TDescriptor file(calls, Retrying(calls, [&] { return calls.Open(name, flags); }));
    struct stat opened {};
    if (file.Get() < 0 || Retrying(calls, [&] { return calls.Fstat(file.Get(), &opened); }) != 0) {
      return TSettingsRead::NoFile;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != checked.st_dev ||
        opened.st_ino != checked.st_ino) {
      calls.Pause();
      continue;
    }
    if (fed) {
      sink.Restart();
    }
    fed = true;
    const auto size = static_cast<std::uint64_t>(opened.st_size);
    const TPass pass = FeedFile(size, budget, sink, [&](unsigned char *buffer, std::size_t want) {
      return static_cast<std::int64_t>(
          Retrying(calls, [&] { return calls.Read(file.Get(), buffer, want); }));
    });
    if (pass.Failed) {
      return TSettingsRead::NoFile;
    }
    // What was read is the file as it was when opened, read to its end.
    struct stat read {};
    if (Retrying(calls, [&] { return calls.Fstat(file.Get(), &read); }) == 0 &&
        SameFileUnchanged(read, opened) && (!pass.ReachedEnd || pass.Total == size)) {
      return PassResult(pass);
    }
    calls.Pause();
  }
  return TSettingsRead::NoFile;
}

#endif

} // namespace lumivex
