// uPluginLoader: finds and loads the plug-in library at run time, the way a
// host does, and resolves its two exports.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumivex/plugin.h"
#include "uLibraryCheck.h"
#include "uResult.h"

namespace lumivex::host {

// A loaded plug-in; unloads the library when it goes. The file is opened
// once, without blocking and only when a regular file, held against its
// headers (uLibraryCheck.h) from that open file, and loaded from that same
// open file: on Linux dlopen of /proc/self/fd/N; on Windows LoadLibraryW of
// the path while the file is held open with read sharing only, so that
// nobody can write, rename or delete it in between. The file stays open
// while the plug-in is loaded.
class TLoadedPlugin {
public:
  // Loads the library at path. Loaded() says whether it did, or why not in
  // one line (missing file, not a file, not a library, a damaged library -
  // a file shorter than its headers declare or with tables outside its
  // loaded bytes is never handed to the system's loader - an export
  // missing).
  explicit TLoadedPlugin(const std::filesystem::path &path);
  ~TLoadedPlugin();
  TLoadedPlugin(const TLoadedPlugin &) = delete;
  TLoadedPlugin &operator=(const TLoadedPlugin &) = delete;

  const TResult &Loaded() const { return loaded_; }
  // Whether loading failed because there is no file at the path.
  bool Missing() const { return missing_; }
  const std::filesystem::path &Path() const { return path_; }
  // The open file it was loaded from; only when Loaded().
  const TLibraryFile &File() const { return *file_; }
  PluginNameKV7Fn Name() const { return name_; }
  PluginExecKV7Fn Exec() const { return exec_; }

private:
  TResult Load();

  std::filesystem::path path_;
  std::optional<TLibraryFile> file_;
  void *handle_ = nullptr;
  PluginNameKV7Fn name_ = nullptr;
  PluginExecKV7Fn exec_ = nullptr;
  TResult loaded_;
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
