// The file code of POSIX systems: which file a path names, whether an
// existing file can be replaced, and the steps of writing outputs (see
// uOutputFile.h) through a folder held open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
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

// Names tried for a temporary before giving up.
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

// ---- The hidden files of a run
//
// Every hidden file a run makes beside an output starts with a stem of its
// own, ".lumivex-" 16 hex digits "-" a number: STEM.tmp is the temporary,
// STEM.old the old file kept aside while the renames run, and STEM.run the
// output's journal, written before the first old file is put aside and
// removed once the output is done: "E" or "N" (an old file existed or not),
// the temporary's mark (its file number, size and time), and the output's
// name in hex. Each run holds
// a shared lock (flock) on every output's folder from the moment the output
// is added; a run that gets the folder's lock exclusively knows that no run
// using the folder is alive, and undoes what a run killed there left:
//   - STEM.tmp: removed (its output was never renamed into place);
//   - STEM.run with STEM.old: the old file put back where the output's name
//     is gone or holds the temporary's file (by its mark), else (the name never replaced,
//     or replaced again since) STEM.old removed;
//   - STEM.run of a new output: its name removed if it holds the temporary's
//     file;
//   - STEM.old without STEM.run: a run that had committed - removed.
// So a run killed between two renames is undone as a whole: all or none.
// Only names of this form are touched, another program's files never; and
// only this user's runs are undone (the journal is theirs, and no one else
// may write it), so that no one can plant a journal that renames or removes
// a file.
constexpr std::string_view kJournalHeader = "lumivex-host output\n";

// A new stem: random, so that no two runs, and no two outputs, share one.
std::string NewStem() {
  static std::uint64_t run = 0;
  static std::uint64_t counter = 0;
  if (run == 0) {
    try {
      std::random_device device;
      run = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (const std::exception &) {
      run = static_cast<std::uint64_t>(::getpid()) << 20;
    }
    run ^= static_cast<std::uint64_t>(::time(nullptr)); // two runs' stems differ in time too
  }
  char stem[48];
  std::snprintf(stem, sizeof stem, ".lumivex-%016llx-%llu", static_cast<unsigned long long>(run),
                static_cast<unsigned long long>(++counter));
  return stem;
}

// The stem of a hidden file of ours and its ending (".tmp", ".old", ".run"),
// or nothing for any other name.
std::optional<std::pair<std::string, std::string>> OurHiddenFile(std::string_view name) {
  constexpr std::string_view kStart = ".lumivex-";
  if (name.size() < kStart.size() + 16 + 2 + 4 || name.substr(0, kStart.size()) != kStart) {
    return std::nullopt;
  }
  const std::string_view ending = name.substr(name.size() - 4);
  if (ending != ".tmp" && ending != ".old" && ending != ".run") {
    return std::nullopt;
  }
  const std::string_view hex = name.substr(kStart.size(), 16);
  const std::string_view number =
      name.substr(kStart.size() + 17, name.size() - 4 - kStart.size() - 17);
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (name[kStart.size() + 16] != '-' || number.empty() || number.size() > 20 ||
      !std::all_of(hex.begin(), hex.end(), isHex) ||
      !std::all_of(number.begin(), number.end(), isDigit)) {
    return std::nullopt;
  }
  return std::pair{std::string(name.substr(0, name.size() - 4)), std::string(ending)};
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  if (hex.size() % 2 != 0) {
    return std::nullopt;
  }
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// A journal as read back.
struct TJournal {
  bool Existed = false;
  std::string Temporary; // the temporary's mark (FileMark)
  std::string Name;      // the output's name in the folder
};

// Reads the journal name in folder; nothing when it is not one whole.
// Only a journal of this user's that no one else may write counts: what it
// names is renamed or removed.
std::optional<TJournal> ReadJournal(int folder, const char *name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  char buffer[1024];
  std::string text;
  for (ssize_t got = 0;
       text.size() < 1024 &&
       (got = RetryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); })) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (text.substr(0, kJournalHeader.size()) != kJournalHeader || text.back() != '\n') {
    return std::nullopt;
  }
  const std::string line =
      text.substr(kJournalHeader.size(), text.size() - kJournalHeader.size() - 1);
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos ||
      (line.substr(0, first) != "E" && line.substr(0, first) != "N")) {
    return std::nullopt;
  }
  TJournal journal;
  journal.Existed = line[0] == 'E';
  journal.Temporary = line.substr(first + 1, second - first - 1);
  const std::optional<std::string> decoded = FromHex(line.substr(second + 1));
  if (!decoded || decoded->empty() || decoded->find('/') != std::string::npos ||
      decoded->find('\0') != std::string::npos) {
    return std::nullopt;
  }
  journal.Name = *decoded;
  return journal;
}

