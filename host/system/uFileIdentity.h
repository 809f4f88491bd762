// uFileIdentity: which file a path names, however it is spelled - the same
// file for a hard link, a symbolic link (dangling ones too), "..", or a name
// that differs only in case where the file system folds case - learnt
// without opening the file.
#pragma once

#include <cstdint>
#include <filesystem>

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

// path made whole: absolute, as the system resolves it (on Windows
// GetFullPathNameW, which keeps a "\\?\" spelling whole); path itself when it
// cannot be.
std::filesystem::path FullPath(const std::filesystem::path &path);

// Tells whether names in folder are compared without case.
using TFoldsCase = bool (*)(const std::filesystem::path &folder);

// The system's answer: on Windows always; elsewhere by the file system's
// type (FAT, exFAT, NTFS, SMB, HFS+) or a folder's case-folding flag.
bool SystemFoldsCase(const std::filesystem::path &folder);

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
