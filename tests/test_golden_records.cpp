// Every record of a broad sweep of settings, reduced to digests and compared
// with the digests kept in tests/golden. The same bits must come out at every
// optimisation level and with every supported compiler; a change in any
// figure of any record shows here.
//
// After a deliberate change of the geometry, rewrite the file with
//   LUMIVEX_UPDATE_GOLDEN=1 ctest -R Golden
// and say in the commit why the figures moved.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support.h"
#include "uBuildShape.h"
#include "uPanelConfig.h"

namespace lumivex {
namespace {

// FNV-1a over a byte range.
std::uint64_t Fnv1a(std::uint64_t hash, const void *data, std::size_t size) {
  const auto *bytes = static_cast<const std::uint8_t *>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  }
  return hash;
}

std::string SweepKey(int type, int dimension, bool twisted) {
  std::ostringstream key;
  key << "type=" << type << " dimension=" << dimension << " twisted=" << twisted;
  return key.str();
}

// Digest of all records of one (type, dimension, twisted) over counts and steps.
std::uint64_t SweepDigest(TShapeGrid &grid, int type, int dimension, bool twisted) {
  static const int counts[] = {0, 1, 2, 3, 4, 5, 6, 8, 12, 16, 32, 33, 64};
  static const int steps[] = {1, 2, 3, 4, 5, 7, 8, 16, 256};
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const int count : counts) {
    for (const int step : steps) {
      std::memset(static_cast<void *>(&grid.Points), test::kCanary, sizeof grid.Points);
      std::memset(static_cast<void *>(&grid.Groups), test::kCanary, sizeof grid.Groups);
      BuildShape(&grid, TPanelConfig{type, dimension, count, step, twisted});
      hash = Fnv1a(hash, &grid, 12);
      hash = Fnv1a(hash, &grid.Points, sizeof grid.Points);
      hash = Fnv1a(hash, &grid.Groups, sizeof grid.Groups);
    }
  }
  return hash;
}

TEST(GoldenRecords, SweepMatchesKeptDigests) {
#if defined(_WIN32)
  GTEST_SKIP() << "the digests hold glibc's sin and cos; Windows records are held against "
                  "Linux's within 1e-12 instead (record_sweep, record_compare)";
#endif
  auto grid = test::MakeCanaryGrid();
  std::map<std::string, std::string> computed;
  for (int type = -1; type <= 7; ++type) {
    for (int dimension = 0; dimension <= 3; ++dimension) {
      for (const bool twisted : {false, true}) {
        std::ostringstream digest;
        digest << std::hex << SweepDigest(*grid, type, dimension, twisted);
        computed[SweepKey(type, dimension, twisted)] = digest.str();
      }
    }
  }

  const char *update = std::getenv("LUMIVEX_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(LUMIVEX_GOLDEN_FILE);
    for (const auto &[key, digest] : computed) {
      out << key << " digest=" << digest << "\n";
    }
    GTEST_SKIP() << "rewrote " << LUMIVEX_GOLDEN_FILE;
  }

  std::ifstream in(LUMIVEX_GOLDEN_FILE);
  ASSERT_TRUE(in) << "missing " << LUMIVEX_GOLDEN_FILE;
  std::map<std::string, std::string> kept;
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.rfind(" digest=");
    if (at != std::string::npos) {
      kept[line.substr(0, at)] = line.substr(at + 8);
    }
  }
  ASSERT_EQ(kept.size(), computed.size());
  for (const auto &[key, digest] : computed) {
    EXPECT_EQ(kept[key], digest) << key;
  }
}

} // namespace
} // namespace lumivex
