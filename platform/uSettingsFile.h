// uSettingsFile: reads the settings file a host names, once per run, the way
// a plug-in inside someone else's process must: only a regular file is read
// (what the path names is checked before it is opened, and what was opened is
// checked before it is read), at most kSettingsReadMax bytes are read in the
// whole run, interrupted and would-block calls are retried a bounded number
// of times, every descriptor is closed on every path, a file that changed
// while it was read is read again as far as the run's bound allows, and a
// file that cannot be read to its end unchanged counts as no file. No heap of
// our own, and a few KiB of stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumivex/plugin.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace lumivex {

// Bytes of settings files read at most in one run, over every time the file
// is read again; the rest of a larger file counts as absent.
inline constexpr std::uint64_t kSettingsReadMax = std::uint64_t{LUMIVEX_SETTINGS_READ_MAX};

// Longest settings path accepted, in UTF-16 units (without the NUL): a
// longer one counts as no file.
inline constexpr std::size_t kSettingsPathMax = LUMIVEX_SETTINGS_PATH_MAX;

// Receives the bytes of a settings file in order.
class TByteSink {
public:
  virtual void Feed(const unsigned char *data, std::size_t size) = 0;
  // True once no later byte can matter: the reading stops.
  virtual bool Done() const = 0;
  // Forgets every byte fed: the file is read again from its start.
  virtual void Restart() = 0;

protected:
  ~TByteSink() = default;
};

// What reading a settings file gave its sink.
enum class TSettingsRead {
  NoFile,  // no regular file, or none that could be read to its end unchanged
  Whole,   // the whole file, or as much of it as the sink wanted
  Bounded, // its first kSettingsReadMax bytes: the line they end in is cut
};

// Feeds sink the bytes of the settings file at path (NUL-terminated UTF-16;
// null or empty for none). With NoFile, what sink got means nothing.
TSettingsRead ReadSettingsFile(const std::uint16_t *path, TByteSink &sink);

#if defined(_WIN32)

// The file a settings path names, as the system's profile functions find it:
// a bare file name (no folder separator, no drive) lies in the Windows
// folder. False when the result does not fit capacity units.
bool ResolveSettingsPath(const std::uint16_t *path, wchar_t *out, std::size_t capacity);

// True when name opens a device rather than a file: a name Windows keeps for
// a device in every folder (CON, NUL, COM1, ... with any extension, trailing
// spaces or colons), or a path in a device namespace (\\.\..., \\?\ but for
// a drive or a share, \??\...).
bool NamesADevice(const wchar_t *name);

#else

// The system calls the reading makes, so that tests can make them fail.
struct TPosixFileCalls {
  int (*Stat)(const char *path, struct stat *info);
  int (*Open)(const char *path, int flags);
  int (*Fstat)(int fd, struct stat *info);
  ssize_t (*Read)(int fd, void *buffer, std::size_t size);
  int (*Close)(int fd);
  void (*Pause)(); // a short wait before trying again
};

// The real ones.
extern const TPosixFileCalls kSystemFileCalls;

// ReadSettingsFile through calls.
TSettingsRead ReadSettingsFileWith(const TPosixFileCalls &calls, const std::uint16_t *path,
                                   TByteSink &sink);

#endif

} // namespace lumivex
