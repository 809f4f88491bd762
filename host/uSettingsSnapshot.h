// uSettingsSnapshot: the settings file read once per run. The host explains
// these bytes and hands the plug-in the path of a private copy of them, so
// that the explanation, the notes, the caption and the shape all describe
// one version of the file, whatever replaces it meanwhile. The plug-in is
// still called as any host calls it: with a path.
#pragma once

#include <filesystem>
#include <string>

#include "uResult.h"
#include "uSettingsFile.h"

namespace lumivex::host {

class TSettingsSnapshot {
public:
  // Reads the settings file at path as the plug-in reads it (bounded the
  // same way) and writes what it read to a copy in a new folder only this
  // user can enter. When no copy can be made Copied() says why; Read() and
  // Bytes() hold the reading all the same.
  explicit TSettingsSnapshot(const std::filesystem::path &settings);
  ~TSettingsSnapshot() { Remove(); }
  TSettingsSnapshot(const TSettingsSnapshot &) = delete;
  TSettingsSnapshot &operator=(const TSettingsSnapshot &) = delete;

  // Whether the copy was made, and why not.
  const TResult &Copied() const { return copied_; }

  // How the reading ended, and the bytes it gave (none for NoFile).
  TSettingsRead Read() const { return read_; }
  const std::string &Bytes() const { return bytes_; }

  // The path to hand the plug-in: the copy, which the plug-in reads as it
  // would have read these bytes; for a file that could not be read, a name
  // in the private folder where no file is, so that the plug-in too finds
  // none.
  const std::filesystem::path &CopyPath() const { return copy_; }

  // Removes the copy and its folder; at once after the plug-in's run, and
  // at the latest when the snapshot goes.
  void Remove();

private:
  TSettingsRead read_ = TSettingsRead::NoFile;
  std::string bytes_;
  std::filesystem::path folder_;
  std::filesystem::path copy_;
  TResult copied_;
};

} // namespace lumivex::host
