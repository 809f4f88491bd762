// uHostVersion: what "lumivex-host --version" prints - the program's version
// and the loaded plug-in's display name and version.
#pragma once

#include <filesystem>
#include <string>

namespace lumivex::host {

// "lumivex-host 1.1.0": the program's version, the contract's (plugin.h).
std::string ProgramVersion();

// The loaded plug-in, one field a line as in the summary: its file, its
// display name and the version that name states after its comma ("Lumivex,7"
// is version 7 of the KV7 interface whose exports were found).
std::string PluginVersion(const std::filesystem::path &plugin, const std::string &displayName);

} // namespace lumivex::host
