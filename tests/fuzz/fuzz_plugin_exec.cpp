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

namespace {

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::size_t kSlack = 4096; // host bytes past the record's end

// True when bytes from..to of record all still hold the canary.
bool Untouched(const std::vector<std::uint8_t> &record, std::size_t from, std::size_t to) {
  static const std::vector<std::uint8_t> canary(LUMIVEX_GRID_MIN_SIZE + kSlack, kCanary);
  return std::memcmp(record.data() + from, canary.data(), to - from) == 0;
}

std::int32_t ReadInt32(const std::uint8_t *at) {
  std::int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The settings file lives in memory; its path goes through /proc like any other.
  static const int fd = memfd_create("lumivex-settings", MFD_CLOEXEC);
  static std::vector<std::uint8_t> record(LUMIVEX_GRID_MIN_SIZE + kSlack, kCanary);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
    std::abort();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::u16string text(path.begin(), path.end());
  std::vector<std::uint16_t> cellText(text.begin(), text.end());
  cellText.push_back(0);
  const std::uint16_t *cell = cellText.data();

  PluginExecKV7(&cell, record.data());

  if (record[LUMIVEX_GRID_KIND_OFFSET] != LUMIVEX_GRID_KIND ||
      ReadInt32(&record[LUMIVEX_GRID_ROW_COUNT_OFFSET]) != LUMIVEX_GRID_ROWS ||
      ReadInt32(&record[LUMIVEX_GRID_COL_COUNT_OFFSET]) != LUMIVEX_GRID_COLUMNS) {
    std::abort();
  }
  // Everything but the header fields, the points and the group numbers.
  if (!Untouched(record, 1, LUMIVEX_GRID_ROW_COUNT_OFFSET) ||
      !Untouched(record, LUMIVEX_GRID_COL_COUNT_OFFSET + 4, LUMIVEX_GRID_POINTS_OFFSET) ||
      !Untouched(record, LUMIVEX_GRID_POINTS_END, LUMIVEX_GRID_GROUPS_OFFSET) ||
      !Untouched(record, LUMIVEX_GRID_GROUPS_END, record.size())) {
    std::abort();
  }
  return 0;
}
