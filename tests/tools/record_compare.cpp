// Holds two files of record_sweep against each other, byte for byte, and
// names the first record and the first point or group number that differ.
// Usage: record_compare A B
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "lumivex/plugin.h"

namespace {

constexpr std::size_t kPointsBytes = LUMIVEX_GRID_POINTS_END - LUMIVEX_GRID_POINTS_OFFSET;
constexpr std::size_t kGroupsBytes = LUMIVEX_GRID_GROUPS_END - LUMIVEX_GRID_GROUPS_OFFSET;
constexpr std::size_t kRecordBytes = LUMIVEX_GRID_HEADER_END + kPointsBytes + kGroupsBytes;

std::vector<char> ReadAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Says where in record r the first differing byte, at offset, lies.
void Describe(std::size_t r, std::size_t offset, const char *a, const char *b) {
  if (offset < LUMIVEX_GRID_HEADER_END) {
    std::fprintf(stderr, "record_compare: record %zu: header byte %zu differs\n", r, offset);
    return;
  }
  offset -= LUMIVEX_GRID_HEADER_END;
  if (offset < kPointsBytes) {
    const std::size_t point = offset / LUMIVEX_GRID_POINT_SIZE;
    const std::size_t coordinate = offset % LUMIVEX_GRID_POINT_SIZE / sizeof(double);
    const std::size_t at =
        LUMIVEX_GRID_HEADER_END + point * LUMIVEX_GRID_POINT_SIZE + coordinate * sizeof(double);
    double x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    std::fprintf(stderr,
                 "record_compare: record %zu: point (row %zu, column %zu) coordinate %zu: "
                 "%.17g vs %.17g\n",
                 r, point / LUMIVEX_GRID_COLUMNS, point % LUMIVEX_GRID_COLUMNS, coordinate, x, y);
    return;
  }
  const std::size_t group = (offset - kPointsBytes) / LUMIVEX_GRID_GROUP_SIZE;
  std::fprintf(stderr, "record_compare: record %zu: group number (row %zu, column %zu) differs\n",
               r, group / LUMIVEX_GRID_COLUMNS, group % LUMIVEX_GRID_COLUMNS);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: record_compare A B\n");
    return 2;
  }
  const std::vector<char> a = ReadAll(argv[1]);
  const std::vector<char> b = ReadAll(argv[2]);
  if (a.empty() || a.size() != b.size() || a.size() % kRecordBytes != 0) {
    std::fprintf(stderr, "record_compare: sizes differ or are not whole records (%zu, %zu)\n",
                 a.size(), b.size());
    return 1;
  }
  std::size_t differing = 0;
  const std::size_t records = a.size() / kRecordBytes;
  for (std::size_t r = 0; r < records; ++r) {
    const char *ra = a.data() + r * kRecordBytes;
    const char *rb = b.data() + r * kRecordBytes;
    if (std::memcmp(ra, rb, kRecordBytes) == 0) {
      continue;
    }
    if (differing++ < 5) {
      std::size_t offset = 0;
      while (ra[offset] == rb[offset]) {
        ++offset;
      }
      Describe(r, offset, ra, rb);
    }
  }
  std::printf("record_compare: %zu records, %zu differ\n", records, differing);
  return differing == 0 ? 0 : 1;
}
