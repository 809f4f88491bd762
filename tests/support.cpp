/*
 * Implements the shared test helpers declared in support.h. TempDir's constructor makes a
 * temporary folder whose name is unique per process and per call, and Write puts files into it.
 * HostPath and Utf16LeWithBom turn paths and text into the UTF-16 forms the plug-in reads.
 * OpenLibrary, FindSymbol and CloseLibrary load a library and its symbols with one call shape on
 * Windows and elsewhere. OpenLibrary reports failure both as a null return and through error, and
 * the other two take the handle it returned.
 */
#include "support.h"

#include <atomic>
#include <chrono>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace lumivex::test {

TempDir::TempDir() {
  // Unique within this process by a counter, across processes by id and time.
  static std::atomic<int> counter{0};
#if defined(_WIN32)
  const unsigned long id = GetCurrentProcessId();
#else
  const unsigned long id = static_cast<unsigned long>(::getpid());
#endif
  // The steady clock's tick count tells apart two processes that happen to get the same id.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = std::filesystem::temp_directory_path() /
          ("lumivex-test-" + std::to_string(id) + "-" + std::to_string(stamp) + "-" +
           std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

std::filesystem::path TempDir::Write(const std::string &name, std::string_view bytes) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::u16string HostPath(const std::filesystem::path &path) {
  return path.u16string();
}

std::string Utf16LeWithBom(std::u16string_view text) {
  // FF FE is the little-endian byte-order mark. Each unit then follows low byte first, so u'A'
  // (0x0041) becomes 41 00.
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

void *OpenLibrary(const char *path, std::string &error) {
#if defined(_WIN32)
  const std::filesystem::path file(path);
  // Going through wstring lets a path with non-ASCII characters reach LoadLibraryW unchanged.
  HMODULE library = LoadLibraryW(file.wstring().c_str());
  if (library == nullptr) {
    error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
  }
  return reinterpret_cast<void *>(library);
#else
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at first call.
  // RTLD_LOCAL keeps the library's symbols out of the global scope.
  void *library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // error is written only on failure and is left as it was on success.
    error = ::dlerror();
  }
  return library;
#endif
}

void *FindSymbol(void *library, const char *name) {
#if defined(_WIN32)
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return ::dlsym(library, name);
#endif
}

void CloseLibrary(void *library) {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library));
#else
  ::dlclose(library);
#endif
}

} // namespace lumivex::test
