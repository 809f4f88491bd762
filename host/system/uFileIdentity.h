// uFileIdentity: which file a path names, however it is spelled - the same
// file for a hard link, a symbolic link (dangling ones too), "..", or a name
// that differs only in case where the file system folds case - learnt
// without opening the file; and whether an existing file can be replaced.
// Each system's answers are in uFileSystemPosix.cpp and
// uFileSystemWindows.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#if !defined(_WIN32)
struct statfs;
#endif

namespace lumivex::host {

struct TFileIdentity {
  enum class TKind {
    Regular,    // an existing regular file: Device and Number name it
    Other,      // an existing directory, FIFO, device, socket, ...: Device and Number name it
    Missing,    // nothing there yet: the folder's Device and Number, and Name in it
    NoFolder,   // its folder does not exist: Name is the whole path, made plain
    Unresolved, // it cannot be told which file it is (links that loop, a folder that cannot be
                // read, a path the system cannot make whole): Name is the whole path, made plain
  };
  TKind Kind = TKind::Unresolved;
  std::uint64_t Device = 0;                // device (Windows: volume serial number)
  std::uint64_t Number = 0;                // inode (Windows: file index)
  std::filesystem::path::string_type Name; // case folded where the file system folds case
  std::filesystem::path Target;            // the path with every symbolic link followed
};

// A path that cannot be told which file it is (kind Unresolved or
// NoFolder): known by its plain spelling only, made whole and plain, and
// folded by fold (null: kept as it is) where the file system folds case.
TFileIdentity PlainFileIdentity(const std::filesystem::path &path, TFileIdentity::TKind kind,
                                std::filesystem::path::string_type (*fold)(
                                    const std::filesystem::path::string_type &) = nullptr);

// path made whole: absolute, as the system resolves it (on Windows
// GetFullPathNameW, which keeps a "\\?\" spelling whole); path itself when it
// cannot be.
std::filesystem::path FullPath(const std::filesystem::path &path);

// Tells whether names in folder are compared without case.
using TFoldsCase = bool (*)(const std::filesystem::path &folder);

// The system's answer: on Windows always; elsewhere by the file system's
// type (FAT, exFAT, NTFS, SMB, HFS+) or a folder's case-folding flag.
bool SystemFoldsCase(const std::filesystem::path &folder);

#if !defined(_WIN32)
// How the file system's type is learnt, so that tests can name one.
using TStatFs = int (*)(const char *path, struct statfs *system);

// SystemFoldsCase, the type learnt through statFs.
bool FileSystemFoldsCase(const std::filesystem::path &folder, TStatFs statFs);
#endif

// Symbolic links followed at most before a path counts as a loop.
inline constexpr int kLinkHopsMax = 40;

// The file a write to path reaches: every symbolic link followed, a dangling
// one to the file it would create; nothing when the links loop.
std::optional<std::filesystem::path> FollowLinks(const std::filesystem::path &path);

// True when path names a device by its name alone, wherever it lies (on
// Windows CON, NUL, COM1, ...; nowhere else).
bool NamesADeviceOnly(const std::filesystem::path &path);

// Why the existing regular file at path cannot be replaced, learnt without
// writing anything ("it is write-protected", "it is marked immutable or
// append-only", "its file system is read-only"); nothing when it can be.
std::optional<std::string> WhyNotReplaceable(const std::filesystem::path &path);

// What path names, links followed. Nothing is opened but, on Windows, a
// handle that reads no data (device names are never opened). foldsCase
// says where names are compared without case.
TFileIdentity IdentifyFile(const std::filesystem::path &path,
                           TFoldsCase foldsCase = SystemFoldsCase);

// True when a and b are certainly one file, or would be once written.
bool SameFile(const TFileIdentity &a, const TFileIdentity &b);

// "a FIFO", "a directory", ...: what an existing file that is not a regular
// file is, for a message.
const char *FileKindName(const std::filesystem::path &path);

} // namespace lumivex::host
