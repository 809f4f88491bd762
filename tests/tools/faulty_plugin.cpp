// A plug-in that fails the way the environment variable LUMIVEX_FAULT says,
// for the tests of a host that loads and runs it in a process of its own:
//   load-segv   SIGSEGV while it is loaded (its start-up code)
//   load-exit   exit(0) while it is loaded, exit handlers and all
//   name-segv   SIGSEGV in PluginNameKV7
//   exec-abort  abort() in PluginExecKV7
//   exec-segv   SIGSEGV raised in PluginExecKV7
//   exec-null   a write through a null pointer in PluginExecKV7
//   exec-exit   exit(0) in PluginExecKV7, exit handlers and all
//   exec-hang   PluginExecKV7 never returns
//   unload-segv SIGSEGV while it is unloaded (its close-down code)
// On Windows each "segv" is a write through a null pointer (an access
// violation, the exception a fault ends a process with there; raise()
// there only exits) and abort() ends the process with exit status 3.
// Otherwise it names itself "Faulty" and writes byte i of the record as
// (i * 7 + 3) mod 256, every byte, so that a host that hands back fewer
// bytes, or other ones, shows it.
#if defined(_WIN32)
#include <windows.h>
#define LUMIVEX_FAULTY_EXPORT __declspec(dllexport)
#else
#include <unistd.h>
#define LUMIVEX_FAULTY_EXPORT __attribute__((visibility("default")))
#endif

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lumivex/plugin.h"

namespace {

bool Fault(const char *name) {
  const char *fault = std::getenv("LUMIVEX_FAULT");
  return fault != nullptr && std::strcmp(fault, name) == 0;
}

// A segmentation fault, or on Windows an access violation.
void Segv() {
#if defined(_WIN32)
  *static_cast<volatile int *>(nullptr) = 1;
#else
  std::raise(SIGSEGV);
#endif
}

void Hang() {
#if defined(_WIN32)
  Sleep(INFINITE);
#else
  ::pause();
#endif
}

__attribute__((constructor)) void Loaded() {
  if (Fault("load-segv")) {
    Segv();
  }
  if (Fault("load-exit")) {
    std::exit(0);
  }
}

__attribute__((destructor)) void Unloaded() {
  if (Fault("unload-segv")) {
    Segv();
  }
}

const std::uint16_t kName[] = {'F', 'a', 'u', 'l', 't', 'y', 0};

} // namespace

extern "C" {

LUMIVEX_FAULTY_EXPORT const std::uint16_t *PluginNameKV7(void) {
  if (Fault("name-segv")) {
    Segv();
  }
  return kName;
}

LUMIVEX_FAULTY_EXPORT void PluginExecKV7(const std::uint16_t *const *, void *record) {
  if (Fault("exec-abort")) {
    std::abort();
  }
  if (Fault("exec-segv")) {
    Segv();
  }
  if (Fault("exec-null")) {
    *static_cast<volatile int *>(nullptr) = 1;
  }
  if (Fault("exec-exit")) {
    std::exit(0);
  }
  while (Fault("exec-hang")) {
    Hang();
  }
  auto *bytes = static_cast<std::uint8_t *>(record);
  for (std::size_t i = 0; i < LUMIVEX_GRID_MIN_SIZE; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
}

} // extern "C"
