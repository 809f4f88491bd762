// A plug-in that runs the real one, then multiplies every point of the
// record by LUMIVEX_FIXTURE_SCALE (1e5 when unset): the same faces, with the
// same units, at a size no shape of the real plug-in has - so large that the
// printable solids' arithmetic can lose them.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lumivex/plugin.h"

namespace {

void *Real(const char *name) {
  static void *library = ::dlopen(LUMIVEX_REAL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  return library == nullptr ? nullptr : ::dlsym(library, name);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const std::uint16_t *PluginNameKV7(void) {
  const auto name = reinterpret_cast<PluginNameKV7Fn>(Real("PluginNameKV7"));
  return name == nullptr ? nullptr : name();
}

__attribute__((visibility("default"))) void PluginExecKV7(const std::uint16_t *const *cell,
                                                          void *grid) {
  const auto exec = reinterpret_cast<PluginExecKV7Fn>(Real("PluginExecKV7"));
  if (exec == nullptr) {
    return;
  }
  exec(cell, grid);
  const char *text = std::getenv("LUMIVEX_FIXTURE_SCALE");
  const double scale = text != nullptr ? std::strtod(text, nullptr) : 1e5;
  auto *bytes = static_cast<unsigned char *>(grid);
  for (int row = 0; row < LUMIVEX_GRID_ROWS; ++row) {
    for (int column = 0; column < LUMIVEX_GRID_COLUMNS; ++column) {
      unsigned char *point = bytes + LUMIVEX_GRID_POINTS_OFFSET +
                             row * LUMIVEX_GRID_POINT_ROW_STRIDE + column * LUMIVEX_GRID_POINT_SIZE;
      for (int axis = 0; axis < 3; ++axis) {
        double value = 0;
        std::memcpy(&value, point + axis * sizeof value, sizeof value);
        value *= scale;
        std::memcpy(point + axis * sizeof value, &value, sizeof value);
      }
    }
  }
}

} // extern "C"
