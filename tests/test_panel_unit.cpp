// The panel unit generator: where each quad's columns go, which quads are
// skipped as repeats, how much room a unit needs, and what it never writes.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "support.h"
#include "uPanelUnit.h"

namespace lumivex {
namespace {

using test::GroupUntouched;
using test::MakeCanaryGrid;
using test::PointUntouched;

constexpr double r = 0.9921875;

// Places a unit through AddPanelUnit at cursor with group number group.
TPlacement Place(TShapeGrid *grid, TDbl3D centre, double radius, std::int32_t dimension,
                 std::int32_t count, std::int32_t step, TPlacement at, bool twisted) {
  return AddPanelUnit(grid, TPanelUnit{centre, radius, dimension, count, step, twisted}, at);
}

TPlacement At(std::int32_t cursor, std::int32_t group = 0) {
  return TPlacement{cursor, group};
}

void ExpectPlacement(TPlacement got, std::int32_t cursor, std::int32_t group) {
  EXPECT_EQ(got.Cursor, cursor);
  EXPECT_EQ(got.Group, group);
}

void ExpectPoint(const TDbl3D &p, double x, double y, double z) {
  EXPECT_EQ(p[0], x);
  EXPECT_EQ(p[1], y);
  EXPECT_EQ(p[2], z);
}

TEST(AddPanelUnit, DefaultUnitColumnByColumn) {
  auto grid = MakeCanaryGrid();
  const TPlacement start = InitGridHeader(grid.get());
  ExpectPlacement(Place(grid.get(), kZero3D, r, 1, 8, 2, start, false), 194, 1);

  ExpectPoint(grid->Points[0][256], r, 0, r); // upper edge of quad 0, no leading bridge
  ExpectPoint(grid->Points[4][256], -r, 0, r);
  ExpectPoint(grid->Points[0][254], r, 0, -r); // lower edge
  ExpectPoint(grid->Points[4][254], -r, 0, -r);
  ExpectPoint(grid->Points[0][252], r, 0, -r); // trailing bridge
  ExpectPoint(grid->Points[4][252], r, 0, -r);
  // Quad 1 opens with its leading bridge at its upper corner P1.
  const double c1 = r * QuadAngleCosSin(1, 8).Cos;
  const double s1 = r * QuadAngleCosSin(1, 8).Sin;
  ExpectPoint(grid->Points[0][250], c1, s1, r);
  ExpectPoint(grid->Points[4][250], c1, s1, r);
  ExpectPoint(grid->Points[4][248], -c1, -s1, r);

  for (int col = 0; col < kColumnCount; ++col) {
    const bool anchor = col >= 196 && col % 2 == 0;
    const bool grouped = col >= 196;
    for (int row = 0; row < kGridRows; ++row) {
      const bool edgeRow = row == 0 || row == 4;
      ASSERT_EQ(PointUntouched(*grid, row, col), !(anchor && edgeRow)) << row << "," << col;
      ASSERT_EQ(GroupUntouched(*grid, row, col), !grouped) << row << "," << col;
      if (grouped) {
        ASSERT_EQ(grid->Groups[row][col], 0);
      }
    }
  }
}

struct RoomCase {
  int dimension;
  int count;
  bool twisted;
  int step;
  int start;
  TPlacement expected; // the unit placed at (start, group 0)
};

class AddPanelUnitReturns : public testing::TestWithParam<RoomCase> {};

TEST_P(AddPanelUnitReturns, CursorAfterRepeatsAreSkipped) {
  const RoomCase c = GetParam();
  auto grid = MakeCanaryGrid();
  InitGridHeader(grid.get());
  ExpectPlacement(
      Place(grid.get(), kZero3D, r, c.dimension, c.count, c.step, At(c.start), c.twisted),
      c.expected.Cursor, c.expected.Group);
}

INSTANTIATE_TEST_SUITE_P(
    KnownUnits, AddPanelUnitReturns,
    testing::Values(
        RoomCase{1, 8, false, 2, 256, {194, 1}}, // 8 quads, the first without a leading bridge
        RoomCase{2, 8, false, 2, 256, {146, 1}}, // quads 2 and 6 of the second set repeat
        RoomCase{3, 8, false, 2, 256, {114, 1}}, // six quads repeat
        RoomCase{3, 4, false, 2, 256, {210, 1}}, // six of twelve repeat
        RoomCase{1, 8, true, 2, 256, {194, 1}},  // twisted: no repeats either
        RoomCase{2, 8, true, 2, 256, {130, 1}}, RoomCase{3, 8, true, 2, 256, {66, 1}},
        RoomCase{1, 32, false, 2, 256, {2, 1}},   // needs exactly 256 columns
        RoomCase{1, 33, false, 2, 256, {256, 0}}, // needs 264: does not fit
        RoomCase{1, 1, false, 1, 4, {0, 1}},      // its last column is 1: ends at 0, not abandoned
        RoomCase{1, 2, false, 2, 16, {0, 1}}),    // the same two steps apart
    [](const testing::TestParamInfo<RoomCase> &info) {
      const RoomCase &c = info.param;
      return "dimension" + std::to_string(c.dimension) + "_count" + std::to_string(c.count) +
             (c.twisted ? "_twisted" : "_flat") + "_step" + std::to_string(c.step) + "_at" +
             std::to_string(c.start);
    });

// Units that place nothing: the record is left as it was, every byte.
TEST(AddPanelUnit, PlacesNothing) {
  struct Case {
    const char *what;
    int dimension, count, step;
    TPlacement at, expected;
  };
  const Case cases[] = {
      {"needs 264 columns", 1, 33, 2, {256, 3}, {256, 3}},
      {"needs 64 columns, 63 left", 1, 8, 2, {63, 3}, {63, 3}},
      // No axis set or no quad, whatever the count: no work, the counter advances.
      {"empty", 0, 8, 2, {256, 0}, {256, 1}},
      {"empty", 1, 0, 2, {256, 0}, {256, 1}},
      {"empty", 0, 0, 2, {256, 0}, {256, 1}},
      {"empty", 0, INT32_MAX, 2, {256, 0}, {256, 1}},
      {"empty", 0, 536870912, 2, {256, 0}, {256, 1}},
      // Numbers without meaning are refused.
      {"refused", 4, 8, 2, {256, 0}, {256, 0}},
      {"refused", -1, 8, 2, {256, 0}, {256, 0}},
      {"refused", INT32_MAX, 1, 1, {256, 0}, {256, 0}},
      {"refused", 1, -1, 2, {256, 0}, {256, 0}},
      {"refused", 1, INT32_MIN, 2, {256, 0}, {256, 0}},
      {"refused", 1, 8, 0, {256, 0}, {256, 0}},
      {"refused", 1, 8, -2, {256, 0}, {256, 0}},
      {"refused", 1, 0, 0, {256, 0}, {256, 0}},
      // 4 * dimension * count * step in 32 or even 64 bits would wrap to a
      // small number; each needs far more than 256 columns.
      {"2^34, 0 in 32 bits", 1, 0x40000000, 4, {256, 0}, {256, 0}},
      {"2^32", 1, 0x20000000, 2, {256, 0}, {256, 0}},
      {"2^63", 3, INT32_MAX, INT32_MAX, {256, 0}, {256, 0}},
      {"2^63", 2, 1 << 30, 1 << 30, {256, 0}, {256, 0}},
      {"huge step", 1, 1, INT32_MAX, {256, 0}, {256, 0}},
      // A cursor beyond the last column, or an abandoned run.
      {"beyond", 1, 1, 1, {257, 0}, {257, 0}},
      {"beyond", 1, 1, 1, {300, 0}, {300, 0}},
      {"beyond", 1, 1, 1, {INT32_MAX, 0}, {INT32_MAX, 0}},
      {"abandoned", 1, 8, 2, {-1, 2}, {-1, 2}},
      {"abandoned, empty", 0, 0, 2, {-1, 2}, {-1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ": " << c.dimension << " " << c.count << " "
                                    << c.step << " at " << c.at.Cursor);
    auto grid = MakeCanaryGrid();
    InitGridHeader(grid.get());
    auto before = std::make_unique<TShapeGrid>(*grid);
    ExpectPlacement(Place(grid.get(), kZero3D, r, c.dimension, c.count, c.step, c.at, false),
                    c.expected.Cursor, c.expected.Group);
    EXPECT_EQ(std::memcmp(grid.get(), before.get(), sizeof(TShapeGrid)), 0);
  }
}

TEST(AddPanelUnit, SecondUnitOpensWithABridgeAndLeavesAGap) {
  auto grid = MakeCanaryGrid();
  const TPlacement first =
      Place(grid.get(), TDbl3D{{0.5, 0, 0}}, 0.25, 1, 4, 2, InitGridHeader(grid.get()), false);
  const int cursor = first.Cursor;
  ASSERT_EQ(cursor, 256 - 15 * 2);
  const TPlacement after = Place(grid.get(), TDbl3D{{-0.5, 0, 0}}, 0.25, 1, 4, 2, first, false);
  const int second = after.Cursor;
  EXPECT_EQ(second, cursor - 16 * 2);
  // Leading bridge of the second unit's first quad: P1 in both edge rows.
  ExpectPoint(grid->Points[0][cursor], -0.25, 0, 0.25);
  ExpectPoint(grid->Points[4][cursor], -0.25, 0, 0.25);
  for (int row = 0; row < kGridRows; ++row) {
    EXPECT_EQ(grid->Groups[row][cursor + 2], 0);
    EXPECT_TRUE(GroupUntouched(*grid, row, cursor + 1)); // the gap between the units
    EXPECT_EQ(grid->Groups[row][cursor], 1);
    EXPECT_EQ(grid->Groups[row][second + 2], 1);
    EXPECT_TRUE(GroupUntouched(*grid, row, second + 1));
  }
  EXPECT_EQ(after.Group, 2);
}

TEST(AddPanelUnit, TwistedLowerEdgeIsTheNextQuadsUpperEdge) {
  auto grid = MakeCanaryGrid();
  ASSERT_EQ(Place(grid.get(), kZero3D, r, 1, 8, 2, InitGridHeader(grid.get()), true).Cursor, 194);
  // Quad j spans columns 256-8j (upper) and 254-8j (lower); quad j+1's
  // upper edge is at 248-8j. Same angle, opposite height.
  for (int j = 0; j < 7; ++j) {
    const int lower = 254 - 8 * j;
    const int nextUpper = 248 - 8 * j;
    for (const int row : {0, 4}) {
      EXPECT_EQ(grid->Points[row][lower][0], grid->Points[row][nextUpper][0]) << j;
      EXPECT_EQ(grid->Points[row][lower][1], grid->Points[row][nextUpper][1]) << j;
      EXPECT_EQ(grid->Points[row][lower][2], -r);
    }
  }
}

TEST(AddPanelUnit, SecondAxisSetRingsTheXAxis) {
  auto grid = MakeCanaryGrid();
  const TDbl3D centre{{0.125, 0.25, -0.375}};
  ASSERT_EQ(Place(grid.get(), centre, 0.5, 2, 1, 2, InitGridHeader(grid.get()), false).Cursor,
            256 - 7 * 2);
  // Axis set 1, quad 0 (bridge at 250, upper edge 248, lower edge 246):
  // y takes the cosine, z the sine, x the height.
  ExpectPoint(grid->Points[0][248], 0.125 + 0.5, 0.25 + 0.5, -0.375);
  ExpectPoint(grid->Points[4][248], 0.125 + 0.5, 0.25 - 0.5, -0.375);
  ExpectPoint(grid->Points[4][246], 0.125 - 0.5, 0.25 - 0.5, -0.375);
}

} // namespace
} // namespace lumivex
