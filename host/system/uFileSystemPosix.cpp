// The file code of POSIX systems: which file a path names, whether an
// existing file can be replaced, and the steps of writing outputs (see
// uOutputFile.h) through a folder held open.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

#include "uFileIdentity.h"
#include "uOutputFile.h"
#include "uRetry.h"
#include "uSignalCleanup.h"
#include "uUtf8Text.h"

namespace lumivex::host {

namespace {

using TName = std::filesystem::path::string_type;

// Names tried for a temporary or an old file's second name before giving up.
constexpr int kNameTries = 64;

// Names on these file systems are compared without case: FAT, exFAT, NTFS
// (both drivers), SMB, HFS+.
constexpr unsigned long kFoldingFileSystems[] = {0x4d44,     0x2011BAB0, 0x5346544e, 0x7366746e,
                                                 0xFF534D42, 0xFE534D42, 0x482b};

// name in ASCII lower case, as a case-folding folder compares it (beyond
// ASCII, names are compared as they are).
TName Folded(TName name) {
  for (char &c : name) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

// A path whose folder cannot be found: known by its plain spelling only.
TFileIdentity Unresolved(const std::filesystem::path &path,
                         TFileIdentity::TKind kind = TFileIdentity::TKind::Unresolved) {
  return PlainFileIdentity(path, kind);
}

// The folder a file lies in, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path &file) {
  const std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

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

int SystemLink(int folder, const char *from, const char *to) {
  return ::linkat(folder, from, folder, to, 0);
}

} // namespace

// ---- Which file a path names

std::filesystem::path FullPath(const std::filesystem::path &path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute;
}

bool FileSystemFoldsCase(const std::filesystem::path &folder, TStatFs statFs) {
  struct statfs system {};
  if (statFs(folder.c_str(), &system) == 0) {
    const auto type = static_cast<unsigned long>(system.f_type) & 0xFFFFFFFFul;
    for (const unsigned long folding : kFoldingFileSystems) {
      if (type == folding) {
        return true;
      }
    }
  }
#if defined(FS_IOC_GETFLAGS) && defined(FS_CASEFOLD_FL)
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    int flags = 0;
    const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(fd);
    return folds;
  }
#endif
  return false;
}

bool SystemFoldsCase(const std::filesystem::path &folder) {
  return FileSystemFoldsCase(folder, ::statfs);
}

bool NamesADeviceOnly(const std::filesystem::path &) {
  return false; // a device is a file like others here
}

TFileIdentity IdentifyFile(const std::filesystem::path &path, TFoldsCase foldsCase) {
  const std::optional<std::filesystem::path> target = FollowLinks(FullPath(path));
  if (!target) {
    return Unresolved(path);
  }
  TFileIdentity id;
  id.Target = *target;
  struct stat info {};
  if (::lstat(target->c_str(), &info) == 0) {
    id.Kind = S_ISREG(info.st_mode) ? TFileIdentity::TKind::Regular : TFileIdentity::TKind::Other;
  } else if (errno == ENOENT && ::stat(target->parent_path().c_str(), &info) == 0) {
    // Not there yet: the file it would be is this name in this folder.
    id.Kind = TFileIdentity::TKind::Missing;
    id.Name = target->filename().native();
    if (foldsCase(target->parent_path())) {
      id.Name = Folded(id.Name);
    }
  } else if (errno == ENOENT || errno == ENOTDIR) {
    return Unresolved(*target, TFileIdentity::TKind::NoFolder);
  } else {
    return Unresolved(*target);
  }
  id.Device = static_cast<std::uint64_t>(info.st_dev);
  id.Number = static_cast<std::uint64_t>(info.st_ino);
  return id;
}

std::optional<std::string> WhyNotReplaceable(const std::filesystem::path &file) {
  // A rename within a read-only file system, or over a file marked
  // immutable or append-only, is refused whatever the permissions say.
  struct statvfs system {};
  if (::statvfs(FolderOf(file).c_str(), &system) == 0 && (system.f_flag & ST_RDONLY) != 0) {
    return "its file system is read-only";
  }
#if defined(STATX_ATTR_IMMUTABLE) && defined(STATX_ATTR_APPEND)
  struct statx attributes {};
  constexpr auto kMarked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &attributes) == 0 &&
      (attributes.stx_attributes_mask & attributes.stx_attributes & kMarked) != 0) {
    return "it is marked immutable or append-only";
  }
