// A loadable library that is not a Lumivex plug-in: it exports the display
// name function only, so a host must refuse it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) const std::uint16_t *PluginNameKV7(void) {
  static const std::uint16_t name[] = {'X', 0};
  return name;
}
