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

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "lumivex/plugin.h"

namespace {

// Returns the PluginExecKV7 entry, or null when the library or the symbol is missing. The library
// is never unloaded, so the pointer stays valid for the whole run.
PluginExecKV7Fn LoadExec() {
#if defined(_WIN32)
  // L"" joined with the macro's literal makes the path a wide string.
  HMODULE library = LoadLibraryW(L"" LUMIVEX_PLUGIN_PATH); // beside this program
  return library == nullptr ? nullptr
                            : reinterpret_cast<PluginExecKV7Fn>(reinterpret_cast<void *>(
                                  GetProcAddress(library, "PluginExecKV7")));
#else
  void *library = dlopen(LUMIVEX_PLUGIN_PATH, RTLD_NOW);
  return library == nullptr ? nullptr
                            : reinterpret_cast<PluginExecKV7Fn>(dlsym(library, "PluginExecKV7"));
#endif
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: record_sweep OUTPUT\n");
    return 2;
  }
  const PluginExecKV7Fn exec = LoadExec();
  if (exec == nullptr) {
    std::fprintf(stderr, "record_sweep: cannot load %s\n", LUMIVEX_PLUGIN_PATH);
    return 1;
  }
  // One settings file is rewritten for each combination and removed at the end.
  const std::filesystem::path settings =
      std::filesystem::temp_directory_path() / "lumivex-record-sweep.ini";
  const std::u16string path = settings.u16string();
  // The host hands over the path as NUL-terminated UTF-16, and exec receives the address of the
  // cell holding its pointer.
  std::vector<std::uint16_t> cellText(path.begin(), path.end());
  cellText.push_back(0);
  const std::uint16_t *cell = cellText.data();

  std::ofstream out(argv[1], std::ios::binary);
  std::vector<std::uint8_t> record(LUMIVEX_GRID_MIN_SIZE);
  int records = 0;
  // This gives 8 × 4 × 4 × 4 × 2 = 1024 records, always in this order, so two output files line up
  // record by record.
  for (const int type : {0, 1, 2, 3, 4, 5, 6, 7}) {
    for (const int dimension : {0, 1, 2, 3}) {
      for (const int count : {0, 3, 8, 13}) {
        for (const int step : {1, 2, 3, 8}) {
          for (const int twisted : {0, 1}) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before exec reads it.
            std::ofstream(settings, std::ios::binary | std::ios::trunc)
                << "[Setup]\nPanelType=" << type << "\nPanelDimension=" << dimension
                << "\nPanelCount=" << count << "\nPanelHeight=" << step
                << "\nPanelTwisted=" << twisted << "\n";
            // Refilling with 0xA5 before every call means bytes the plug-in skips hold the same
            // value in both builds.
            std::fill(record.begin(), record.end(), std::uint8_t{0xA5});
            exec(&cell, record.data());
            const auto put = [&](std::size_t from, std::size_t to) {
              out.write(reinterpret_cast<const char *>(record.data() + from),
                        static_cast<std::streamsize>(to - from));
            };
            // Only the header, points and groups are written, matching kRecordBytes in
            // record_compare.
            put(0, 12);
            put(LUMIVEX_GRID_POINTS_OFFSET, LUMIVEX_GRID_POINTS_END);
            put(LUMIVEX_GRID_GROUPS_OFFSET, LUMIVEX_GRID_GROUPS_END);
            ++records;
          }
        }
      }
    }
  }
  std::filesystem::remove(settings);
  std::printf("record_sweep: %d records\n", records);
  // Exit status 1 reports any failed write to the output.
  return out ? 0 : 1;
}
