// uPluginLoader: finds and loads the plug-in library at run time, the way a
// host does, and resolves its two exports.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lumivex/plugin.h"

namespace lumivex::host {

// A loaded plug-in; unloads the library when it goes.
class TLoadedPlugin {
public:
  // Loads the library at path. On failure Ok() is false and Error() says why
  // in one line (missing file, not a library, a damaged library - a file
  // shorter than its headers declare is never handed to the system's loader -
  // an export missing).
  explicit TLoadedPlugin(const std::filesystem::path &path);
  ~TLoadedPlugin();
  TLoadedPlugin(const TLoadedPlugin &) = delete;
  TLoadedPlugin &operator=(const TLoadedPlugin &) = delete;

  bool Ok() const { return name_ != nullptr && exec_ != nullptr; }
  // Whether loading failed because there is no file at the path.
  bool Missing() const { return missing_; }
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
  bool missing_ = false;
};

// The plug-in beside the running program, where a build tree puts it.
std::filesystem::path PluginBesideProgram();

// Every place the host looks for the plug-in when none is named, in order:
// beside the running program (a build tree, Windows); on Linux then the lib
// folders of the tree the program lies in, found from its bin folder, so
// that an installed tree finds its own plug-in wherever it is moved
// (../lib/lumivex, the build's own libdir such as the Debian
// ../lib/<triplet>/lumivex), and last the build's install folder
// (LUMIVEX_PLUGIN_INSTALL_DIR).
std::vector<std::filesystem::path> PluginSearchPaths();

// The plug-in the host loads when none is named: the first of
// PluginSearchPaths() that exists, else the one beside the program.
std::filesystem::path DefaultPluginPath();

// One line for when no place holds the plug-in: every folder looked in, and
// how to name one.
std::string NoPluginFoundText();

} // namespace lumivex::host