#endif
  // Read-only for this user: replaced by a rename, which the file's own
  // permissions would not stop, but a shell's redirection or cp would refuse.
  if (::access(file.c_str(), W_OK) != 0) {
    switch (errno) {
    case EACCES:
      return "it is write-protected";
    case EPERM:
      return "it is marked immutable";
    case EROFS:
      return "its file system is read-only";
    default:
      break;
    }
  }
  return std::nullopt;
}

// ---- Writing outputs

const TOutputCalls kSystemOutputCalls = {SystemOpen, ::write,      ::fsync,
                                         ::close,    SystemRename, SystemLink};

TOutputFiles::TOutputFiles() : calls_(kSystemOutputCalls) {}
TOutputFiles::TOutputFiles(const TOutputCalls &calls) : calls_(calls) {}

void TOutputFiles::Keep(const std::string &role, const std::filesystem::path &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    kept_.push_back(
        {role, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
  }
}

TResult TOutputFiles::Add(const std::filesystem::path &path) {
  TPending pending;
  pending.Path = path;
  const std::optional<std::filesystem::path> target = FollowLinks(path);
  if (!target) {
    return TResult::Fail(CannotWrite(path, std::strerror(ELOOP)));
  }
  pending.Target = *target;
  pending.Folder = FolderOf(*target);
  pending.Name = target->filename().native();
  if (pending.Name.empty() || pending.Name == "." || pending.Name == "..") {
    return TResult::Fail(CannotWrite(path, "not a regular file"));
  }
  pending.FolderHandle = ::open(pending.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pending.FolderHandle < 0) {
    return TResult::Fail(CannotWrite(path, std::strerror(errno)));
  }
  // What is there now: its permissions and owner are kept; anything but a
  // regular file is refused, never opened. A link here now was no link a
  // moment ago: something is changing the name.
  struct stat old {};
  pending.Existed =
      ::fstatat(pending.FolderHandle, pending.Name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  const char *refused = nullptr;
  if (pending.Existed && S_ISLNK(old.st_mode)) {
    refused = "another file took its place meanwhile";
  } else if (pending.Existed && !S_ISREG(old.st_mode)) {
    refused = "not a regular file";
  } else if (::faccessat(pending.FolderHandle, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    refused = std::strerror(errno);
  }
  if (refused != nullptr) {
    ::close(pending.FolderHandle);
    return TResult::Fail(CannotWrite(path, refused));
  }
  pending.Device = static_cast<std::uint64_t>(old.st_dev);
  pending.Number = static_cast<std::uint64_t>(old.st_ino);
  pending.Mode = static_cast<std::uint32_t>(old.st_mode);
  pending.Owner = static_cast<std::uint32_t>(old.st_uid);
  pending.Group = static_cast<std::uint32_t>(old.st_gid);
  pending_.push_back(std::move(pending));
  return {};
}

TResult TOutputFiles::Write(std::size_t index, std::string_view bytes) {
  TPending &pending = pending_.at(index);
  int fd = -1;
  {
    const THeldInterrupts held; // registered before an interrupt can end the run
    for (int i = 0; i < kNameTries && fd < 0; ++i) {
      pending.Temporary = FreshName(".tmp");
      fd = calls_.Open(pending.FolderHandle, pending.Temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
      if (fd < 0 && errno != EEXIST && errno != EINTR) {
        break;
      }
    }
    if (fd >= 0) {
      RemoveOnSignal(TemporarySlot(index), InFolder(pending, pending.Temporary));
    }
  }
  if (fd < 0) {
    const int code = errno;
    pending.Temporary.clear();
    return TResult::Fail(CannotWrite(pending.Path, std::strerror(code)));
  }
  if (pending.Existed) {
    // Best effort: a file not ours keeps our owner, and its mode all the same
    // but for set-user-ID, set-group-ID and sticky, which new bytes do not
    // inherit.
    [[maybe_unused]] const int owned = ::fchown(fd, pending.Owner, pending.Group);
    [[maybe_unused]] const int moded = ::fchmod(fd, pending.Mode & 0777);
  }
  bool ok = WriteAll(calls_, fd, bytes) && Sync(calls_, fd);
  int code = errno;
  if (calls_.Close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    Discard(pending);
    return TResult::Fail(CannotWrite(pending.Path, std::strerror(code)));
  }
  return {};
}

void TOutputFiles::Discard(TPending &pending) const {
  if (!pending.Temporary.empty()) {
    ::unlinkat(pending.FolderHandle, pending.Temporary.c_str(), 0);
    pending.Temporary.clear();
  }
  ForgetOnSignal(TemporarySlot(static_cast<std::size_t>(&pending - pending_.data())));
}

TResult TOutputFiles::CheckUnchanged(std::size_t index) const {
  const TPending &pending = pending_[index];
  struct stat now {};
  if (::fstatat(pending.FolderHandle, pending.Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return {}; // nothing there: a new file harms nothing
  }
  const auto device = static_cast<std::uint64_t>(now.st_dev);
  const auto number = static_cast<std::uint64_t>(now.st_ino);
  for (const TKept &kept : kept_) {
    if (kept.Device == device && kept.Number == number) {
      return TResult::Fail(CannotWrite(pending.Path, "it has become " + kept.Role + " meanwhile"));
    }
  }
  for (std::size_t other = 0; other < pending_.size(); ++other) {
    if (other != index && pending_[other].Existed && pending_[other].Device == device &&
        pending_[other].Number == number) {
      return TResult::Fail(CannotWrite(pending.Path, "it has become another output meanwhile"));
    }
  }
  if (!S_ISREG(now.st_mode) || !pending.Existed || pending.Device != device ||
      pending.Number != number) {
    return TResult::Fail(CannotWrite(pending.Path, "another file took its place meanwhile"));
  }
  return {};
}

TResult TOutputFiles::PutAside(TPending &pending) {
  if (!pending.Existed) {
    return {};
  }
  // A second name for the old file: the rename then replaces the name only,
  // and the old bytes stay until every rename is done. Where the file system
  // makes no second link (FAT), the old file is renamed to it just before its
  // replacement instead.
  for (int i = 0; i < kNameTries; ++i) {
    pending.Aside = FreshName(".old");
    pending.AsideByRename = false;
    if (calls_.Link(pending.FolderHandle, pending.Name.c_str(), pending.Aside.c_str()) == 0) {
      return {};
    }
    struct stat taken {};
    if (errno != EEXIST &&
        ::fstatat(pending.FolderHandle, pending.Aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0) {
      pending.AsideByRename = true;
      return {};
    }
  }
  pending.Aside.clear();
  return TResult::Fail(CannotWrite(pending.Path, "no free name to keep the old file aside"));
}

TResult TOutputFiles::Replace(TPending &pending) {
  // Within the folder held: the name checked, wherever the folder is now.
  if (pending.AsideByRename &&
      calls_.Rename(pending.FolderHandle, pending.Name.c_str(), pending.Aside.c_str()) != 0) {
    const int code = errno;
    pending.Aside.clear();
    return TResult::Fail(CannotWrite(pending.Path, std::strerror(code)));
  }
  if (calls_.Rename(pending.FolderHandle, pending.Temporary.c_str(), pending.Name.c_str()) != 0) {
    const int code = errno;
    std::string why = std::strerror(code);
    if (pending.AsideByRename) {
      if (calls_.Rename(pending.FolderHandle, pending.Aside.c_str(), pending.Name.c_str()) != 0) {
        why += "; its old bytes are in " + PathToUtf8(InFolder(pending, pending.Aside));
      }
      pending.Aside.clear(); // back in place, or kept where the message says
    }
    return TResult::Fail(CannotWrite(pending.Path, why));
  }
  return {};
}

bool TOutputFiles::PutBack(TPending &pending) {
  if (!pending.Existed) {
    return ::unlinkat(pending.FolderHandle, pending.Name.c_str(), 0) == 0;
  }
  if (::renameat(pending.FolderHandle, pending.Aside.c_str(), pending.FolderHandle,
                 pending.Name.c_str()) != 0) {
    return false;
  }
  pending.Aside.clear(); // it is the file's own name again
  return true;
}

void TOutputFiles::DropAside(TPending &pending) {
  if (!pending.Aside.empty()) {
    ::unlinkat(pending.FolderHandle, pending.Aside.c_str(), 0);
    pending.Aside.clear();
  }
}

TOutputFiles::~TOutputFiles() {
  for (TPending &pending : pending_) {
    Discard(pending);
    ::close(pending.FolderHandle);
  }
}

TResult WritePrivateFile(const std::filesystem::path &path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return TResult::Fail(CannotWrite(path, std::strerror(errno)));
  }
  bool ok = WriteAll(kSystemOutputCalls, fd, bytes);
  int code = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(path.c_str());
    return TResult::Fail(CannotWrite(path, std::strerror(code)));
  }
  return {};
}

} // namespace lumivex::host
