#include "uPanelUnit.h"

#include <algorithm>
#include <cmath>

namespace lumivex {

bool NearlyEqual(double x, double y) {
  const double d = x - y;
  return d > -NormalTolerance && NormalTolerance > d;
}

bool IsRepeatedNormal(const TNormalList &list, std::int32_t k) {
  for (std::int32_t i = 0; i < k; ++i) {
    if (NearlyEqual(list[i][0], list[k][0]) && NearlyEqual(list[i][1], list[k][1]) &&
        NearlyEqual(list[i][2], list[k][2])) {
      return true;
    }
  }
  return false;
}

// True when 4 * dimension * count * step columns fit at or below cursor. The
// product is never formed, so no size of count or step can overflow it.
static bool UnitFits(std::int32_t dimension, std::int32_t count, std::int32_t step,
                     std::int32_t cursor) {
  if (cursor < 0) {
    return false;
  }
  const std::int64_t columnsPerStep = std::int64_t{4} * dimension * count; // below 2^35
  return columnsPerStep <= cursor / step;
}

// Stores one column pair (row 0 and the last row) at cursor and returns the
// cursor one step further down.
static std::int32_t WriteColumnPair(TShapeGrid *grid, std::int32_t cursor, std::int32_t step,
                                    const TDbl3D &first, const TDbl3D &second) {
  grid->Points[0][cursor] = first;
  grid->Points[grid->RowCount - 1][cursor] = second;
  return cursor - step;
}

// Angle of quad j of count, product first: (j * 2 pi) / count.
static double QuadAngle(std::int64_t j, std::int32_t count) {
  return (static_cast<double>(j) * kFullTurn) / static_cast<double>(count);
}

std::int32_t AddPanelUnit(TShapeGrid *grid, TDbl3D centre, double radius, std::int32_t dimension,
                          std::int32_t count, std::int32_t step, std::int32_t cursor,
                          bool twisted) {
  if (dimension < 0 || dimension > kAxisSets || count < 0 || step < 1) {
    return cursor;
  }
  if (!UnitFits(dimension, count, step, cursor)) {
    return cursor;
  }

  const std::int32_t start = cursor;
  const std::int32_t firstColumn = grid->ColCount - 1;
  TNormalList normals(static_cast<std::size_t>(dimension) * static_cast<std::size_t>(count));
  std::int32_t k = 0;

  // Cosine and sine of every quad angle, once per unit: each axis set, and
  // each twisted lower edge (the next quad's angle), reuses the same values.
  struct TAngle {
    double Cos, Sin;
  };
  std::vector<TAngle> angles(static_cast<std::size_t>(count) + (twisted ? 1 : 0));
  for (std::size_t j = 0; j < angles.size(); ++j) {
    const double theta = QuadAngle(static_cast<std::int64_t>(j), count);
    angles[j] = {std::cos(theta), std::sin(theta)};
  }

  for (std::int32_t d = 0; d < dimension; ++d) {
    const int a0 = AxisTable[d][0];
    const int a1 = AxisTable[d][1];
    const int a2 = AxisTable[d][2];
    for (std::int32_t j = 0; j < count; ++j) {
      const TAngle &upper = angles[j];
      const TAngle &lower = twisted ? angles[j + 1] : upper;
      const double c = radius * upper.Cos;
      const double s = radius * upper.Sin;
      const double cLower = radius * lower.Cos;
      const double sLower = radius * lower.Sin;

      TDbl3D p1{}, p2{}, p3{}, p4{};
      p1[a0] = centre[a0] + c;
      p1[a1] = centre[a1] + s;
      p1[a2] = centre[a2] + radius;
      p2[a0] = centre[a0] - c;
      p2[a1] = centre[a1] - s;
      p2[a2] = centre[a2] + radius;
      p3[a0] = centre[a0] + cLower;
      p3[a1] = centre[a1] + sLower;
      p3[a2] = centre[a2] - radius;
      p4[a0] = centre[a0] - cLower;
      p4[a1] = centre[a1] - sLower;
      p4[a2] = centre[a2] - radius;

      normals[k] = TriangleNormal(p1, p2, p3);
      if (!IsRepeatedNormal(normals, k)) {
        // Leading bridge, upper edge, lower edge, trailing bridge; the very
        // first quad of a run has no leading bridge.
        const TDbl3D *const columnPairs[4][2] = {{&p1, &p1}, {&p1, &p2}, {&p3, &p4}, {&p3, &p3}};
        for (int w = (cursor == firstColumn) ? 1 : 0; w < 4; ++w) {
          cursor = WriteColumnPair(grid, cursor, step, *columnPairs[w][0], *columnPairs[w][1]);
          if (cursor < 0) {
            return -1;
          }
        }
      }
      k = k + 1;
    }
  }

  // Every column the unit took, bridges and the gaps between them included:
  // start down to cursor + step.
  if (std::int64_t{cursor} + step <= start) {
    for (std::int32_t row = 0; row < grid->RowCount; ++row) {
      std::fill(&grid->Groups[row][cursor + step], &grid->Groups[row][start] + 1, GroupCounter);
    }
  }
  GroupCounter = GroupCounter + 1;
  return cursor;
}

} // namespace lumivex
