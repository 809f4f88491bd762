// uSettingsCopy: the private copy of the settings bytes a host read once,
// for the plug-in to read in their place - the one way lumivex-host and the
// C interface (lumivex/shape.h) make it: a new folder only this user can
// enter, under a temporary folder no one else can swap (checked), the bytes
// written so that the plug-in cuts them where it cut the original.
#pragma once

#include <filesystem>
#include <string_view>

#include "uResult.h"
#include "uSettingsFile.h"

namespace lumivex::shape {

// A new folder under the system's temporary folder that only this user can
// enter (0700; on Windows the user's own temporary folder), or why none can
// be made: the temporary folder cannot give the copy a path the plug-in
// takes whole, or (POSIX) others could rename it, or a folder above it, away.
TResultOf<std::filesystem::path> MakePrivateFolder();

// Writes bytes, as reading the settings file ended with read (not NoFile),
// to a new file at copy that only this user can read. When only the first
// kSettingsReadMax bytes were read the copy gets one byte more: the plug-in
// then reads the copy up to the same bound, finds it longer, and cuts its
// last line as it would the original file's.
TResult WriteSettingsCopy(const std::filesystem::path &copy, TSettingsRead read,
                          std::string_view bytes);

// A private copy for one run, removed with the object: the folder made and
// the bytes written (read NoFile: only the folder, and a name in it where
// no file is, so that the plug-in finds none either).
class TSettingsCopy {
public:
  TSettingsCopy(TSettingsRead read, std::string_view bytes);
  ~TSettingsCopy() { Remove(); }
  TSettingsCopy(const TSettingsCopy &) = delete;
  TSettingsCopy &operator=(const TSettingsCopy &) = delete;

  // Whether the copy was made, and why not.
  const TResult &Copied() const { return copied_; }
  // The path to hand the plug-in.
  const std::filesystem::path &Where() const { return copy_; }
  // Removes the copy and its folder.
  void Remove();

private:
  std::filesystem::path folder_;
  std::filesystem::path copy_;
  TResult copied_;
};

} // namespace lumivex::shape
