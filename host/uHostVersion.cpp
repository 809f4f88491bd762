#include "uHostVersion.h"

#include "lumivex/plugin.h"

namespace lumivex::host {

std::string ProgramVersion() {
  return std::string("lumivex-host ") + LUMIVEX_VERSION;
}

std::string PluginVersion(const std::filesystem::path &plugin, const std::string &displayName) {
  // The plug-in reports no version but its display name: "Name,Version".
  const std::size_t comma = displayName.rfind(',');
  const std::string version = comma == std::string::npos || comma + 1 == displayName.size()
                                  ? "unknown (no version in the display name)"
                                  : displayName.substr(comma + 1) + " (interface KV7)";
  return "plug-in:          " + plugin.string() + "\ndisplay name:     " + displayName +
         "\nplug-in version:  " + version + '\n';
}

} // namespace lumivex::host
