// uOutputFile: the files lumivex-host writes, written whole or not at all: the
// bytes go to a new temporary file in the same folder, which then replaces
// the file in one rename. A failure leaves the old file as it was and no
// temporary file behind; the file written is never opened, so a FIFO or a
// device put in its place cannot block or take the bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace lumivex::host {

// Symbolic links followed at most before a path counts as a loop.
inline constexpr int kLinkHopsMax = 40;

// The file a write to path reaches: every symbolic link followed, a dangling
// one to the file it would create; nothing when the links loop.
std::optional<std::filesystem::path> FollowLinks(const std::filesystem::path &path);

// Writes bytes as the whole file at path (through its links), keeping an
// existing file's permissions; a new file gets the usual ones (0666 less the
// umask). False, and why in error, when the file was left as it was.
bool WriteWholeFile(const std::filesystem::path &path, std::string_view bytes, std::string &error);

// Writes bytes to a file that must not exist yet, readable by its owner
// alone; false, and why in error, when it was not written whole (nothing is
// left behind then).
bool WritePrivateFile(const std::filesystem::path &path, std::string_view bytes,
                      std::string &error);

#if !defined(_WIN32)

// The system calls a file is written with, so that tests can make them fail.
struct TOutputCalls {
  int (*Open)(const char *path, int flags, mode_t mode);
  ssize_t (*Write)(int fd, const void *data, std::size_t size);
  int (*Fsync)(int fd);
  int (*Close)(int fd);
  int (*Rename)(const char *from, const char *to);
};

// The real ones.
extern const TOutputCalls kSystemOutputCalls;

// WriteWholeFile through calls.
bool WriteWholeFileWith(const TOutputCalls &calls, const std::filesystem::path &path,
                        std::string_view bytes, std::string &error);

#endif

} // namespace lumivex::host
