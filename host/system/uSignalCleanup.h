// uSignalCleanup: files lumivex-host makes for a moment (the temporaries
// beside the outputs, the private copy of the settings and its folder) are
// removed when an interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT; Ctrl-C, Ctrl-
// Break or a closed console on Windows) ends the program meanwhile, so that
// it leaves nothing behind.
#pragma once

#include <cstddef>
#include <filesystem>

#if defined(_WIN32)
#include <mutex>
#else
#include <csignal>
#endif

namespace lumivex::host {

// Temporaries that may wait for their rename at one time: one per output.
inline constexpr std::size_t kTemporarySlots = 16;

// The places the handler knows, one file or folder each. The temporaries
// take the first kTemporarySlots (TemporarySlot(i)).
enum class TCleanupSlot {
  Temporary = 0,                  // the first temporary an output is written to
  SettingsCopy = kTemporarySlots, // the private copy of the settings file
  SettingsDir,                    // the private folder that holds it (removed after the copy)
};

inline TCleanupSlot TemporarySlot(std::size_t index) {
  return static_cast<TCleanupSlot>(index);
}

// Installs the handler: it removes what is registered, then ends the program
// by the same signal, as it would have ended without the handler. On POSIX
// it also makes a write past the file-size limit fail (EFBIG) instead of
// ending the program (SIGXFSZ), so that the failure is reported and cleaned
// up like a full disk.
void InstallSignalCleanup();

// Registers path in slot; Forget clears the slot once the file is renamed
// or removed. On POSIX the path's folder is held open and the handler
// removes the name in it, so a path of any length is removed (a folder that
// cannot be opened, a name longer than 255 bytes: not registered).
void RemoveOnSignal(TCleanupSlot slot, const std::filesystem::path &path);
#if !defined(_WIN32)
// The same for name in a folder the caller holds open until it forgets it.
void RemoveOnSignal(TCleanupSlot slot, int folder, const char *name);
#endif
void ForgetOnSignal(TCleanupSlot slot);

// While one lives, the handler waits: what is made meanwhile is registered
// before an interrupt can end the program. Hold one around "make the file,
// then register it".
class THeldInterrupts {
public:
  THeldInterrupts();
  ~THeldInterrupts();
  THeldInterrupts(const THeldInterrupts &) = delete;
  THeldInterrupts &operator=(const THeldInterrupts &) = delete;

private:
#if defined(_WIN32)
  std::unique_lock<std::mutex> lock_;
#else
  sigset_t old_{};
#endif
};

} // namespace lumivex::host
