#include "uSettingsSnapshot.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>
#include <system_error>

#include "uOutputFile.h"
#include "uSettingsExplain.h"
#include "uSignalCleanup.h"
#include "uUtf8Text.h"

#include "lumivex/plugin.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace lumivex::host {

using namespace lumivex::shape;

namespace {

// Why the temporary folder base cannot hold the private copy, or empty: the
// copy's path must reach the plug-in whole (as UTF-16, within its path
// limit), and on POSIX systems no one else may rename the private folder
// away and put another in its place, nor any folder above it - in a folder
// others may write to, only the sticky bit stops them, and its owner (when
// not root or this user) can do so regardless.
std::string UnusableTemporaryFolder(const std::filesystem::path &base) {
  std::size_t units = 0;
  try {
    units = (base / "lumivex-XXXXXX" / "settings.ini").u16string().size();
  } catch (const std::exception &) {
    return "the temporary folder " + PathToUtf8(base) + " has a name that is not UTF-8";
  }
  if (units > LUMIVEX_SETTINGS_PATH_MAX) {
    return "the temporary folder " + PathToUtf8(base) + " gives the copy a path of " +
           std::to_string(units) + " UTF-16 units, more than the plug-in's " +
           std::to_string(LUMIVEX_SETTINGS_PATH_MAX);
  }
#if !defined(_WIN32)
  // The folder and every folder above it: one renamed away takes all below.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(base, ec);
  if (ec) {
    return "no temporary folder " + PathToUtf8(base) + ": " + ec.message();
  }
  for (std::filesystem::path folder = real;; folder = folder.parent_path()) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
      return "cannot check the folder " + PathToUtf8(folder) + ": " + std::strerror(errno);
    }
    const std::string which = folder == real ? "the temporary folder " + PathToUtf8(base)
                                             : PathToUtf8(folder) + ", above the temporary folder,";
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && (status.st_mode & S_ISVTX) == 0) {
      return "others may write to " + which + " and it has no sticky bit";
    }
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
      return which + " belongs to another user";
    }
    if (folder == folder.parent_path()) {
      break;
    }
  }
#endif
  return {};
}

// A new folder under the system's temporary folder that only this user can
// enter (0700; on Windows the user's own temporary folder, which only they
// can enter).
TResultOf<std::filesystem::path> MakePrivateFolder() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) {
    return TResult::Fail("no temporary folder: " + ec.message());
  }
  if (std::string unusable = UnusableTemporaryFolder(base); !unusable.empty()) {
    return TResult::Fail(std::move(unusable));
  }
#if defined(_WIN32)
  constexpr int kFolderNameTries = 64; // names tried before giving up
  std::random_device device;
  for (int i = 0; i < kFolderNameTries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "lumivex-%08x%08x", static_cast<unsigned>(device()),
                  static_cast<unsigned>(device()));
    const std::filesystem::path folder = base / name;
    if (std::filesystem::create_directory(folder, ec)) {
      return folder;
    }
    if (ec) {
      break;
    }
  }
  return TResult::Fail("cannot make a folder in " + PathToUtf8(base) + ": " + ec.message());
#else
  std::string pattern = (base / "lumivex-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return TResult::Fail("cannot make a folder in " + PathToUtf8(base) + ": " +
                         std::strerror(errno));
  }
  return std::filesystem::path(pattern);
#endif
}

} // namespace

TSettingsSnapshot::TSettingsSnapshot(const std::filesystem::path &settings) {
  read_ = ReadSettingsBytes(settings, bytes_);
  const std::string cannotCopy = "cannot copy the settings file " + PathToUtf8(settings) + ": ";
  {
    const THeldInterrupts held; // the folder is registered before an interrupt can end the run
    TResultOf<std::filesystem::path> folder = MakePrivateFolder();
    if (!folder) {
      copied_ = TResult::Fail(cannotCopy + folder.Error());
      return;
    }
    folder_ = folder.Value();
    RemoveOnSignal(TCleanupSlot::SettingsDir, folder_);
    copy_ = folder_ / "settings.ini";
    RemoveOnSignal(TCleanupSlot::SettingsCopy, copy_);
  }
  if (read_ == TSettingsRead::NoFile) {
    return; // the plug-in is handed a name where no file is, as no file was read
  }
  // When only the first kSettingsReadMax bytes were read, the copy gets one
  // byte more: the plug-in then reads the copy up to the same bound, finds it
  // longer, and cuts its last line as it would the original file's.
  const bool bounded = read_ == TSettingsRead::Bounded;
  if (bounded) {
    bytes_.push_back(' ');
  }
  const TResult written = WritePrivateFile(copy_, bytes_);
  if (bounded) {
    bytes_.pop_back();
  }
  if (!written) {
    copied_ = TResult::Fail(cannotCopy + written.Error());
    Remove();
  }
}

void TSettingsSnapshot::Remove() {
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    ForgetOnSignal(TCleanupSlot::SettingsCopy);
    ForgetOnSignal(TCleanupSlot::SettingsDir);
    folder_.clear();
  }
}

} // namespace lumivex::host
