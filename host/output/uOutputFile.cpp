#include "uOutputFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include "uFileIdentity.h"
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

#include "uRetry.h"
#endif

namespace lumivex::host {

namespace {

// Names tried for a temporary file before giving up.
constexpr int kTemporaryNameTries = 64;

// A fresh name for a temporary file: hidden, and short enough for any
// folder that holds the target.
std::string TemporaryName() {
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
  return name;
}

// The folder a file lies in, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path &file) {
  const std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string CannotWrite(const std::filesystem::path &path, const std::string &why) {
  return "cannot write " + PathToUtf8(path) + ": " + why;
}

#if defined(_WIN32)

// The attributes a replaced file keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t wrote =
        RetryInterrupted([&] { return calls.Write(fd, bytes.data() + at, bytes.size() - at); });
    if (wrote <= 0) {
      if (wrote == 0) {
        errno = EIO;
      }
      return false;
    }
    at += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Forces fd's bytes to the disk; a file system that cannot is no failure.
bool Sync(const TOutputCalls &calls, int fd) {
  return calls.Fsync(fd) == 0 || errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
}

int SystemOpen(int folder, const char *name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}

int SystemRename(int folder, const char *from, const char *to) {
  return ::renameat(folder, from, folder, to);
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

// An output on its way: where it goes, and its temporary once made.
struct TOutputFiles::TPending {
  std::filesystem::path Path;           // as named
  std::filesystem::path Target;         // its links followed
  std::filesystem::path Temporary;      // beside Target, empty until made
  bool Existed = false;                 // a file was at Target when it was added
  std::uint64_t Device = 0, Number = 0; // that file
#if defined(_WIN32)
  std::filesystem::path Folder;
#else
  int Folder = -1;  // Target's folder, held open
  std::string Name; // Target's name in it
  std::string TemporaryName;
  struct stat Old {}; // the file there when it was added
#endif
};

#if defined(_WIN32)

TOutputFiles::TOutputFiles() = default;

namespace {

// The volume and file index of the file at path, through a handle that
// reads nothing; false when nothing can be opened there.
bool FileKey(const std::filesystem::path &path, std::uint64_t &device, std::uint64_t &number) {
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  device = info.dwVolumeSerialNumber;
  number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return ok;
}

} // namespace

void TOutputFiles::Keep(const std::string &role, const std::filesystem::path &path) {
  TKept kept{role};
  if (FileKey(FullPath(path), kept.Device, kept.Number)) {
    kept_.push_back(kept);
  }
}

bool TOutputFiles::Add(const std::filesystem::path &path, std::string &error) {
  TPending pending;
  pending.Path = path;
  const std::optional<std::filesystem::path> target = FollowLinks(FullPath(path));
  if (!target) {
    error = CannotWrite(path, "too many levels of symbolic links");
    return false;
  }
  pending.Target = *target;
  pending.Folder = FolderOf(*target);
  const DWORD folder = GetFileAttributesW(pending.Folder.c_str());
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = CannotWrite(path, "its folder does not exist");
    return false;
  }
  const DWORD attributes = GetFileAttributesW(target->c_str());
  if (NamesADevice(target->c_str()) ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    error = CannotWrite(path, "not a regular file");
    return false;
  }
  pending.Existed = FileKey(*target, pending.Device, pending.Number);
  pending_.push_back(std::move(pending));
  return true;
}

bool TOutputFiles::Write(std::size_t index, std::string_view bytes, std::string &error) {
  TPending &pending = pending_.at(index);
  HANDLE handle = INVALID_HANDLE_VALUE;
  {
    const THeldInterrupts held; // registered before an interrupt can end the run
    for (int i = 0; i < kTemporaryNameTries && handle == INVALID_HANDLE_VALUE; ++i) {
      pending.Temporary = pending.Folder / TemporaryName();
      handle = CreateNew(pending.Temporary);
      if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
        break;
      }
    }
    if (handle != INVALID_HANDLE_VALUE) {
      RemoveOnSignal(TemporarySlot(index), pending.Temporary);
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    error = CannotWrite(pending.Path, WindowsError(GetLastError()));
    pending.Temporary.clear();
    return false;
  }
  DWORD code = 0;
  if (!WriteAndClose(handle, bytes, code)) {
    Discard(pending);
    error = CannotWrite(pending.Path, WindowsError(code));
    return false;
  }
  return true;
}

void TOutputFiles::Discard(TPending &pending) const {
  if (!pending.Temporary.empty()) {
    DeleteFileW(pending.Temporary.c_str());
    pending.Temporary.clear();
  }
  ForgetOnSignal(TemporarySlot(static_cast<std::size_t>(&pending - pending_.data())));
}

bool TOutputFiles::CheckUnchanged(std::size_t index, std::string &error) const {
  const TPending &pending = pending_[index];
  std::uint64_t device = 0, number = 0;
  if (!FileKey(pending.Target, device, number)) {
    return true; // nothing there: a new file harms nothing
  }
  for (const TKept &kept : kept_) {
    if (kept.Device == device && kept.Number == number) {
      error = CannotWrite(pending.Path, "it has become " + kept.Role + " meanwhile");
      return false;
    }
  }
  if (!pending.Existed || pending.Device != device || pending.Number != number) {
    error = CannotWrite(pending.Path, "another file took its place meanwhile");
    return false;
  }
  return true;
}

bool TOutputFiles::Replace(TPending &pending, std::string &error) {
  // ReplaceFileW keeps the old file's security and attributes (these are
  // set on the new bytes beforehand too, as not every system's ReplaceFileW
  // carries them); a new file is moved into place.
  if (pending.Existed) {
    const DWORD old = GetFileAttributesW(pending.Target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(pending.Temporary.c_str(), old & kKeptAttributes);
    }
  }
  const bool moved = pending.Existed
                         ? ReplaceFileW(pending.Target.c_str(), pending.Temporary.c_str(), nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                         : MoveFileExW(pending.Temporary.c_str(), pending.Target.c_str(),
                                       MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) {
    error = CannotWrite(pending.Path, WindowsError(GetLastError()));
    return false;
  }
  return true;
}

TOutputFiles::~TOutputFiles() {
  for (TPending &pending : pending_) {
    Discard(pending);
  }
}

bool WriteWholeFile(const std::filesystem::path &path, std::string_view bytes, std::string &error) {
  TOutputFiles files;
  return files.Add(path, error) && files.Write(0, bytes, error) && files.Commit(error);
}

bool WritePrivateFile(const std::filesystem::path &path, std::string_view bytes,
                      std::string &error) {
  const HANDLE handle = CreateNew(path);
  DWORD code = GetLastError();
  if (handle == INVALID_HANDLE_VALUE || !WriteAndClose(handle, bytes, code)) {
    if (handle != INVALID_HANDLE_VALUE) {
      DeleteFileW(path.c_str());
    }
    error = CannotWrite(path, WindowsError(code));
    return false;
  }
  return true;
}

#else

const TOutputCalls kSystemOutputCalls = {SystemOpen, ::write, ::fsync, ::close, SystemRename};

TOutputFiles::TOutputFiles() : calls_(kSystemOutputCalls) {}
TOutputFiles::TOutputFiles(const TOutputCalls &calls) : calls_(calls) {}

void TOutputFiles::Keep(const std::string &role, const std::filesystem::path &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    kept_.push_back(
        {role, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
  }
}

bool TOutputFiles::Add(const std::filesystem::path &path, std::string &error) {
  TPending pending;
  pending.Path = path;
  const std::optional<std::filesystem::path> target = FollowLinks(path);
  if (!target) {
    error = CannotWrite(path, std::strerror(ELOOP));
    return false;
  }
  pending.Target = *target;
  pending.Name = target->filename().native();
  if (pending.Name.empty() || pending.Name == "." || pending.Name == "..") {
    error = CannotWrite(path, "not a regular file");
    return false;
  }
  pending.Folder = ::open(FolderOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pending.Folder < 0) {
    error = CannotWrite(path, std::strerror(errno));
    return false;
  }
  // What is there now: its permissions and owner are kept; anything but a
  // regular file is refused, never opened. A link here now was no link a
  // moment ago: something is changing the name.
  pending.Existed =
      ::fstatat(pending.Folder, pending.Name.c_str(), &pending.Old, AT_SYMLINK_NOFOLLOW) == 0;
  const char *refused = nullptr;
  if (pending.Existed && S_ISLNK(pending.Old.st_mode)) {
    refused = "another file took its place meanwhile";
  } else if (pending.Existed && !S_ISREG(pending.Old.st_mode)) {
    refused = "not a regular file";
  } else if (::faccessat(pending.Folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    refused = std::strerror(errno);
  }
  if (refused != nullptr) {
    error = CannotWrite(path, refused);
    ::close(pending.Folder);
    return false;
  }
  pending.Device = static_cast<std::uint64_t>(pending.Old.st_dev);
  pending.Number = static_cast<std::uint64_t>(pending.Old.st_ino);
  pending_.push_back(std::move(pending));
  return true;
}

bool TOutputFiles::Write(std::size_t index, std::string_view bytes, std::string &error) {
  TPending &pending = pending_.at(index);
  int fd = -1;
  {
    const THeldInterrupts held; // registered before an interrupt can end the run
    for (int i = 0; i < kTemporaryNameTries && fd < 0; ++i) {
      pending.TemporaryName = TemporaryName();
      fd = calls_.Open(pending.Folder, pending.TemporaryName.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
      if (fd < 0 && errno != EEXIST && errno != EINTR) {
        break;
      }
    }
    if (fd >= 0) {
      pending.Temporary = FolderOf(pending.Target) / pending.TemporaryName;
      RemoveOnSignal(TemporarySlot(index), pending.Temporary);
    }
  }
  if (fd < 0) {
    error = CannotWrite(pending.Path, std::strerror(errno));
    return false;
  }
  if (pending.Existed) {
    // Best effort: a file not ours keeps our owner, and its mode all the same
    // but for set-user-ID, set-group-ID and sticky, which new bytes do not
    // inherit.
    [[maybe_unused]] const int owned = ::fchown(fd, pending.Old.st_uid, pending.Old.st_gid);
    [[maybe_unused]] const int moded = ::fchmod(fd, pending.Old.st_mode & 0777);
  }
  bool ok = WriteAll(calls_, fd, bytes) && Sync(calls_, fd);
  int code = errno;
  if (calls_.Close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    Discard(pending);
    error = CannotWrite(pending.Path, std::strerror(code));
  }
  return ok;
}

void TOutputFiles::Discard(TPending &pending) const {
  if (!pending.Temporary.empty()) {
    ::unlinkat(pending.Folder, pending.TemporaryName.c_str(), 0);
    pending.Temporary.clear();
  }
  ForgetOnSignal(TemporarySlot(static_cast<std::size_t>(&pending - pending_.data())));
}

bool TOutputFiles::CheckUnchanged(std::size_t index, std::string &error) const {
  const TPending &pending = pending_[index];
  struct stat now {};
  if (::fstatat(pending.Folder, pending.Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return true; // nothing there: a new file harms nothing
  }
  const auto device = static_cast<std::uint64_t>(now.st_dev);
  const auto number = static_cast<std::uint64_t>(now.st_ino);
  for (const TKept &kept : kept_) {
    if (kept.Device == device && kept.Number == number) {
      error = CannotWrite(pending.Path, "it has become " + kept.Role + " meanwhile");
      return false;
    }
  }
  for (std::size_t other = 0; other < pending_.size(); ++other) {
    if (other != index && pending_[other].Existed && pending_[other].Device == device &&
        pending_[other].Number == number) {
      error = CannotWrite(pending.Path, "it has become another output meanwhile");
      return false;
    }
  }
  if (!S_ISREG(now.st_mode) || !pending.Existed || pending.Device != device ||
      pending.Number != number) {
    error = CannotWrite(pending.Path, "another file took its place meanwhile");
    return false;
  }
  return true;
}

bool TOutputFiles::Replace(TPending &pending, std::string &error) {
  // Within the folder held: the name checked, wherever the folder is now.
  if (calls_.Rename(pending.Folder, pending.TemporaryName.c_str(), pending.Name.c_str()) != 0) {
    error = CannotWrite(pending.Path, std::strerror(errno));
    return false;
  }
  return true;
}

TOutputFiles::~TOutputFiles() {
  for (TPending &pending : pending_) {
    Discard(pending);
    ::close(pending.Folder);
  }
}

bool WriteWholeFileWith(const TOutputCalls &calls, const std::filesystem::path &path,
                        std::string_view bytes, std::string &error) {
  TOutputFiles files(calls);
  return files.Add(path, error) && files.Write(0, bytes, error) && files.Commit(error);
}

bool WriteWholeFile(const std::filesystem::path &path, std::string_view bytes, std::string &error) {
  return WriteWholeFileWith(kSystemOutputCalls, path, bytes, error);
}

bool WritePrivateFile(const std::filesystem::path &path, std::string_view bytes,
                      std::string &error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = CannotWrite(path, std::strerror(errno));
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
    error = CannotWrite(path, std::strerror(code));
  }
  return ok;
}

#endif

// Every output is checked before any is renamed, and each again just before
// its own rename.
bool TOutputFiles::Commit(std::string &error) {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (!CheckUnchanged(i, error)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    TPending &pending = pending_[i];
    if (!CheckUnchanged(i, error) || !Replace(pending, error)) {
      return false;
    }
    pending.Temporary.clear();
    ForgetOnSignal(TemporarySlot(i));
  }
  return true;
}

} // namespace lumivex::host
