#include "uFileIdentity.h"

#include <system_error>

#include "uOutputFile.h"

#if defined(_WIN32)
#include <windows.h>

#include "uSettingsFile.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif
#endif

namespace lumivex::host {

namespace {

using TName = std::filesystem::path::string_type;

#if defined(_WIN32)

// A name as the file system compares it: Windows' file systems fold case.
TName Folded(const TName &name) {
  TName folded(name.size(), L'\0');
  const int size = static_cast<int>(name.size());
  if (size == 0 || LCMapStringEx(L"", LCMAP_UPPERCASE, name.data(), size, folded.data(), size,
                                 nullptr, nullptr, 0) != size) {
    return name;
  }
  return folded;
}

// The volume serial number and file index of the file or folder at path,
// through a handle that reads and writes nothing; false when it cannot be
// opened so.
bool FileNumber(const std::filesystem::path &path, TFileIdentity &id, bool &regular) {
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  regular = GetFileType(handle) == FILE_TYPE_DISK &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  id.Device = info.dwVolumeSerialNumber;
  id.Number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return ok;
}

#else

// Names on these file systems are compared without case: FAT, exFAT, NTFS
// (both drivers), SMB, HFS+.
constexpr unsigned long kFoldingFileSystems[] = {0x4d44,     0x2011BAB0, 0x5346544e, 0x7366746e,
                                                 0xFF534D42, 0xFE534D42, 0x482b};

} // namespace

bool SystemFoldsCase(const std::filesystem::path &folder) {
  struct statfs system {};
  if (::statfs(folder.c_str(), &system) == 0) {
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

namespace {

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

#endif

// A path whose folder cannot be found: known by its plain spelling only.
TFileIdentity Unresolved(const std::filesystem::path &path,
                         TFileIdentity::TKind kind = TFileIdentity::TKind::Unresolved) {
  TFileIdentity id;
  id.Kind = kind;
  id.Target = path;
  id.Name = FullPath(path).lexically_normal().native();
#if defined(_WIN32)
  id.Name = Folded(id.Name);
#endif
  return id;
}

} // namespace

#if defined(_WIN32)

std::filesystem::path FullPath(const std::filesystem::path &path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD size =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) {
      return path;
    }
    if (size < full.size()) {
      full.resize(size);
      return full;
    }
    full.resize(size); // too small: size is what it needs, with the end
  }
  return path;
}

bool SystemFoldsCase(const std::filesystem::path &) {
  return true;
}

TFileIdentity IdentifyFile(const std::filesystem::path &path, TFoldsCase foldsCase) {
  const std::filesystem::path file = FullPath(path);
  TFileIdentity id;
  id.Target = path;
  if (NamesADevice(file.c_str())) {
    id.Kind = TFileIdentity::TKind::Other; // never opened: known by its name
    id.Name = Folded(file.lexically_normal().native());
    return id;
  }
  bool regular = false;
  if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (!FileNumber(file, id, regular)) {
      return Unresolved(path);
    }
    id.Kind = regular ? TFileIdentity::TKind::Regular : TFileIdentity::TKind::Other;
    return id;
  }
  const DWORD missing = GetLastError();
  if (missing == ERROR_PATH_NOT_FOUND) {
    return Unresolved(path, TFileIdentity::TKind::NoFolder);
  }
  if (missing != ERROR_FILE_NOT_FOUND || !FileNumber(file.parent_path(), id, regular)) {
    return Unresolved(path);
  }
  id.Kind = TFileIdentity::TKind::Missing;
  id.Name = file.filename().native();
  if (foldsCase(file.parent_path())) {
    id.Name = Folded(id.Name);
  }
  return id;
}

#else

std::filesystem::path FullPath(const std::filesystem::path &path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute;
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

#endif

bool SameFile(const TFileIdentity &a, const TFileIdentity &b) {
  using TKind = TFileIdentity::TKind;
  const auto plain = [](TKind kind) {
    return kind == TKind::Unresolved || kind == TKind::NoFolder;
  };
  if (plain(a.Kind) || plain(b.Kind)) {
    return plain(a.Kind) && plain(b.Kind) && a.Name == b.Name;
  }
  if ((a.Kind == TKind::Missing) != (b.Kind == TKind::Missing)) {
    return false;
  }
  return a.Device == b.Device && a.Number == b.Number && a.Name == b.Name;
}

const char *FileKindName(const std::filesystem::path &path) {
#if defined(_WIN32)
  if (NamesADevice(FullPath(path).c_str())) {
    return "a device";
  }
#endif
  std::error_code ec;
  switch (std::filesystem::status(path, ec).type()) {
  case std::filesystem::file_type::directory:
    return "a directory";
  case std::filesystem::file_type::fifo:
    return "a FIFO";
  case std::filesystem::file_type::character:
    return "a character device";
  case std::filesystem::file_type::block:
    return "a block device";
  case std::filesystem::file_type::socket:
    return "a socket";
  default:
    return "a special file";
  }
}

} // namespace lumivex::host
