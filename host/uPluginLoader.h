// uPluginLoader: finds and loads the plug-in library at run time, the way a
// host does, and resolves its two exports.
#pragma once

#include <filesystem>
#include <string>

#include "lumivex/plugin.h"

namespace lumivex::host {

// A loaded plug-in; unloads the library when it goes.
class TLoadedPlugin {
public:
  // Loads the library at path. On failure Ok() is false and Error() says why
  // in one line (missing file, not a library, an export missing).
  explicit TLoadedPlugin(const std::filesystem::path &path);
  ~TLoadedPlugin();
  TLoadedPlugin(const TLoadedPlugin &) = delete;
  TLoadedPlugin &operator=(const TLoadedPlugin &) = delete;

  bool Ok() const { return name_ != nullptr && exec_ != nullptr; }
  const std::string &Error() const { return error_; }
  const std::filesystem::path &Path() const { return path_; }
  PluginNameKV7Fn Name() const { return name_; }
  PluginExecKV7Fn Exec() const { return exec_; }

private:
  std::filesystem::path path_;
  void *handle_ = nullptr;
  PluginNameKV7Fn name_ = nullptr;
  PluginExecKV7Fn exec_ = nullptr;
  std::string error_;
};

// The plug-in beside the running program, where a build tree puts it.
std::filesystem::path PluginBesideProgram();

// The plug-in the host loads when none is named: the one beside the running
// program when it is there, else the installed one (the build's
// LUMIVEX_PLUGIN_INSTALL_DIR, on Linux), else the one beside the program.
std::filesystem::path DefaultPluginPath();

} // namespace lumivex::host
