// Header set-up and grid completion: which bytes are written, and the exact
// values of the interpolation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "support.h"
#include "uShapeGrid.h"

namespace lumivex {
namespace {

using test::GroupUntouched;
using test::MakeCanaryGrid;
using test::PointUntouched;

bool IsOrigin(const TDbl3D &p) {
  return p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0;
}

TEST(InitGridHeader, WritesThreeFieldsAndStartsAtTheLastColumn) {
  auto grid = MakeCanaryGrid();
  auto before = MakeCanaryGrid();
  const TPlacement start = InitGridHeader(grid.get());
  EXPECT_EQ(start.Cursor, 256);
  EXPECT_EQ(start.Group, 0);
  EXPECT_EQ(grid->Kind, 2);
  EXPECT_EQ(grid->RowCount, 5);
  EXPECT_EQ(grid->ColCount, 257);
  // Every other byte of the record is as it was.
  grid->Kind = before->Kind;
  grid->RowCount = before->RowCount;
  grid->ColCount = before->ColCount;
  EXPECT_EQ(std::memcmp(grid.get(), before.get(), sizeof(TShapeGrid)), 0);
}

TEST(CompleteGrid, NoUnitPlacedCollapsesEveryPointOntoTheOrigin) {
  for (const int step : {1, 2, 4, 8, 256}) {
    auto grid = MakeCanaryGrid();
    CompleteGrid(grid.get(), step, InitGridHeader(grid.get()).Cursor);
    for (int row = 0; row < kGridRows; ++row) {
      for (int col = 0; col < kColumnCount; ++col) {
        ASSERT_TRUE(IsOrigin(grid->Points[row][col]))
            << "step " << step << " at " << row << "," << col;
        ASSERT_TRUE(GroupUntouched(*grid, row, col));
      }
    }
  }
}

TEST(CompleteGrid, ACursorBeyondTheLastColumnIsTheLastColumn) {
  for (const int step : {1, 2, 3}) {
    auto beyond = MakeCanaryGrid();
    auto last = MakeCanaryGrid();
    CompleteGrid(beyond.get(), step, 1000);
    CompleteGrid(last.get(), step, 256);
    EXPECT_EQ(std::memcmp(beyond.get(), last.get(), sizeof(TShapeGrid)), 0) << step;
  }
}

TEST(CompleteGrid, AbandonedCursorOnlyInterpolates) {
  auto grid = MakeCanaryGrid();
  InitGridHeader(grid.get());
  for (int col = 0; col < kColumnCount; col += 2) {
    grid->Points[0][col] = TDbl3D{{double(col), 0, 4}};
    grid->Points[4][col] = TDbl3D{{double(col), 8, 0}};
  }
  CompleteGrid(grid.get(), 2, -1);
  EXPECT_EQ(grid->Points[0][100][0], 100.0); // edge rows kept
  EXPECT_EQ(grid->Points[4][100][1], 8.0);
  EXPECT_EQ(grid->Points[2][100][1], 4.0);   // inner row from the edges
  EXPECT_EQ(grid->Points[2][101][0], 101.0); // between two anchors
}

TEST(InterpolateGrid, StepOneFillsOnlyTheInnerRows) {
  auto grid = MakeCanaryGrid();
  InitGridHeader(grid.get());
  for (int col = 0; col < kColumnCount; ++col) {
    grid->Points[0][col] = TDbl3D{{double(col), 1, 1}};
    grid->Points[4][col] = TDbl3D{{double(col), 5, -1}};
  }
  auto before = std::make_unique<TShapeGrid>(*grid);
  InterpolateGrid(grid.get(), 1);
  const double y[5] = {1, 2, 3, 4, 5};
  const double z[5] = {1, 0.5, 0, -0.5, -1};
  for (int col = 0; col < kColumnCount; ++col) {
    EXPECT_EQ(std::memcmp(&grid->Points[0][col], &before->Points[0][col], sizeof(TDbl3D)), 0);
    EXPECT_EQ(std::memcmp(&grid->Points[4][col], &before->Points[4][col], sizeof(TDbl3D)), 0);
    for (int row = 1; row <= 3; ++row) {
      ASSERT_EQ(grid->Points[row][col][0], double(col)) << row << "," << col;
      ASSERT_EQ(grid->Points[row][col][1], y[row]) << row << "," << col;
      ASSERT_EQ(grid->Points[row][col][2], z[row]) << row << "," << col;
    }
  }
}

TEST(InterpolateGrid, AcrossUsesTheWrittenForm) {
  // ((step - t) * a + t * b) / step, per coordinate and in that order.
  auto grid = MakeCanaryGrid();
  InitGridHeader(grid.get());
  const TDbl3D a{{0.1, -0.7, 1e308}};
  const TDbl3D b{{0.3, 0.9, 1e308}};
  for (int col = 0; col < kColumnCount; col += 4) {
    for (int row = 0; row < kGridRows; row += 4) {
      grid->Points[row][col] = (col % 8 == 0) ? a : b;
    }
  }
  InterpolateGrid(grid.get(), 4);
  for (int t = 1; t < 4; ++t) {
    for (int axis = 0; axis < 3; ++axis) {
      volatile double wa = 4 - t, wb = t;
      const double expected = (wa * a[axis] + wb * b[axis]) / 4.0;
      EXPECT_EQ(grid->Points[0][t][axis], expected) << "t " << t << " axis " << axis;
    }
  }
  // 3 * 1e308 overflows to infinity before the division: the form is kept.
  EXPECT_TRUE(std::isinf(grid->Points[0][1][2]));
}

TEST(CompleteGrid, StepThatDoesNotDivide256LeavesTheTopColumnsInnerRows) {
  auto grid = MakeCanaryGrid();
  CompleteGrid(grid.get(), 3, InitGridHeader(grid.get()).Cursor);
  // Anchors of the filling stage: 256, 253, ..., 1; of the interpolation: 0, 3, ..., 255.
  EXPECT_TRUE(IsOrigin(grid->Points[0][256]));
  EXPECT_TRUE(IsOrigin(grid->Points[4][256]));
  for (int row = 1; row <= 3; ++row) {
    EXPECT_TRUE(PointUntouched(*grid, row, 256)) << row;
  }
}

// CompleteGrid as the algorithm reads: the edge rows of the anchor columns
// from cursor down set to the origin, then the whole grid interpolated.
void FillThenInterpolate(TShapeGrid *grid, int step, int cursor) {
  for (int col = std::min(cursor, 256); col >= 0; col -= step) {
    grid->Points[0][col] = kZero3D;
    grid->Points[4][col] = kZero3D;
  }
  InterpolateGrid(grid, step);
}

TEST(CompleteGrid, IsTheFillingThenTheInterpolation) {
  struct Case {
    int step, cursor;
  };
  const Case cases[] = {
      {2, 194},         // the default unit's cursor: the columns below it are zero bytes
      {2, 256},         // no unit placed
      {1, 0},           // every column an anchor
      {1, 256},         // the same from the top
      {8, 96},          // a wider power of two
      {256, 0},         // the only anchors are 0 and 256
      {256, 256},       // no unit, the widest step that divides 256
      {2, 255},         // a cursor off the step's anchors: the filled columns are no anchors
      {3, 255},         // a multiple of a step that does not divide 256: down to column 0
      {3, 256},         // 256, 253, ..., 1: column 0 keeps its edges
      {5, 100},         // a multiple of 5, which does not divide 256
      {255, 255},       // the step itself as the cursor
      {300, 256},       // a step beyond the grid: only column 256 filled, column 0 anchored
      {INT32_MAX, 256}, // the widest step of all
      {2, -1},          // abandoned: only the interpolation
  };
  for (const Case &c : cases) {
    auto grid = MakeCanaryGrid();
    InitGridHeader(grid.get());
    // Edge rows that differ from column to column, so that any column filled
    // or interpolated from the wrong anchors shows.
    for (int col = 0; col < kColumnCount; ++col) {
      grid->Points[0][col] = TDbl3D{{double(col), 0.5, 3}};
      grid->Points[4][col] = TDbl3D{{-double(col), 0.25, -7}};
    }
    auto expected = std::make_unique<TShapeGrid>(*grid);
    CompleteGrid(grid.get(), c.step, c.cursor);
    FillThenInterpolate(expected.get(), c.step, c.cursor);
    EXPECT_EQ(std::memcmp(grid.get(), expected.get(), sizeof(TShapeGrid)), 0)
        << "step " << c.step << " cursor " << c.cursor;
  }
  // Column 0 of a step that does not divide 256, from a cursor that is a
  // multiple of it, ends at the origin in both edge rows.
  auto grid = MakeCanaryGrid();
  CompleteGrid(grid.get(), 3, 255);
  EXPECT_TRUE(IsOrigin(grid->Points[0][0]));
  EXPECT_TRUE(IsOrigin(grid->Points[4][0]));
}

TEST(CompleteGrid, StepBelowOneWritesNothing) {
  for (const int step : {0, -1, -256, INT32_MIN}) {
    auto grid = MakeCanaryGrid();
    auto before = MakeCanaryGrid();
    CompleteGrid(grid.get(), step, 256);
    InterpolateGrid(grid.get(), step);
    EXPECT_EQ(std::memcmp(grid.get(), before.get(), sizeof(TShapeGrid)), 0) << step;
  }
}

TEST(CompleteGrid, HugeStepTouchesOnlyColumnsInRange) {
  auto grid = MakeCanaryGrid();
  const int cursor = InitGridHeader(grid.get()).Cursor;
  grid->Points[0][0] = TDbl3D{{0, 0, 4}};
  grid->Points[4][0] = TDbl3D{{0, 0, 0}};
  CompleteGrid(grid.get(), INT32_MAX, cursor);
  EXPECT_TRUE(IsOrigin(grid->Points[0][256]));
  EXPECT_TRUE(IsOrigin(grid->Points[4][256]));
  EXPECT_TRUE(PointUntouched(*grid, 0, 255));
  EXPECT_TRUE(PointUntouched(*grid, 2, 128));
  // Column 0, the only interpolation anchor, keeps its edges and fills its inner rows.
  EXPECT_EQ(grid->Points[0][0][2], 4.0);
  EXPECT_EQ(grid->Points[2][0][2], 2.0);
}

} // namespace
} // namespace lumivex