// What tells a file from another that took its number after it was removed:
// its number, size and modification time (a rename keeps all three).
std::string FileMark(const struct stat &info) {
  return std::to_string(info.st_ino) + "-" + std::to_string(info.st_size) + "-" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// The mark of the file at name in folder, or nothing when nothing is there.
std::optional<std::string> FileMarkAt(int folder, const std::string &name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return FileMark(info);
}

// Undoes what the runs killed in folder left (the folder's lock held
// exclusively: none of them is alive), and says what was done; "" when
// nothing was there.
std::string RecoverFolder(const TOutputCalls &calls, int folder,
                          const std::filesystem::path &where) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) {
      ::close(listed);
    }
    return {};
  }
  // stem -> its endings, in the order made (the numbers' order: the longer
  // number is the later)
  const auto made = [](const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  };
  std::map<std::string, std::set<std::string>, decltype(made)> stems(made);
  while (const dirent *entry = ::readdir(dir)) {
    if (const auto ours = OurHiddenFile(entry->d_name)) {
      stems[ours->first].insert(ours->second);
    }
  }
  ::closedir(dir);
  if (stems.empty()) {
    return {};
  }
  std::vector<std::string> done;
  std::vector<std::string> left;
  std::size_t removed = 0;
  const auto remove = [&](const std::string &name, int flags = 0) {
    if (calls.Unlink(folder, name.c_str(), flags) == 0 || errno == ENOENT) {
      ++removed;
      return true;
    }
    left.push_back(PathToUtf8(where / name) + " (" + std::strerror(errno) + ")");
    return false;
  };
  // This user's file; a journal also no one else may write.
  const auto ownedByUs = [folder](const std::string &name, bool journal) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           info.st_uid == ::geteuid() &&
           (!journal || (S_ISREG(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0));
  };
  for (const auto &[stem, endings] : stems) {
    const std::string temporary = stem + ".tmp";
    const std::string old = stem + ".old";
    const std::string journalName = stem + ".run";
    // Another user's run is theirs to undo, and a journal others may have
    // written is no one's: their files are left as they are.
    if (endings.count(".run") != 0 ? !ownedByUs(journalName, true)
                                   : endings.count(".tmp") != 0 && !ownedByUs(temporary, false)) {
      continue;
    }
    const std::optional<TJournal> journal =
        endings.count(".run") != 0 ? ReadJournal(folder, journalName.c_str()) : std::nullopt;
    if (endings.count(".tmp") != 0) {
      remove(temporary);
    }
    if (journal) {
      const std::string shown = PathToUtf8(where / journal->Name);
      const std::optional<std::string> now = FileMarkAt(folder, journal->Name);
      const bool holdsNew = now && *now == journal->Temporary;
      if (journal->Existed && endings.count(".old") != 0) {
        if (!now || holdsNew) {
          if (calls.Rename(folder, old.c_str(), journal->Name.c_str()) == 0) {
            done.push_back(shown + " put back as it was");
          } else {
            left.push_back(PathToUtf8(where / old) + " (the old bytes of " + shown + ": " +
                           std::strerror(errno) + ")");
            continue; // its journal stays: the next run tries again
          }
        } else {
          if (now != FileMarkAt(folder, old)) {
            done.push_back(shown + " changed since, left as it is");
          }
          remove(old);
        }
      } else if (!journal->Existed && holdsNew) {
        if (remove(journal->Name)) {
          --removed; // counted as an output removed, not a hidden file
          done.push_back(shown + " removed (the run had made it)");
        }
      }
    } else if (endings.count(".old") != 0 && endings.count(".run") == 0) {
      remove(old); // the run had committed: only old bytes
    } else if (endings.count(".old") != 0) {
      left.push_back(PathToUtf8(where / old) + " (its journal cannot be read)");
      continue;
    }
    if (endings.count(".run") != 0) {
      remove(journalName);
    }
  }
  std::string note = "an earlier run was cut short in " + PathToUtf8(where) + "; its undo is done:";
  for (const std::string &what : done) {
    note.append(" ").append(what).append(";");
  }
  note.append(" ").append(std::to_string(removed));
  note.append(removed == 1 ? " hidden file removed" : " hidden files removed");
  for (std::size_t i = 0; i < left.size(); ++i) {
    note.append(i == 0 ? "; cannot remove " : ", ").append(left[i]);
  }
  return note;
}

} // namespace

int SystemUnlink(int folder, const char *name, int flags) {
  return ::unlinkat(folder, name, flags);
}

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

