// Holds two files of record_sweep against each other: header fields and
// group numbers must match exactly, points within 1e-12 (two C runtimes'
// sin and cos may differ in the last bit). Usage: record_compare A B
#include <cmath>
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
// A record on disk is 12 header bytes, then the points, then the group numbers, in the order
// record_sweep writes them.
constexpr std::size_t kRecordBytes = 12 + kPointsBytes + kGroupsBytes;
constexpr double kTolerance = 1e-12;

std::vector<char> ReadAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: record_compare A B\n");
    return 2;
  }
  const std::vector<char> a = ReadAll(argv[1]);
  const std::vector<char> b = ReadAll(argv[2]);
  // An empty file, unequal lengths or a length that is not a multiple of kRecordBytes all exit 1
  // before any comparison.
  if (a.empty() || a.size() != b.size() || a.size() % kRecordBytes != 0) {
    std::fprintf(stderr, "record_compare: sizes differ or are not whole records (%zu, %zu)\n",
                 a.size(), b.size());
    return 1;
  }
  std::size_t differing = 0;
  double largest = 0;
  const std::size_t records = a.size() / kRecordBytes;
  for (std::size_t r = 0; r < records; ++r) {
    const char *ra = a.data() + r * kRecordBytes;
    const char *rb = b.data() + r * kRecordBytes;
    // Header and group bytes must match bit for bit; only the points get the tolerance.
    bool same = std::memcmp(ra, rb, 12) == 0 &&
                std::memcmp(ra + 12 + kPointsBytes, rb + 12 + kPointsBytes, kGroupsBytes) == 0;
    for (std::size_t i = 0; i < kPointsBytes / sizeof(double); ++i) {
      double x, y;
      std::memcpy(&x, ra + 12 + i * sizeof(double), sizeof x);
      std::memcpy(&y, rb + 12 + i * sizeof(double), sizeof y);
      // Two NaNs count as equal here, since NaN never compares equal to itself.
      if (std::isnan(x) && std::isnan(y)) {
        continue;
      }
      // Testing x == y first makes equal infinities give 0 rather than inf − inf = NaN.
      const double diff = x == y ? 0.0 : std::fabs(x - y);
      largest = std::fmax(largest, diff);
      // The negated form makes a NaN difference, NaN on one side only, count as a mismatch.
      if (!(diff <= kTolerance)) {
        same = false;
      }
    }
    // Only the first five differing records are named, while differing still counts all of them.
    if (!same && differing++ < 5) {
      std::fprintf(stderr, "record_compare: record %zu differs\n", r);
    }
  }
  std::printf("record_compare: %zu records, %zu differ, largest point difference %g\n", records,
              differing, largest);
  return differing == 0 ? 0 : 1;
}
