#include "uSettingsSnapshot.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include "uOutputFile.h"
#include "uSettingsExplain.h"
#include "uSignalCleanup.h"
#include "uUtf8Text.h"

#if !defined(_WIN32)
#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace lumivex::host {

namespace {

// A new folder under the system's temporary folder that only this user can
// enter (0700; on Windows the user's own temporary folder, which only they
// can enter); empty, and why in error, when none could be made.
std::filesystem::path MakePrivateFolder(std::string &error) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) {
    error = "no temporary folder: " + ec.message();
    return {};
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
  error = "cannot make a folder in " + PathToUtf8(base) + ": " + ec.message();
  return {};
#else
  std::string pattern = (base / "lumivex-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a folder in " + PathToUtf8(base) + ": " + std::strerror(errno);
    return {};
  }
  return pattern;
#endif
}

} // namespace

TSettingsSnapshot::TSettingsSnapshot(const std::filesystem::path &settings) {
  read_ = ReadSettingsBytes(settings, bytes_);
  {
    const THeldInterrupts held; // the folder is registered before an interrupt can end the run
    folder_ = MakePrivateFolder(error_);
    if (!folder_.empty()) {
      RemoveOnSignal(TCleanupSlot::SettingsDir, folder_);
      copy_ = folder_ / "settings.ini";
      RemoveOnSignal(TCleanupSlot::SettingsCopy, copy_);
    }
  }
  if (folder_.empty()) {
    error_ = "cannot copy the settings file " + PathToUtf8(settings) + ": " + error_;
    return;
  }
  if (read_ == TSettingsRead::NoFile) {
    return; // the plug-in is handed a name where no file is, as no file was read
  }
  // A reading cut at the bound is made a copy the plug-in cuts at the same
  // place: one byte more than it reads.
  const bool bounded = read_ == TSettingsRead::Bounded;
  if (bounded) {
    bytes_.push_back(' ');
  }
  std::string error;
  const bool written = WritePrivateFile(copy_, bytes_, error);
  if (bounded) {
    bytes_.pop_back();
  }
  if (!written) {
    error_ = "cannot copy the settings file " + PathToUtf8(settings) + ": " + error;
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
