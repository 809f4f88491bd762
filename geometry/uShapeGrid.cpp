#include "uShapeGrid.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lumivex {

static_assert(offsetof(TShapeGrid, Kind) == LUMIVEX_GRID_KIND_OFFSET);
static_assert(offsetof(TShapeGrid, RowCount) == LUMIVEX_GRID_ROW_COUNT_OFFSET);
static_assert(offsetof(TShapeGrid, ColCount) == LUMIVEX_GRID_COL_COUNT_OFFSET);
static_assert(offsetof(TShapeGrid, Points) == LUMIVEX_GRID_POINTS_OFFSET);
static_assert(sizeof(TDbl3D) == LUMIVEX_GRID_POINT_SIZE);
static_assert(sizeof(TShapeGrid::Points[0]) == LUMIVEX_GRID_POINT_ROW_STRIDE);
static_assert(offsetof(TShapeGrid, Points) + sizeof(TShapeGrid::Points) == LUMIVEX_GRID_POINTS_END);
static_assert(offsetof(TShapeGrid, Groups) == LUMIVEX_GRID_GROUPS_OFFSET);
static_assert(sizeof(TShapeGrid::Groups[0]) == LUMIVEX_GRID_GROUP_ROW_STRIDE);
static_assert(sizeof(TShapeGrid) == LUMIVEX_GRID_GROUPS_END);
static_assert(sizeof(TShapeGrid) == LUMIVEX_GRID_MIN_SIZE);
static_assert(sizeof(TShapeGrid::Groups[0][0]) == LUMIVEX_GRID_GROUP_SIZE);

namespace {

// The last row the plug-in fills; pass 1 runs from row 0 to it.
constexpr std::int32_t kLastRow = kGridRows - 1;

// out = (weightA * a + weightB * b) / divisor per coordinate: two products,
// one sum, one division, in that order.
void Blend(TDbl3D &out, double weightA, const TDbl3D &a, double weightB, const TDbl3D &b,
           double divisor) {
  for (int axis = 0; axis < 3; ++axis) {
    out[axis] = (weightA * a[axis] + weightB * b[axis]) / divisor;
  }
}

// Both passes over the anchors 0, step, 2 * step, ... up to the last column,
// from anchor first up: every column below anchor first is finished already.
void Interpolate(TShapeGrid *grid, std::int32_t step, std::int32_t first) {
  // The header this run wrote says 257 columns and 5 rows; the constants
  // say the same without reading the host's memory back.
  const std::int32_t last = kLastColumn / step;
  const std::int32_t m = kLastRow;
  // Pass 1: down each anchor column, from its two edge rows.
  for (std::int32_t i = first; i <= last; ++i) {
    const std::int32_t c = i * step;
    for (std::int32_t j = 1; j <= m - 1; ++j) {
      Blend(grid->Points[j][c], m - j, grid->Points[0][c], j, grid->Points[m][c], m);
    }
  }
  // Pass 2: across every row, edge rows included, between neighbouring
  // anchors (nothing to do for step 1).
  for (std::int32_t r = 0; r <= m; ++r) {
    TDbl3D *row = grid->Points[r];
    for (std::int32_t k = first; k <= last - 1; ++k) {
      const std::int32_t c0 = k * step;
      const std::int32_t c1 = (k + 1) * step;
      for (std::int32_t t = 1; t <= step - 1; ++t) {
        Blend(row[c0 + t], step - t, row[c0], t, row[c1], step);
      }
    }
  }
}

} // namespace

TPlacement InitGridHeader(TShapeGrid *grid) {
  grid->Kind = LUMIVEX_GRID_KIND;
  grid->RowCount = kGridRows;
  grid->ColCount = 1024 / (grid->RowCount - 1) + 1;
  static_assert(1024 / (kGridRows - 1) + 1 == kColumnCount);
  return TPlacement{grid->ColCount - 1, 0};
}

void CompleteGrid(TShapeGrid *grid, std::int32_t step, std::int32_t cursor) {
  if (step < 1) {
    return;
  }
  cursor = std::min(cursor, kLastColumn); // no column lies beyond the last
  if (cursor >= 0 && cursor % step == 0) {
    // A cursor that is a multiple of step makes the anchors from cursor down
    // interpolation anchors, all at the origin: every point between and on
    // them becomes (+0, +0, +0) - a blend of zeros by non-negative weights -
    // so they are written as zero bytes at once, and the interpolation
    // starts at cursor.
    for (int row = 0; row <= kLastRow; ++row) {
      std::memset(static_cast<void *>(grid->Points[row]), 0,
                  sizeof(TDbl3D) * static_cast<std::size_t>(cursor + 1));
    }
    Interpolate(grid, step, cursor / step);
    return;
  }
  while (cursor >= 0) {
    grid->Points[0][cursor] = kZero3D;
    grid->Points[kLastRow][cursor] = kZero3D;
    cursor = cursor - step;
  }
  InterpolateGrid(grid, step);
}

void InterpolateGrid(TShapeGrid *grid, std::int32_t step) {
  if (step < 1) {
    return;
  }
  Interpolate(grid, step, 0);
}

} // namespace lumivex
