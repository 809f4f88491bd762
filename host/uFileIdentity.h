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
    Unresolved, // not even its folder can be found: Name is the whole path, made plain
  };
  TKind Kind = TKind::Unresolved;
  std::uint64_t Device = 0;                // device (Windows: volume serial number)
  std::uint64_t Number = 0;                // inode (Windows: file index)
  std::filesystem::path::string_type Name; // case folded where the file system folds case
  std::filesystem::path Target;            // the path with every symbolic link followed
};

// What path names, links followed. Nothing is opened but, on Windows, a
// handle that reads no data (device names are never opened).
TFileIdentity IdentifyFile(const std::filesystem::path &path);

// True when a and b are certainly one file, or would be once written.
bool SameFile(const TFileIdentity &a, const TFileIdentity &b);

// "a FIFO", "a directory", ...: what an existing file that is not a regular
// file is, for a message.
const char *FileKindName(const std::filesystem::path &path);

} // namespace lumivex::host
