// Arbitrary bytes as the settings file of a whole run through PluginExecKV7,
// on a canary-filled record: the run must end, write the header it promises,
// and leave every other byte of the host's as it was.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumivex/plugin.h"
#include "support.h"

namespace {

std::int32_t ReadInt32(const std::uint8_t *at) {
  std::int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The settings file lives in memory; its path goes through /proc like any other.
  static const int fd = memfd_create("lumivex-settings", MFD_CLOEXEC);
  static const lumivex::test::TPathCell path(
      std::filesystem::path("/proc/self/fd/" + std::to_string(fd)));
  static std::vector<std::uint8_t> record = lumivex::test::CanaryRecord();
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
    std::abort();
  }

  PluginExecKV7(path.Cell(), record.data());

  if (record[LUMIVEX_GRID_KIND_OFFSET] != LUMIVEX_GRID_KIND ||
      ReadInt32(&record[LUMIVEX_GRID_ROW_COUNT_OFFSET]) != LUMIVEX_GRID_ROWS ||
      ReadInt32(&record[LUMIVEX_GRID_COL_COUNT_OFFSET]) != LUMIVEX_GRID_COLUMNS ||
      !lumivex::test::HostBytesChanged(record.data(), record.size()).empty()) {
    std::abort();
  }
  return 0;
}
