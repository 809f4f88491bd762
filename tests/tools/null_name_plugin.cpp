// A plug-in that gives no display name (PluginNameKV7 returns null) and
// leaves the record as the host handed it: a host must still run it.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) const std::uint16_t *PluginNameKV7(void) {
  return nullptr;
}

__attribute__((visibility("default"))) void PluginExecKV7(const std::uint16_t *const *, void *) {}

} // extern "C"
