#include "uSettingsSnapshot.h"

#include <string>
#include <system_error>

#include "uSettingsCopy.h"
#include "uSettingsExplain.h"
#include "uSignalCleanup.h"
#include "uUtf8Text.h"

namespace lumivex::host {

using namespace lumivex::shape;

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
  // The copy as the shape layer makes every private copy (uSettingsCopy).
  const TResult written = WriteSettingsCopy(copy_, read_, bytes_);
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
