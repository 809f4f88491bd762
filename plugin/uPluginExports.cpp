// The two functions the host calls; the only symbols the library exports.
#include <cstdint>
#include <string>

#include "lumivex/plugin.h"
#include "uBuildShape.h"
#include "uPanelConfig.h"

namespace {

// "Lumivex,7" as NUL-terminated UTF-16, in read-only data.
constexpr std::uint16_t kDisplayName[] = {'L', 'u', 'm', 'i', 'v', 'e', 'x', ',', '7', 0};

// The settings path copied out of the host's cell; empty for a null cell or
// a null path.
std::u16string CopyPath(const std::uint16_t *const *pathCell) {
  std::u16string path;
  if (pathCell != nullptr && *pathCell != nullptr) {
    for (const std::uint16_t *unit = *pathCell; *unit != 0; ++unit) {
      path.push_back(static_cast<char16_t>(*unit));
    }
  }
  return path;
}

} // namespace

extern "C" LUMIVEX_API const std::uint16_t *PluginNameKV7(void) {
  return kDisplayName;
}

extern "C" LUMIVEX_API void PluginExecKV7(const std::uint16_t *const *path_cell, void *grid) {
  if (grid == nullptr) {
    return;
  }
  // No C++ exception may reach a host: the only one possible is running out
  // of memory, and the run then ends where it stood.
  try {
    const std::u16string path = CopyPath(path_cell);
    lumivex::LoadSettings(path);
    lumivex::BuildShape(static_cast<lumivex::TShapeGrid *>(grid));
  } catch (...) {
  }
}
