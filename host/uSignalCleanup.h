// uSignalCleanup: files lumivex-host makes for a moment (a temporary beside
// an output, the private copy of the settings and its folder) are removed
// when an interrupt (SIGINT, SIGTERM, SIGHUP) ends the program meanwhile, so
// that Ctrl-C leaves nothing behind. On Windows nothing is installed.
#pragma once

#include <filesystem>

namespace lumivex::host {

// The places the handler knows: at most one of each at a time.
enum class TCleanupSlot {
  Temporary,    // the temporary file an output is written to before its rename
  SettingsCopy, // the private copy of the settings file
  SettingsDir,  // the private folder that holds it (removed after the copy)
};

// Installs the handler: it removes what is registered, then ends the program
// by the same signal, as it would have ended without the handler.
void InstallSignalCleanup();

// Registers path in slot (a path too long to keep is not registered);
// Forget clears the slot once the file is renamed or removed.
void RemoveOnSignal(TCleanupSlot slot, const std::filesystem::path &path);
void ForgetOnSignal(TCleanupSlot slot);

} // namespace lumivex::host
