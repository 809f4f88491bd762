// Runs the plug-in once on the settings file named by argv[1] and reports the
// process's peak memory, so that tests can compare it across file sizes.
// Prints "units=N peak_kib=K".
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "support.h"
#include "uPluginLoader.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_memory_probe SETTINGS\n");
    return 2;
  }
  const lumivex::host::TLoadedPlugin plugin(lumivex::test::PluginPath(LUMIVEX_PLUGIN_PATH));
  if (!plugin.Loaded().Ok()) {
    std::fprintf(stderr, "%s\n", plugin.Loaded().Error().c_str());
    return 1;
  }
  std::vector<std::uint8_t> record = lumivex::test::CanaryRecord();
  const lumivex::test::TPathCell cell{std::filesystem::path(argv[1])};
  plugin.Exec()(cell.Cell(), record.data());

  std::set<std::int32_t> units;
  for (int col = 0; col < LUMIVEX_GRID_COLUMNS; ++col) {
    if (!lumivex::test::Untouched(record.data(), lumivex::test::GroupOffset(0, col),
                                  LUMIVEX_GRID_GROUP_SIZE)) {
      std::int32_t group;
      std::memcpy(&group, &record[lumivex::test::GroupOffset(0, col)], sizeof group);
      units.insert(group);
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("units=%zu peak_kib=%ld\n", units.size(), usage.ru_maxrss);
  return 0;
}
