// The two functions the host calls; the only symbols the library exports.
#include <cstdint>

#include "lumivex/plugin.h"
#include "uBuildShape.h"
#include "uFloatEnvironment.h"
#include "uPanelConfig.h"

namespace {

// "Lumivex,7" as NUL-terminated UTF-16, in read-only data.
constexpr std::uint16_t kDisplayName[] = {'L', 'u', 'm', 'i', 'v', 'e', 'x', ',', '7', 0};

#if defined(__ELF__)
// The library's own version, which its two exports do not give (the 7 of
// the display name is the interface's, as in KV7): an ELF note of owner
// "Lumivex", type 1, that `readelf -n` shows and lumivex-host --version
// reads. On Windows the DLL's version resource says the same.
struct TVersionNote {
  std::uint32_t NameSize = sizeof "Lumivex";
  std::uint32_t DescriptionSize = sizeof LUMIVEX_VERSION;
  std::uint32_t Type = 1;
  char Name[(sizeof "Lumivex" + 3) / 4 * 4] = "Lumivex";
  char Description[(sizeof LUMIVEX_VERSION + 3) / 4 * 4] = LUMIVEX_VERSION;
};
[[gnu::used, gnu::section(".note.lumivex.version")]] alignas(4) const TVersionNote kVersionNote{};
#endif

} // namespace

extern "C" LUMIVEX_API const std::uint16_t *PluginNameKV7(void) {
  return kDisplayName;
}

// Nothing in a run allocates or throws: the settings are read through fixed
// buffers and the geometry works in fixed arrays, so the record is final on
// every way out. Everything a run needs lives on this thread's stack.
extern "C" LUMIVEX_API void PluginExecKV7(const std::uint16_t *const *path_cell, void *grid) {
  if (grid == nullptr) {
    return;
  }
  [[maybe_unused]] const lumivex::TDefaultFloatEnvironment floatEnvironment;
  const std::uint16_t *path = path_cell != nullptr ? *path_cell : nullptr;
  const lumivex::TPanelConfig config = lumivex::LoadSettings(path);
  lumivex::BuildShape(static_cast<lumivex::TShapeGrid *>(grid), config);
}
