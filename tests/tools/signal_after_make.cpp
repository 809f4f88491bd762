// Preloaded into lumivex-host by a test: raises the signal numbered
// LUMIVEX_SHIM_SIGNAL the moment the program makes what LUMIVEX_SHIM_AT
// names - "folder" (mkdtemp: the settings' private folder) or "temporary"
// (openat of a ".lumivex-" name: an output's temporary) - before the call
// returns, so before the program can register it for clean-up; or "rename"
// (renameat of a ".lumivex-" name: an output renamed into place), once the
// call is done.
#include <dlfcn.h>
#include <fcntl.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Once only: a stop (SIGSTOP) that a test continues lets the run go on to
// its end.
void RaiseAt(const char *what) {
  static bool raised = false;
  const char *at = std::getenv("LUMIVEX_SHIM_AT");
  const char *signal = std::getenv("LUMIVEX_SHIM_SIGNAL");
  if (!raised && at != nullptr && signal != nullptr && std::strcmp(at, what) == 0) {
    raised = true;
    std::raise(std::atoi(signal));
  }
}

template <typename TFunction> TFunction Next(const char *name) {
  return reinterpret_cast<TFunction>(::dlsym(RTLD_NEXT, name));
}

int OpenAt(const char *name, int folder, const char *file, int flags, mode_t mode) {
  static const auto real = Next<int (*)(int, const char *, int, ...)>(name);
  const int fd = real(folder, file, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0 && std::strncmp(file, ".lumivex-", 9) == 0) {
    RaiseAt("temporary");
  }
  return fd;
}

} // namespace

extern "C" {

char *mkdtemp(char *pattern) {
  static const auto real = Next<char *(*)(char *)>("mkdtemp");
  char *made = real(pattern);
  if (made != nullptr) {
    RaiseAt("folder");
  }
  return made;
}

int openat(int folder, const char *file, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const auto mode = static_cast<mode_t>(va_arg(rest, unsigned));
  va_end(rest);
  return OpenAt("openat", folder, file, flags, mode);
}

int openat64(int folder, const char *file, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const auto mode = static_cast<mode_t>(va_arg(rest, unsigned));
  va_end(rest);
  return OpenAt("openat64", folder, file, flags, mode);
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to) {
  static const auto real = Next<int (*)(int, const char *, int, const char *)>("renameat");
  const int done = real(fromFolder, from, toFolder, to);
  if (done == 0 && std::strncmp(from, ".lumivex-", 9) == 0) {
    RaiseAt("rename");
  }
  return done;
}

} // extern "C"
