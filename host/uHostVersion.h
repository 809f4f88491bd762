// uHostVersion: what "lumivex-host --version" prints - the program's version,
// and the loaded plug-in's file, display name, interface and own version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "uLibraryCheck.h"
#include "uPluginLoader.h"

namespace lumivex::host {

// "lumivex-host 1.1.0": the program's version, the contract's (plugin.h).
std::string ProgramVersion();

// The version the open plug-in file carries, such as "1.1.0": on Windows its
// version resource's file version, elsewhere its ELF note of owner
// "Lumivex", type 1. Reads only the headers and that resource or note (at
// most 64 KiB of notes), never the whole file. Nothing when the file
// carries none (a plug-in built elsewhere need not) or cannot be read.
std::optional<std::string> PluginFileVersion(const TLibraryFile &plugin);
// The same for the file at path, opened for it.
std::optional<std::string> PluginFileVersion(const std::filesystem::path &plugin);

// The loaded plug-in, one field a line as in the summary: its file, its
// display name, the interface whose exports were found (KV7, whose number
// the display name repeats after its comma) and the file's own version.
std::string PluginVersion(const TLoadedPlugin &plugin, const std::string &displayName);
// The same for the plug-in file at path, open as file.
std::string PluginVersion(const std::filesystem::path &path, const TLibraryFile &file,
                          const std::string &displayName);

} // namespace lumivex::host
