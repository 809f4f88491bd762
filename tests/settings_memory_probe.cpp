// Runs the plug-in once on the settings file named by argv[1] and reports the
// process's peak memory, so that tests can compare it across file sizes.
// Prints "units=N peak_kib=K".
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "lumivex/plugin.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_memory_probe SETTINGS\n");
    return 2;
  }
  void *library = dlopen(LUMIVEX_PLUGIN_PATH, RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto exec = reinterpret_cast<PluginExecKV7Fn>(dlsym(library, "PluginExecKV7"));
  std::vector<std::uint8_t> record(LUMIVEX_GRID_MIN_SIZE, 0xFF);
  std::vector<std::uint16_t> path(argv[1], argv[1] + std::strlen(argv[1])); // ASCII paths only
  path.push_back(0);
  const std::uint16_t *cell = path.data();
  exec(&cell, record.data());

  std::set<std::int32_t> units;
  for (int col = 0; col < LUMIVEX_GRID_COLUMNS; ++col) {
    std::int32_t group;
    std::memcpy(&group, &record[LUMIVEX_GRID_GROUPS_OFFSET + col * 4], sizeof group);
    if (group != -1) {
      units.insert(group);
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("units=%zu peak_kib=%ld\n", units.size(), usage.ru_maxrss);
  return 0;
}
