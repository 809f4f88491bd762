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
#endif

namespace lumivex {

namespace {

// Bytes read at a time: a typical settings file in one call, and little stack.
constexpr std::size_t kChunkSize = 4096;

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

// The bytes of an open file into sink, to its end or to kSettingsReadMax.
// size is where the file was seen to end: a read that returns less than it
// was asked for, there or beyond, is taken for the end without another call
// to confirm it. read(buffer, want) returns the bytes read, 0 at the end, or
// -1 for a failure after its own retries.
template <typename TRead> bool FeedFile(std::uint64_t size, TByteSink &sink, const TRead &read) {
  unsigned char chunk[kChunkSize];
  std::uint64_t total = 0;
  while (total < kSettingsReadMax && !sink.Done()) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kSettingsReadMax - total, sizeof chunk));
    const std::int64_t got = read(chunk, want);
    if (got < 0) {
      return false; // half a file is no file
    }
    if (got == 0) {
      break;
    }
    sink.Feed(chunk, static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < want && total >= size) {
      break;
    }
  }
  return true;
}

} // namespace

bool Utf16ToUtf8(const std::uint16_t *text, char *out, std::size_t capacity) {
  if (text == nullptr || text[0] == 0 || capacity == 0) {
    return false;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; text[i] != 0; ++i) {
    std::uint32_t cp = text[i];
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const std::uint32_t low = text[i + 1]; // the NUL at worst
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

// True when the last part of name is one of the names Windows keeps for
// devices in every folder (CON, NUL, COM1, ...), with or without an
// extension, or when name is in the device namespace (\\.\...): opening
// those may act on a device.
bool NamesADevice(const wchar_t *name) {
  if (name[0] == L'\\' && name[1] == L'\\' && name[2] == L'.' && name[3] == L'\\') {
    return true;
  }
  const wchar_t *base = name;
  for (const wchar_t *p = name; *p != 0; ++p) {
    if (*p == L'\\' || *p == L'/' || *p == L':') {
      base = p + 1;
    }
  }
  wchar_t stem[8] = {};
  std::size_t length = 0;
  for (; base[length] != 0 && base[length] != L'.'; ++length) {
    if (length == 7) {
      return false; // longer than any device name
    }
    stem[length] = UpperAscii(base[length]);
  }
  while (length > 0 && stem[length - 1] == L' ') {
    stem[--length] = 0;
  }
  static constexpr const wchar_t *kDevices[] = {L"CON",    L"PRN",     L"AUX",   L"NUL",
                                                L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (const wchar_t *device : kDevices) {
    if (std::wstring_view(stem, length) == device) {
      return true;
    }
  }
  return length == 4 &&
         (std::wstring_view(stem, 3) == L"COM" || std::wstring_view(stem, 3) == L"LPT") &&
         stem[3] >= L'1' && stem[3] <= L'9';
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
  std::size_t length = 0;
  bool separator = false;
  for (; path[length] != 0; ++length) {
    if (length == kSettingsPathMax) {
      return false;
    }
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

bool ReadSettingsFile(const std::uint16_t *path, TByteSink &sink) {
  if (path == nullptr || path[0] == 0) {
    return false; // an empty name would make Windows look for a file in its own folder
  }
  wchar_t name[kSettingsPathMax + MAX_PATH + 2];
  if (!ResolveSettingsPath(path, name, sizeof name / sizeof name[0]) || NamesADevice(name)) {
    return false;
  }
  // What the name is, before anything is opened.
  const DWORD attributes = GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  const TFileHandle file(OpenShared(name));
  LARGE_INTEGER size{};
  if (file.Get() == INVALID_HANDLE_VALUE || GetFileType(file.Get()) != FILE_TYPE_DISK ||
      !GetFileSizeEx(file.Get(), &size)) {
    return false;
  }
  return FeedFile(static_cast<std::uint64_t>(size.QuadPart), sink,
                  [&file](unsigned char *buffer, std::size_t want) -> std::int64_t {
                    DWORD got = 0;
                    return ReadFile(file.Get(), buffer, static_cast<DWORD>(want), &got, nullptr)
                               ? static_cast<std::int64_t>(got)
                               : -1;
                  });
}

#else

namespace {

int SystemStat(const char *path, struct stat *info) {
  return ::stat(path, info);
}
int SystemOpen(const char *path, int flags) {
  return ::open(path, flags);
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

// Opens path for reading without blocking: a FIFO swapped in after the check
// cannot hold the run up, and a lease being broken is waited out briefly.
int OpenForReading(const TPosixFileCalls &calls, const char *path) {
  for (int busy = 0;;) {
    const int fd = calls.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno == EINTR) {
      if (fd >= 0) {
        return fd;
      }
      continue;
    }
    if (!IsBusy(errno) || ++busy == kBusyTries) {
      return -1;
    }
    calls.Pause();
  }
}

// Fills info for a path, retrying interrupted calls.
template <typename TCall> bool StatRetrying(const TCall &call) {
  int result;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

} // namespace

const TPosixFileCalls kSystemFileCalls = {SystemStat, SystemOpen, SystemRead, SystemClose,
                                          SystemPause};

bool ReadSettingsFile(const std::uint16_t *path, TByteSink &sink) {
  return ReadSettingsFileWith(kSystemFileCalls, path, sink);
}

bool ReadSettingsFileWith(const TPosixFileCalls &calls, const std::uint16_t *path,
                          TByteSink &sink) {
  char name[kSettingsPathMax * 3 + 1]; // every unit three bytes at most
  if (!Utf16ToUtf8(path, name, sizeof name)) {
    return false;
  }
  // What the path names, before anything is opened: opening a device can act.
  // Should the path be swapped for something else before the open, the open
  // does not block and the read is bounded, so the run stays safe.
  struct stat info {};
  if (!StatRetrying([&] { return calls.Stat(name, &info); }) || !S_ISREG(info.st_mode)) {
    return false;
  }
  const TDescriptor file(calls, OpenForReading(calls, name));
  if (file.Get() < 0) {
    return false;
  }
  return FeedFile(static_cast<std::uint64_t>(info.st_size), sink,
                  [&](unsigned char *buffer, std::size_t want) -> std::int64_t {
                    for (int busy = 0;;) {
                      const ssize_t got = calls.Read(file.Get(), buffer, want);
                      if (got >= 0) {
                        return got;
                      }
                      if (errno == EINTR) {
                        continue;
                      }
                      if (!IsBusy(errno) || ++busy == kBusyTries) {
                        return -1;
                      }
                      calls.Pause();
                    }
                  });
}

#endif

} // namespace lumivex
