// uOutputFile: the files lumivex-host writes, written whole or not at all,
// and all of a run's outputs or none: each file's bytes go to a new
// temporary file in its folder, and only once every temporary is written
// are they renamed over the files named. A failure before the renames
// leaves every file as it was and no temporary behind; the files written
// are never opened, so a FIFO or a device put in their place cannot block
// or take the bytes.
//
// The renames themselves are all or none too: interrupts wait until the
// last is done, and each old file is kept aside in its folder (a hidden
// name) until every rename has succeeded, so that a rename refused puts
// back the ones made before it.
//
// Each output's folder is held from the moment the output is added: the
// temporary is made and renamed within it, so that a link or a rename made
// meanwhile cannot send the bytes elsewhere, and just before the rename the
// name is checked again: it must not have become one of the files kept (the
// settings, the plug-in) or another output.
//
// What each system does is in host/system (uOutputFilePosix.cpp,
// uOutputFileWindows.cpp); the order of the steps is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uResult.h"

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace lumivex::host {

#if !defined(_WIN32)

// unlinkat.
int SystemUnlink(int folder, const char *name, int flags);

// The system calls a file is written with, so that tests can make them fail.
struct TOutputCalls {
  int (*Open)(int folder, const char *name, int flags, mode_t mode);
  ssize_t (*Write)(int fd, const void *data, std::size_t size);
  int (*Fsync)(int fd);
  int (*Close)(int fd);
  int (*Rename)(int folder, const char *from, const char *to);
  int (*Link)(int folder, const char *from, const char *to);
  int (*Unlink)(int folder, const char *name, int flags) = SystemUnlink;
};

// The real ones.
extern const TOutputCalls kSystemOutputCalls;

#endif

// The outputs of one run. Existing files keep their permissions and owner
// where the system allows (on Windows their attributes and security, through
// ReplaceFileW); a new file gets the usual ones (0666 less the umask).
class TOutputFiles {
public:
  TOutputFiles();
#if !defined(_WIN32)
  explicit TOutputFiles(const TOutputCalls &calls);
#endif
  ~TOutputFiles(); // removes every temporary not yet renamed
  TOutputFiles(const TOutputFiles &) = delete;
  TOutputFiles &operator=(const TOutputFiles &) = delete;

  // A file that must never be replaced (a file read): role names it in a
  // message ("the settings file").
  void Keep(const std::string &role, const std::filesystem::path &path);

  // Adds the output path: follows its links, opens its folder and checks
  // that a file can be made in it. Its index is the number of outputs added
  // before it.
  TResult Add(const std::filesystem::path &path);

  // Writes bytes whole to a temporary beside output index (no temporary is
  // left when it cannot).
  TResult Write(std::size_t index, std::string_view bytes);

  // Checks every output again, then renames each temporary over its file,
  // interrupts held meanwhile. When an output changed meanwhile nothing is
  // renamed; when a rename is refused, those made before it are undone, and
  // the failure says which files were kept as they were.
  TResult Commit();

  // What a run should tell beside its result, one sentence each: the hidden
  // files of an earlier run that was cut short, found in an output's folder
  // and cleaned up (Add), and any file of this run that could not be removed
  // (Commit).
  // Those not taken yet; taken, they are told once.
  std::vector<std::string> TakeNotes() {
    return std::exchange(notes_, {});
  }

private:
  struct TKept {
    std::string Role;
    std::uint64_t Device = 0, Number = 0;
  };
  // An output on its way: where it goes, and its temporary once made.
  struct TPending {
    std::filesystem::path Path;                   // as named
    std::filesystem::path Target;                 // its links followed
    std::filesystem::path Folder;                 // Target's folder
    std::filesystem::path::string_type Name;      // Target's name in it
    std::filesystem::path::string_type Temporary; // a name in Folder; empty until made
    std::filesystem::path::string_type Aside;     // the old file's name while the renames run
    std::filesystem::path::string_type Stem;      // the hidden names' start (POSIX)
    bool Journal = false;       // Stem's journal there, to remove once the output is done (POSIX)
    std::string TemporaryMark;  // the temporary written: number, size, time (POSIX)
    bool AsideByRename = false; // no second link made: Replace renames the old file to Aside
    bool Existed = false;       // a file was at Target when it was added
    std::uint64_t Device = 0, Number = 0;         // that file
    std::uint32_t Mode = 0, Owner = 0, Group = 0; // its permissions and owner (POSIX)
    int FolderHandle = -1;                        // Folder held open (POSIX)
  };

  // A fresh hidden name ending in ending (".tmp"), short enough for any
  // folder that holds the target.
  static std::string FreshName(const char *ending);

  // The steps each system takes.
  TResult CheckUnchanged(std::size_t index) const;
  // Keeps pending's old file aside under a second name (nothing for a new file).
  TResult PutAside(TPending &pending);
  // Puts pending's temporary in place of its output.
  TResult Replace(TPending &pending);
  // Undoes Replace: the old file back in place, or the new one removed.
  bool PutBack(TPending &pending);
  // Removes the old file kept aside.
  void DropAside(TPending &pending);
  void Discard(TPending &pending) const;
#if !defined(_WIN32)
  // What an earlier run's commit or undo needs, written before its renames
  // begin (see uFileSystemPosix.cpp), and removed once the output is done.
  TResult WriteJournal(TPending &pending);
  void DropJournal(TPending &pending);
  // Takes the folder's lock; when no live run holds it, finishes the undo of
  // any earlier run cut short in it, and notes what was done.
  void LockAndRecover(const TPending &pending);
#endif
  std::filesystem::path InFolder(const TPending &pending,
                                 const std::filesystem::path::string_type &name) const;

#if !defined(_WIN32)
  const TOutputCalls &calls_;
#endif
  std::vector<TKept> kept_;
  std::vector<TPending> pending_;
  std::vector<std::string> notes_;
};

// Writes bytes to a file that must not exist yet, readable by its owner
// alone; nothing is left behind when it was not written whole.
TResult WritePrivateFile(const std::filesystem::path &path, std::string_view bytes);

// "cannot write PATH: WHY", the way a failed output is told.
std::string CannotWrite(const std::filesystem::path &path, const std::string &why);

} // namespace lumivex::host
