// uOutputFile: the files lumivex-host writes, written whole or not at all,
// and all of a run's outputs or none: each file's bytes go to a new
// temporary file in its folder, and only once every temporary is written
// are they renamed over the files named. A failure before the renames
// leaves every file as it was and no temporary behind; the files written
// are never opened, so a FIFO or a device put in their place cannot block
// or take the bytes.
//
// Each output's folder is held from the moment the output is added: the
// temporary is made and renamed within it, so that a link or a rename made
// meanwhile cannot send the bytes elsewhere, and just before the rename the
// name is checked again: it must not have become one of the files kept (the
// settings, the plug-in) or another output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace lumivex::host {

// Symbolic links followed at most before a path counts as a loop.
inline constexpr int kLinkHopsMax = 40;

// The file a write to path reaches: every symbolic link followed, a dangling
// one to the file it would create; nothing when the links loop.
std::optional<std::filesystem::path> FollowLinks(const std::filesystem::path &path);

#if !defined(_WIN32)

// The system calls a file is written with, so that tests can make them fail.
struct TOutputCalls {
  int (*Open)(int folder, const char *name, int flags, mode_t mode);
  ssize_t (*Write)(int fd, const void *data, std::size_t size);
  int (*Fsync)(int fd);
  int (*Close)(int fd);
  int (*Rename)(int folder, const char *from, const char *to);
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
  // that a file can be made in it. False, and why in error, when not. Its
  // index is the number of outputs added before it.
  bool Add(const std::filesystem::path &path, std::string &error);

  // Writes bytes whole to a temporary beside output index; false, and why in
  // error, when it cannot (no temporary is left then).
  bool Write(std::size_t index, std::string_view bytes, std::string &error);

  // Checks every output again, then renames each temporary over its file.
  // False, and why in error, when an output changed meanwhile (nothing is
  // renamed then) or a rename failed.
  bool Commit(std::string &error);

private:
  struct TKept {
    std::string Role;
    std::uint64_t Device = 0, Number = 0;
  };
  struct TPending;
  bool CheckUnchanged(std::size_t index, std::string &error) const;
  // Puts pending's temporary in place of its output, the system's way.
  bool Replace(TPending &pending, std::string &error);
  void Discard(TPending &pending) const;

#if !defined(_WIN32)
  const TOutputCalls &calls_;
#endif
  std::vector<TKept> kept_;
  std::vector<TPending> pending_;
};

// One file written whole (a TOutputFiles of one output).
bool WriteWholeFile(const std::filesystem::path &path, std::string_view bytes, std::string &error);

#if !defined(_WIN32)
// WriteWholeFile through calls.
bool WriteWholeFileWith(const TOutputCalls &calls, const std::filesystem::path &path,
                        std::string_view bytes, std::string &error);
#endif

// Writes bytes to a file that must not exist yet, readable by its owner
// alone; false, and why in error, when it was not written whole (nothing is
// left behind then).
bool WritePrivateFile(const std::filesystem::path &path, std::string_view bytes,
                      std::string &error);

} // namespace lumivex::host