const TOutputCalls kSystemOutputCalls = {SystemOpen,   ::write,    ::fsync,     ::close,
                                         SystemRename, SystemLink, SystemUnlink};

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
  LockAndRecover(pending);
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
      pending.Stem = NewStem();
      pending.Temporary = pending.Stem + ".tmp";
      fd = calls_.Open(pending.FolderHandle, pending.Temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
      if (fd < 0 && errno != EEXIST && errno != EINTR) {
        break;
      }
    }
    if (fd >= 0) {
      RemoveOnSignal(TemporarySlot(index), pending.FolderHandle, pending.Temporary.c_str());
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
  struct stat written {};
  pending.TemporaryMark = ::fstat(fd, &written) == 0 ? FileMark(written) : "";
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
    calls_.Unlink(pending.FolderHandle, pending.Temporary.c_str(), 0);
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
  pending.Aside = pending.Stem + ".old";
  pending.AsideByRename = false;
  // In a sticky folder (/tmp) only the file's owner, the folder's owner and
  // the privileged may remove a name of the file: a second name for another
  // user's file may be one this run cannot remove afterwards. The old file is
  // renamed aside instead, which the system refuses in the same case - and
  // then nothing is left behind.
  struct stat folder {};
  if (::fstat(pending.FolderHandle, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
      pending.Owner != ::geteuid() && folder.st_uid != ::geteuid()) {
    pending.AsideByRename = true;
    return {};
  }
  // A second name for the old file: the rename then replaces the name only,
  // and the old bytes stay until every rename is done. Where the file system
  // makes no second link (FAT), the old file is renamed to it just before its
  // replacement instead.
  if (calls_.Link(pending.FolderHandle, pending.Name.c_str(), pending.Aside.c_str()) == 0) {
    return {};
  }
  struct stat taken {};
  if (errno != EEXIST &&
      ::fstatat(pending.FolderHandle, pending.Aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0) {
    pending.AsideByRename = true;
    return {};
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
        pending.Journal = false; // kept: a later run in the folder puts them back
      }
      pending.Aside.clear(); // back in place, or kept where the message says
    }
    return TResult::Fail(CannotWrite(pending.Path, why));
  }
  return {};
}

bool TOutputFiles::PutBack(TPending &pending) {
  if (!pending.Existed) {
    return calls_.Unlink(pending.FolderHandle, pending.Name.c_str(), 0) == 0;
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
    if (calls_.Unlink(pending.FolderHandle, pending.Aside.c_str(), 0) != 0 && errno != ENOENT) {
      notes_.push_back("cannot remove " + PathToUtf8(InFolder(pending, pending.Aside)) +
                       ", the old bytes of " + PathToUtf8(pending.Path) + ": " +
                       std::strerror(errno));
    }
    pending.Aside.clear();
  }
}

TResult TOutputFiles::WriteJournal(TPending &pending) {
  const std::string name = pending.Stem + ".run";
  const std::string text = std::string(kJournalHeader) + (pending.Existed ? "E " : "N ") +
                           pending.TemporaryMark + " " + Hex(pending.Name) + "\n";
  const int fd = RetryInterrupted([&] {
    return calls_.Open(pending.FolderHandle, name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  });
  if (fd < 0) {
    return TResult::Fail(CannotWrite(pending.Path, std::strerror(errno)));
  }
  pending.Journal = true;
  bool ok = WriteAll(calls_, fd, text);
  int code = errno;
  if (calls_.Close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    DropJournal(pending);
    return TResult::Fail(CannotWrite(pending.Path, std::strerror(code)));
  }
  return {};
}

void TOutputFiles::DropJournal(TPending &pending) {
  if (pending.Journal) {
    const std::string name = pending.Stem + ".run";
    if (calls_.Unlink(pending.FolderHandle, name.c_str(), 0) != 0 && errno != ENOENT) {
      notes_.push_back("cannot remove " + PathToUtf8(InFolder(pending, name)) + ": " +
                       std::strerror(errno));
    }
    pending.Journal = false;
  }
}

void TOutputFiles::LockAndRecover(const TPending &pending) {
  // Exclusively at once, or shared (waiting while another run recovers):
  // while this run lives, no other undoes anything in the folder.
  if (::flock(pending.FolderHandle, LOCK_EX | LOCK_NB) == 0) {
    if (std::string note = RecoverFolder(calls_, pending.FolderHandle, pending.Folder);
        !note.empty()) {
      notes_.push_back(std::move(note));
    }
    ::flock(pending.FolderHandle, LOCK_SH);
  } else if (errno == EWOULDBLOCK) {
    RetryInterrupted([&] { return ::flock(pending.FolderHandle, LOCK_SH); });
  }
  // Other failures: a file system without locks; nothing is undone there.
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
