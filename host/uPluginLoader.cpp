#include "uPluginLoader.h"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include "uWindowsError.h"
#else
#include <dlfcn.h>
#endif

namespace lumivex::host {

#if defined(_WIN32)
static constexpr const char *kPluginFileName = "lumivex.dll";

// Last Windows error as text.
static std::string LastErrorText() {
  return WindowsErrorText(GetLastError());
}
#else
static constexpr const char *kPluginFileName = "lumivex.so";
#endif

TLoadedPlugin::TLoadedPlugin(const std::filesystem::path &path) : path_(path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    error_ = "cannot load plug-in " + path.string() + ": no such file";
    return;
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    error_ = "cannot load plug-in " + path.string() + ": not a file";
    return;
  }
#if defined(_WIN32)
  HMODULE module = LoadLibraryW(path.wstring().c_str());
  if (module == nullptr) {
    error_ = "cannot load plug-in " + path.string() + ": " + LastErrorText();
    return;
  }
  handle_ = module;
  const auto lookup = [module](const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(module, name));
  };
#else
  // A path without a slash would make dlopen search the library path.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  handle_ = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char *why = ::dlerror();
    error_ = "cannot load plug-in " + path.string() + ": " +
             (why != nullptr ? why : "not a loadable library");
    return;
  }
  void *handle = handle_;
  const auto lookup = [handle](const char *name) { return ::dlsym(handle, name); };
#endif
  void *name = lookup("PluginNameKV7");
  void *exec = lookup("PluginExecKV7");
  if (name == nullptr || exec == nullptr) {
    error_ = path.string() + " is not a Lumivex plug-in: it does not export " +
             (name == nullptr ? "PluginNameKV7" : "PluginExecKV7");
    return;
  }
  name_ = reinterpret_cast<PluginNameKV7Fn>(name);
  exec_ = reinterpret_cast<PluginExecKV7Fn>(exec);
}

TLoadedPlugin::~TLoadedPlugin() {
  if (handle_ != nullptr) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    ::dlclose(handle_);
#endif
  }
}

std::filesystem::path PluginBesideProgram() {
  std::error_code ec;
#if defined(_WIN32)
  wchar_t buffer[MAX_PATH * 4];
  const DWORD size = GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
  const std::filesystem::path self(std::wstring(buffer, size));
#else
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
  if (ec || self.empty()) {
    return kPluginFileName;
  }
  return self.parent_path() / kPluginFileName;
}

std::filesystem::path DefaultPluginPath() {
  std::filesystem::path beside = PluginBesideProgram();
#if defined(LUMIVEX_PLUGIN_INSTALL_DIR)
  std::error_code ec;
  std::filesystem::path installed =
      std::filesystem::path(LUMIVEX_PLUGIN_INSTALL_DIR) / kPluginFileName;
  if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) {
    return installed;
  }
#endif
  return beside;
}

} // namespace lumivex::host
