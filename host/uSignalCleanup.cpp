#include "uSignalCleanup.h"

#if !defined(_WIN32)
#include <csignal>
#include <cstring>
#include <unistd.h>
#endif

namespace lumivex::host {

#if defined(_WIN32)

void InstallSignalCleanup() {}
void RemoveOnSignal(TCleanupSlot, const std::filesystem::path &) {}
void ForgetOnSignal(TCleanupSlot) {}

#else

namespace {

constexpr int kSlots = 3;              // one per TCleanupSlot
constexpr std::size_t kPathMax = 4096; // a longer path is not kept

// What the handler removes: a path per slot, in use while Armed is set. The
// path is written before the flag is raised, and the flag lowered before the
// path changes, so that the handler never reads a half-written path.
char gPaths[kSlots][kPathMax];
volatile std::sig_atomic_t gArmed[kSlots];

// Removes what is registered (the copy before its folder), then ends the
// program by the same signal: only async-signal-safe calls.
extern "C" void RemoveAndEnd(int signal) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (gArmed[slot] != 0) {
      if (slot == static_cast<int>(TCleanupSlot::SettingsDir)) {
        ::rmdir(gPaths[slot]);
      } else {
        ::unlink(gPaths[slot]);
      }
    }
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

} // namespace

void InstallSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&action.sa_mask, signal);
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the program was started ignoring stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

void RemoveOnSignal(TCleanupSlot slot, const std::filesystem::path &path) {
  const int at = static_cast<int>(slot);
  gArmed[at] = 0;
  const std::string &text = path.native();
  if (text.size() < kPathMax) {
    std::memcpy(gPaths[at], text.c_str(), text.size() + 1);
    gArmed[at] = 1;
  }
}

void ForgetOnSignal(TCleanupSlot slot) {
  gArmed[static_cast<int>(slot)] = 0;
}

#endif

} // namespace lumivex::host
