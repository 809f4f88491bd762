#include "uOutputFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include "uSignalCleanup.h"
#include "uUtf8Text.h"

#if defined(_WIN32)
#include <windows.h>

#include "uSettingsFile.h"
#include "uWindowsError.h"
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumivex::host {

namespace {

// Names tried for a temporary file before giving up.
constexpr int kTemporaryNameTries = 64;

// Interrupted calls in a row retried at most, so that a call that always
// fails that way still ends.
constexpr int kInterruptedTriesMax = 64;

// A fresh name for a temporary file in folder: hidden, and short enough for
// any folder that holds the target.
std::filesystem::path TemporaryName(const std::filesystem::path &folder) {
  static std::uint64_t counter = 0;
  ++counter;
  std::uint64_t random = 0;
  try {
    std::random_device device;
    random = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ (counter << 48);
  } catch (const std::exception &) {
    random = counter; // a name taken is tried again
  }
  char name[32];
  std::snprintf(name, sizeof name, ".lumivex-%012llx.tmp",
                static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
  return folder / name;
}

// The folder a file lies in, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path &file) {
  const std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

#if defined(_WIN32)

std::string WindowsError(DWORD code) {
  return WindowsErrorText(code);
}

// Creates a new file at path, failing when one is there.
HANDLE CreateNew(const std::filesystem::path &path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Writes all of bytes to handle, then closes it; false with the error code
// in code when anything failed.
bool WriteAndClose(HANDLE handle, std::string_view bytes, DWORD &code) {
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    DWORD wrote = 0;
    ok = WriteFile(handle, bytes.data() + at, want, &wrote, nullptr) != 0 && wrote > 0;
    at += wrote;
  }
  ok = ok && FlushFileBuffers(handle) != 0;
  if (!ok) {
    code = GetLastError();
  }
  if (CloseHandle(handle) == 0 && ok) {
    code = GetLastError();
    ok = false;
  }
  return ok;
}

#else

// Writes all of bytes to fd, retrying short and interrupted writes.
bool WriteAll(const TOutputCalls &calls, int fd, std::string_view bytes) {
  int interrupted = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t wrote = calls.Write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote > 0) {
      at += static_cast<std::size_t>(wrote);
      interrupted = 0;
    } else if (wrote == 0 || errno != EINTR || ++interrupted > kInterruptedTriesMax) {
      if (wrote == 0) {
        errno = EIO;
      }
      return false;
    }
  }
  return true;
}

// Forces fd's bytes to the disk; a file system that cannot is no failure.
bool Sync(const TOutputCalls &calls, int fd) {
  return calls.Fsync(fd) == 0 || errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
}

// Creates a new file in folder under a fresh name, with mode (less the
// umask); -1 with errno set when none could be made.
int CreateTemporary(const TOutputCalls &calls, const std::filesystem::path &folder, mode_t mode,
                    std::filesystem::path &name) {
  for (int i = 0; i < kTemporaryNameTries; ++i) {
    name = TemporaryName(folder);
    const int fd = calls.Open(
        name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
    if (fd >= 0 || (errno != EEXIST && errno != EINTR)) {
      return fd;
    }
  }
  return -1;
}

int SystemOpen(const char *path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

#endif

} // namespace

std::optional<std::filesystem::path> FollowLinks(const std::filesystem::path &path) {
  std::filesystem::path file = path;
  for (int hop = 0; hop <= kLinkHopsMax; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) {
      return file;
    }
    const std::filesystem::path link = std::filesystem::read_symlink(file, ec);
    if (ec) {
      return file;
    }
    file = link.is_absolute() ? link : file.parent_path() / link;
  }
  return std::nullopt;
}

#if defined(_WIN32)

bool WriteWholeFile(const std::filesystem::path &path, std::string_view bytes, std::string &error) {
  const auto fail = [&](const std::string &why) {
    error = "cannot write " + PathToUtf8(path) + ": " + why;
    return false;
  };
  const std::optional<std::filesystem::path> target = FollowLinks(path);
  if (!target) {
    return fail("too many levels of symbolic links");
  }
  const DWORD attributes = GetFileAttributesW(target->c_str());
  if (NamesADevice(target->c_str()) ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    return fail("not a regular file");
  }
  // A new file in the same folder, written whole, then moved over the target.
  std::filesystem::path temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int i = 0; i < kTemporaryNameTries && handle == INVALID_HANDLE_VALUE; ++i) {
    temporary = TemporaryName(FolderOf(*target));
    handle = CreateNew(temporary);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return fail(WindowsError(GetLastError()));
  }
  DWORD code = 0;
  if (!WriteAndClose(handle, bytes, code) ||
      MoveFileExW(temporary.c_str(), target->c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    code = code != 0 ? code : GetLastError();
    DeleteFileW(temporary.c_str());
    return fail(WindowsError(code));
  }
  return true;
}

bool WritePrivateFile(const std::filesystem::path &path, std::string_view bytes,
                      std::string &error) {
  const HANDLE handle = CreateNew(path);
  DWORD code = GetLastError();
  if (handle == INVALID_HANDLE_VALUE || !WriteAndClose(handle, bytes, code)) {
    if (handle != INVALID_HANDLE_VALUE) {
      DeleteFileW(path.c_str());
    }
    error = "cannot write " + PathToUtf8(path) + ": " + WindowsError(code);
    return false;
  }
  return true;
}

#else

const TOutputCalls kSystemOutputCalls = {SystemOpen, ::write, ::fsync, ::close, ::rename};

bool WriteWholeFileWith(const TOutputCalls &calls, const std::filesystem::path &path,
                        std::string_view bytes, std::string &error) {
  const auto fail = [&](int code) {
    error = "cannot write " + PathToUtf8(path) + ": " + std::strerror(code);
    return false;
  };
  const std::optional<std::filesystem::path> target = FollowLinks(path);
  if (!target) {
    return fail(ELOOP);
  }
  // What is there now: its permissions and owner are kept; anything but a
  // regular file is refused, never opened.
  struct stat old {};
  const bool exists = ::stat(target->c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    error = "cannot write " + PathToUtf8(path) + ": not a regular file";
    return false;
  }
  std::filesystem::path temporary;
  const int fd = CreateTemporary(calls, FolderOf(*target), 0666, temporary);
  if (fd < 0) {
    return fail(errno);
  }
  RemoveOnSignal(TCleanupSlot::Temporary, temporary);
  if (exists) {
    // Best effort: a file not ours keeps our owner, and its mode all the same
    // but for set-user-ID, set-group-ID and sticky, which new bytes do not
    // inherit.
    [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
    [[maybe_unused]] const int moded = ::fchmod(fd, old.st_mode & 0777);
  }
  bool ok = WriteAll(calls, fd, bytes) && Sync(calls, fd);
  int code = errno;
  if (calls.Close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && calls.Rename(temporary.c_str(), target->c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
  }
  ForgetOnSignal(TCleanupSlot::Temporary);
  if (!ok) {
    return fail(code);
  }
  return true;
}

bool WriteWholeFile(const std::filesystem::path &path, std::string_view bytes, std::string &error) {
  return WriteWholeFileWith(kSystemOutputCalls, path, bytes, error);
}

bool WritePrivateFile(const std::filesystem::path &path, std::string_view bytes,
                      std::string &error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot write " + PathToUtf8(path) + ": " + std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(kSystemOutputCalls, fd, bytes);
  int code = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(path.c_str());
    error = "cannot write " + PathToUtf8(path) + ": " + std::strerror(code);
  }
  return ok;
}

#endif

} // namespace lumivex::host
