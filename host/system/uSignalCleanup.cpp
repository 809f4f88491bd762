#include "uSignalCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace lumivex::host {

namespace {

constexpr std::size_t kSlots = kTemporarySlots + 2; // one per TCleanupSlot

#if defined(_WIN32)

using TChar = std::filesystem::path::value_type;

constexpr std::size_t kPathMax = 4096; // a longer path is not kept

// What the handler removes: a path per slot, in use while Armed is set. The
// path is written before the flag is raised, and the flag lowered before the
// path changes; signal fences keep the compiler from moving either across,
// so that the handler never reads a half-written path.
TChar gPaths[kSlots][kPathMax];
volatile std::sig_atomic_t gArmed[kSlots];

// Removes what is registered, the copy before its folder.
void RemoveRegistered() {
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (gArmed[slot] == 0) {
      continue;
    }
    std::atomic_signal_fence(std::memory_order_acquire);
    if (slot == static_cast<std::size_t>(TCleanupSlot::SettingsDir)) {
      ::RemoveDirectoryW(gPaths[slot]);
    } else {
      ::DeleteFileW(gPaths[slot]);
    }
  }
}

#else

constexpr std::size_t kNameMax = 255; // NAME_MAX of every file system here

// What the handler removes: a name in a folder held open, per slot, in use
// while Armed is set - so a file is removed whatever the length of its path.
// The name is written before the flag is raised, and the flag lowered before
// the name changes; signal fences keep the compiler from moving either
// across, so that the handler never reads a half-written name.
struct TSlot {
  int Folder = -1;
  bool OwnsFolder = false; // opened here for a path: closed when forgotten
  char Name[kNameMax + 1] = {};
};
TSlot gSlots[kSlots];
volatile std::sig_atomic_t gArmed[kSlots];

// Removes what is registered, the copy before its folder: unlinkat only,
// which is async-signal-safe.
void RemoveRegistered() {
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (gArmed[slot] == 0) {
      continue;
    }
    std::atomic_signal_fence(std::memory_order_acquire);
    const bool folder = slot == static_cast<std::size_t>(TCleanupSlot::SettingsDir);
    ::unlinkat(gSlots[slot].Folder, gSlots[slot].Name, folder ? AT_REMOVEDIR : 0);
  }
}

// Lowers slot's flag, then lets go of a folder opened for it.
void Disarm(std::size_t at) {
  gArmed[at] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (gSlots[at].OwnsFolder) {
    ::close(gSlots[at].Folder);
  }
  gSlots[at].Folder = -1;
  gSlots[at].OwnsFolder = false;
}

// Fills a disarmed slot, then raises its flag.
void Arm(std::size_t at, int folder, bool owns, const char *name) {
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > kNameMax) {
    if (owns) {
      ::close(folder);
    }
    return;
  }
  gSlots[at].Folder = folder;
  gSlots[at].OwnsFolder = owns;
  std::memcpy(gSlots[at].Name, name, length + 1);
  std::atomic_signal_fence(std::memory_order_release);
  gArmed[at] = 1;
}

#endif

#if defined(_WIN32)

// The console's handler runs on a thread of its own: this lock stands in
// for blocked signals. Taken by the handler, it is never given back: the
// program ends meanwhile.
std::mutex gLock;

BOOL WINAPI RemoveAndEnd(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE; // log-off and shut-down: the default ending
  }
  gLock.lock();
  RemoveRegistered();
  ::ExitProcess(STATUS_CONTROL_C_EXIT); // as the default handler ends it
  return TRUE;
}

#else

// The signals the handler answers.
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kHandled) {
    sigaddset(&set, signal);
  }
  return set;
}

// Removes what is registered, then ends the program by the same signal.
extern "C" void RemoveAndEnd(int signal) {
  RemoveRegistered();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

#endif

} // namespace

#if defined(_WIN32)

void InstallSignalCleanup() {
  ::SetConsoleCtrlHandler(RemoveAndEnd, TRUE);
}

THeldInterrupts::THeldInterrupts() : lock_(gLock) {}
THeldInterrupts::~THeldInterrupts() = default;

#else

void InstallSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveAndEnd;
  action.sa_mask = HandledSet();
  for (const int signal : kHandled) {
    struct sigaction old {};
    // A signal the program was started ignoring stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

THeldInterrupts::THeldInterrupts() {
  const sigset_t handled = HandledSet();
  ::pthread_sigmask(SIG_BLOCK, &handled, &old_);
}

THeldInterrupts::~THeldInterrupts() {
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

#endif

#if defined(_WIN32)

void RemoveOnSignal(TCleanupSlot slot, const std::filesystem::path &path) {
  const auto at = static_cast<std::size_t>(slot);
  gArmed[at] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::filesystem::path::string_type &text = path.native();
  if (text.size() < kPathMax) {
    std::memcpy(gPaths[at], text.c_str(), (text.size() + 1) * sizeof(TChar));
    std::atomic_signal_fence(std::memory_order_release);
    gArmed[at] = 1;
  }
}

void ForgetOnSignal(TCleanupSlot slot) {
  gArmed[static_cast<std::size_t>(slot)] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

#else

void RemoveOnSignal(TCleanupSlot slot, const std::filesystem::path &path) {
  const auto at = static_cast<std::size_t>(slot);
  Disarm(at);
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  const int folder = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    Arm(at, folder, true, path.filename().c_str());
  }
}

void RemoveOnSignal(TCleanupSlot slot, int folder, const char *name) {
  const auto at = static_cast<std::size_t>(slot);
  Disarm(at);
  Arm(at, folder, false, name);
}

void ForgetOnSignal(TCleanupSlot slot) {
  Disarm(static_cast<std::size_t>(slot));
}

#endif

} // namespace lumivex::host
