// Every record of a broad sweep of settings against two references: the
// digest kept in tests/golden/records.txt, and the record the plain model
// (reference_shape) computes. The same bits must come out at every
// optimisation level, with every compiler and on every system; a change in
// any figure of any record shows here, named by its settings and its first
// point that moved.
//
// After a deliberate change of the geometry, rewrite the kept digests with
//   LUMIVEX_UPDATE_GOLDEN=1 ctest -R Golden
// and say in the commit why the figures moved.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "golden_sweep.h"
#include "reference_shape.h"
#include "support.h"
#include "uBuildShape.h"

namespace lumivex {
namespace {

// Where two records first differ, in words.
std::string FirstDifference(const TShapeGrid &got, const TShapeGrid &expected) {
  const std::uint8_t *a = test::Bytes(got);
  const std::uint8_t *b = test::Bytes(expected);
  std::size_t at = 0;
  while (at < sizeof(TShapeGrid) && a[at] == b[at]) {
    ++at;
  }
  std::ostringstream out;
  out.precision(17);
  if (at == sizeof(TShapeGrid)) {
    out << "no byte differs";
  } else if (at < LUMIVEX_GRID_HEADER_END) {
    out << "header byte " << at;
  } else if (at >= LUMIVEX_GRID_POINTS_OFFSET && at < LUMIVEX_GRID_POINTS_END) {
    const std::size_t point = (at - LUMIVEX_GRID_POINTS_OFFSET) / LUMIVEX_GRID_POINT_SIZE;
    const int row = static_cast<int>(point / kColumnCount);
    const int col = static_cast<int>(point % kColumnCount);
    const auto show = [&](const TDbl3D &p) {
      out << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    };
    out << "point (row " << row << ", column " << col << ") is ";
    show(got.Points[row][col]);
    out << ", the plain model gives ";
    show(expected.Points[row][col]);
  } else if (at >= LUMIVEX_GRID_GROUPS_OFFSET && at < LUMIVEX_GRID_GROUPS_END) {
    const std::size_t group = (at - LUMIVEX_GRID_GROUPS_OFFSET) / LUMIVEX_GRID_GROUP_SIZE;
    const int row = static_cast<int>(group / kColumnCount);
    const int col = static_cast<int>(group % kColumnCount);
    out << "group number (row " << row << ", column " << col << ") is " << got.Groups[row][col]
        << ", the plain model gives " << expected.Groups[row][col];
  } else {
    out << "host byte " << at << " was written";
  }
  return out.str();
}

// The parts of a record a run writes set back to canary bytes; the rest of
// the record keeps them throughout (other tests watch the host's bytes).
void Recanary(TShapeGrid &grid) {
  std::memset(static_cast<void *>(&grid), test::kCanary, LUMIVEX_GRID_HEADER_END);
  std::memset(static_cast<void *>(&grid.Points), test::kCanary, sizeof grid.Points);
  std::memset(static_cast<void *>(&grid.Groups), test::kCanary, sizeof grid.Groups);
}

// The record config gives, built by the code and by the plain model, on
// canary-filled records made once.
struct TBoth {
  std::unique_ptr<TShapeGrid> Built = test::MakeCanaryGrid();
  std::unique_ptr<TShapeGrid> Model = test::MakeCanaryGrid();

  void Build(const TPanelConfig &config) {
    Recanary(*Built);
    Recanary(*Model);
    BuildShape(Built.get(), config);
    test::BuildReferenceShape(Model.get(), config);
  }

  bool Same() const {
    return std::memcmp(Built.get(), Model.get(), LUMIVEX_GRID_HEADER_END) == 0 &&
           std::memcmp(&Built->Points, &Model->Points, sizeof Built->Points) == 0 &&
           std::memcmp(&Built->Groups, &Model->Groups, sizeof Built->Groups) == 0;
  }
};

TEST(GoldenRecords, EveryRecordEqualsThePlainModel) {
  int differing = 0;
  TBoth both;
  for (const TPanelConfig &config : test::GoldenSweep()) {
    both.Build(config);
    if (!both.Same() && ++differing <= 5) {
      ADD_FAILURE() << test::SweepKey(config) << ": " << FirstDifference(*both.Built, *both.Model);
    }
  }
  EXPECT_EQ(differing, 0) << "records that differ from the plain model";
}

TEST(GoldenRecords, SweepMatchesKeptDigests) {
  std::map<std::string, std::string> computed;
  auto grid = test::MakeCanaryGrid();
  for (const TPanelConfig &config : test::GoldenSweep()) {
    Recanary(*grid);
    BuildShape(grid.get(), config);
    computed[test::SweepKey(config)] = test::RecordDigest(test::Bytes(*grid));
  }

  const char *update = std::getenv("LUMIVEX_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(LUMIVEX_GOLDEN_FILE, std::ios::binary);
    out << test::kGoldenHeader;
    for (const TPanelConfig &config : test::GoldenSweep()) {
      out << test::SweepKey(config) << ' ' << computed[test::SweepKey(config)] << '\n';
    }
    GTEST_SKIP() << "rewrote " << LUMIVEX_GOLDEN_FILE;
  }

  std::ifstream in(LUMIVEX_GOLDEN_FILE, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << LUMIVEX_GOLDEN_FILE;
  const std::map<std::string, std::string> kept = test::ParseGoldenDigests(in);
  ASSERT_EQ(kept.size(), computed.size()) << "the kept sweep is not this sweep: rewrite it";
  int differing = 0;
  TBoth both;
  for (const TPanelConfig &config : test::GoldenSweep()) {
    const std::string key = test::SweepKey(config);
    const auto found = kept.find(key);
    ASSERT_NE(found, kept.end()) << "no kept digest for " << key;
    if (found->second == computed[key] || ++differing > 5) {
      continue;
    }
    both.Build(config);
    const bool modelAgrees = both.Same();
    ADD_FAILURE() << key << ": digest " << computed[key] << ", kept " << found->second << "; "
                  << (modelAgrees ? "the plain model gives the same record, so the figures "
                                    "moved on purpose or the model moved with them"
                                  : FirstDifference(*both.Built, *both.Model));
  }
  EXPECT_EQ(differing, 0) << "records whose digest moved";
}

} // namespace
} // namespace lumivex
