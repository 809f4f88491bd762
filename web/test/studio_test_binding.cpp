// The one export the module test needs beyond the page's module: the digest
// the kept golden sweep holds for a record, computed by the tests' own code
// on the record PluginExecKV7 fills when handed a settings file of these
// bytes and a record whose every byte is fill, as the native legs run it.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "golden_sweep.h"
#include "lumivex/plugin.h"

extern "C" EMSCRIPTEN_KEEPALIVE const char *studio_test_record_digest(const char *settings,
                                                                      int size, int fill) {
  static std::string digest;
  std::filesystem::create_directories("/studio-test");
  {
    std::ofstream out("/studio-test/settings.ini", std::ios::binary | std::ios::trunc);
    out.write(settings, size);
  }
  const std::u16string path = u"/studio-test/settings.ini";
  std::vector<std::uint16_t> cell(path.begin(), path.end());
  cell.push_back(0);
  const std::uint16_t *handed = cell.data();
  std::vector<std::uint8_t> record(LUMIVEX_GRID_MIN_SIZE, static_cast<std::uint8_t>(fill));
  PluginExecKV7(&handed, record.data());
  digest = lumivex::test::RecordDigest(record.data());
  return digest.c_str();
}
