// Runs the plug-in over a sweep of settings files and writes every record -
// header fields, points and group numbers - to one file, so that two builds
// (Linux and Windows) can be held against each other by record_compare.
// Usage: record_sweep OUTPUT
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support.h"
#include "uPluginLoader.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: record_sweep OUTPUT\n");
    return 2;
  }
  const lumivex::host::TLoadedPlugin plugin(lumivex::test::PluginPath(LUMIVEX_PLUGIN_PATH));
  if (!plugin.Loaded().Ok()) {
    std::fprintf(stderr, "record_sweep: %s\n", plugin.Loaded().Error().c_str());
    return 1;
  }
  const lumivex::test::TempDir dir;
  const std::filesystem::path settings = dir.Path() / "sweep.ini";
  const lumivex::test::TPathCell cell(settings);

  std::ofstream out(argv[1], std::ios::binary);
  std::vector<std::uint8_t> record = lumivex::test::CanaryRecord();
  int records = 0;
  const auto run = [&](int type, int dimension, int count, int step, int twisted) {
    std::ofstream(settings, std::ios::binary | std::ios::trunc)
        << "[Setup]\nPanelType=" << type << "\nPanelDimension=" << dimension
        << "\nPanelCount=" << count << "\nPanelHeight=" << step << "\nPanelTwisted=" << twisted
        << "\n";
    std::fill(record.begin(), record.end(), lumivex::test::kCanary);
    plugin.Exec()(cell.Cell(), record.data());
    const auto put = [&](std::size_t from, std::size_t to) {
      out.write(reinterpret_cast<const char *>(record.data() + from),
                static_cast<std::streamsize>(to - from));
    };
    put(0, LUMIVEX_GRID_HEADER_END);
    put(LUMIVEX_GRID_POINTS_OFFSET, LUMIVEX_GRID_POINTS_END);
    put(LUMIVEX_GRID_GROUPS_OFFSET, LUMIVEX_GRID_GROUPS_END);
    ++records;
  };
  // A spread of the whole settings matrix.
  for (const int type : {0, 1, 2, 3, 4, 5, 6, 7}) {
    for (const int dimension : {0, 1, 2, 3}) {
      for (const int count : {0, 3, 8, 13}) {
        for (const int step : {1, 2, 3, 8}) {
          for (const int twisted : {0, 1}) {
            run(type, dimension, count, step, twisted);
          }
        }
      }
    }
  }
  // Every quad angle a run can reach: counts 1 to 64, twisted reaching j = count.
  for (const int type : {0, 4}) {
    for (const int dimension : {1, 2, 3}) {
      for (int count = 1; count <= 64; ++count) {
        for (const int twisted : {0, 1}) {
          run(type, dimension, count, 1, twisted);
        }
      }
    }
  }
  std::printf("record_sweep: %d records\n", records);
  return out ? 0 : 1;
}
