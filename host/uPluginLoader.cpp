#include "uPluginLoader.h"

#include <algorithm>
#include <system_error>

#include "uLibraryCheck.h"
#include "uUtf8Text.h"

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
  loaded_ = Load();
}

TResult TLoadedPlugin::Load() {
  const std::string prefix = "cannot load plug-in " + PathToUtf8(path_) + ": ";
  TResultOf<TLibraryFile> opened = TLibraryFile::Open(path_);
  if (!opened) {
    missing_ = opened.Error() == "no such file";
    return TResult::Fail(prefix + opened.Error());
  }
  file_.emplace(std::move(opened.Value()));
  // A file shorter than its headers declare, or with its tables outside the
  // bytes the loader maps, would fault inside the loader.
  if (const TResult checked = CheckLibraryFile(*file_); !checked) {
    return TResult::Fail(prefix + checked.Error());
  }
#if defined(_WIN32)
  // The open handle allows reading only: the path names the file checked.
  HMODULE module = LoadLibraryW(path_.wstring().c_str());
  if (module == nullptr) {
    return TResult::Fail(prefix + LastErrorText());
  }
  handle_ = module;
  const auto lookup = [module](const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(module, name));
  };
#else
  // The open file itself, whatever the path names by now.
  const std::string self = "/proc/self/fd/" + std::to_string(file_->Descriptor());
  handle_ = ::dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // The loader's words, without the name it was given (the open file's).
    const char *text = ::dlerror();
    std::string why = text != nullptr && *text != '\0' ? text : "not a loadable library";
    if (why.rfind(self + ": ", 0) == 0) {
      why.erase(0, self.size() + 2);
    }
    return TResult::Fail(prefix + why);
  }
  void *handle = handle_;
  const auto lookup = [handle](const char *name) { return ::dlsym(handle, name); };
#endif
  void *name = lookup("PluginNameKV7");
  void *exec = lookup("PluginExecKV7");
  if (name == nullptr || exec == nullptr) {
    return TResult::Fail(PathToUtf8(path_) + " is not a Lumivex plug-in: it does not export " +
                         (name == nullptr ? "PluginNameKV7" : "PluginExecKV7"));
  }
  name_ = reinterpret_cast<PluginNameKV7Fn>(name);
  exec_ = reinterpret_cast<PluginExecKV7Fn>(exec);
  return {};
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

std::vector<std::filesystem::path> PluginSearchPaths() {
  std::vector<std::filesystem::path> places{PluginBesideProgram()};
#if defined(LUMIVEX_PLUGIN_FROM_BIN_DIRS)
  // An installed tree, wherever it now lies: its lib folders as seen from
  // its bin folder (the build's own layout first, then the usual ones).
  const std::filesystem::path bin = places.front().parent_path();
  if (bin.is_absolute()) {
    for (const char *relative : {LUMIVEX_PLUGIN_FROM_BIN_DIRS}) {
      places.push_back((bin / relative).lexically_normal() / kPluginFileName);
    }
  }
#endif
#if defined(LUMIVEX_PLUGIN_INSTALL_DIR)
  places.push_back(std::filesystem::path(LUMIVEX_PLUGIN_INSTALL_DIR) / kPluginFileName);
#endif
  std::vector<std::filesystem::path> unique;
  for (const std::filesystem::path &place : places) {
    if (std::find(unique.begin(), unique.end(), place) == unique.end()) {
      unique.push_back(place);
    }
  }
  return unique;
}

std::filesystem::path DefaultPluginPath() {
  const std::vector<std::filesystem::path> places = PluginSearchPaths();
  std::error_code ec;
  for (const std::filesystem::path &place : places) {
    if (std::filesystem::exists(place, ec)) {
      return place;
    }
  }
  return places.front();
}

std::string NoPluginFoundText() {
  std::string text = "cannot find the plug-in " + std::string(kPluginFileName) + "; looked in";
  const char *separator = " ";
  for (const std::filesystem::path &place : PluginSearchPaths()) {
    text += separator + PathToUtf8(place.parent_path());
    separator = ", ";
  }
  return text + " (name it with --plugin PATH)";
}

} // namespace lumivex::host
