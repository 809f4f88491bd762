#include "uShapeGrid.h"

#include <cstddef>

#include "lumivex/plugin.h"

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
static_assert(kGridRows == LUMIVEX_GRID_ROWS && kGridStride == LUMIVEX_GRID_COLUMNS);

std::int32_t GroupCounter = 0;

std::int32_t InitGridHeader(TShapeGrid *grid) {
  grid->Kind = LUMIVEX_GRID_KIND;
  grid->RowCount = kGridRows;
  grid->ColCount = 1024 / (grid->RowCount - 1) + 1;
  GroupCounter = 0;
  return grid->ColCount - 1;
}

void CompleteGrid(TShapeGrid *grid, std::int32_t step, std::int32_t cursor) {
  if (step < 1) {
    return;
  }
  const std::int32_t lastRow = grid->RowCount - 1;
  while (cursor >= 0) {
    grid->Points[0][cursor] = Zero3D;
    grid->Points[lastRow][cursor] = Zero3D;
    cursor = cursor - step;
  }
  InterpolateGrid(grid, step);
}

// (weightA * a + weightB * b) / divisor per coordinate: two products, one sum,
// one division, in that order.
static TDbl3D Blend(double weightA, const TDbl3D &a, double weightB, const TDbl3D &b,
                    double divisor) {
  TDbl3D result;
  for (int axis = 0; axis < 3; ++axis) {
    result[axis] = (weightA * a[axis] + weightB * b[axis]) / divisor;
  }
  return result;
}

void InterpolateGrid(TShapeGrid *grid, std::int32_t step) {
  if (step < 1) {
    return;
  }
  const std::int32_t last = grid->ColCount - 1;
  const std::int32_t m = grid->RowCount - 1;
  const std::int32_t n = last / step;

  // Pass 1: down each anchor column, from its two edge rows.
  for (std::int32_t i = 0; i <= n; ++i) {
    const std::int32_t c = i * step;
    for (std::int32_t j = 1; j <= m - 1; ++j) {
      grid->Points[j][c] = Blend(m - j, grid->Points[0][c], j, grid->Points[m][c], m);
    }
  }

  // Pass 2: across, between neighbouring anchor columns, edge rows included.
  if (step > 1) {
    for (std::int32_t k = 0; k <= n - 1; ++k) {
      const std::int32_t c0 = k * step;
      const std::int32_t c1 = (k + 1) * step;
      for (std::int32_t t = 1; t <= step - 1; ++t) {
        for (std::int32_t r = 0; r <= m; ++r) {
          grid->Points[r][c0 + t] =
              Blend(step - t, grid->Points[r][c0], t, grid->Points[r][c1], step);
        }
      }
    }
  }
}

} // namespace lumivex
