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

TRepeatFinder::TRepeatFinder(const TNormalList &list) : list_(list) {
  byX_.reserve(list.size());
}

bool TRepeatFinder::IsRepeated(std::int32_t k) {
  const TDbl3D &n = list_[k];
  if (std::isnan(n[0])) {
    return false; // matches nothing, and nothing later matches it
  }
  const auto position = std::lower_bound(
      byX_.begin(), byX_.end(), n[0], [this](std::int32_t i, double x) { return list_[i][0] < x; });
  // x - n[0] only grows along byX_, so the entries whose x is NearlyEqual
  // stand together around position: walk out both ways while it holds.
  bool repeated = false;
  const auto matches = [&](std::int32_t i) {
    return NearlyEqual(list_[i][1], n[1]) && NearlyEqual(list_[i][2], n[2]);
  };
  for (auto it = position; !repeated && it != byX_.begin();) {
    --it;
    if (!NearlyEqual(list_[*it][0], n[0])) {
      break;
    }
    repeated = matches(*it);
  }
  for (auto it = position; !repeated && it != byX_.end(); ++it) {
    if (!NearlyEqual(list_[*it][0], n[0])) {
      break;
    }
    repeated = matches(*it);
  }
  byX_.insert(position, k);
  return repeated;
}

namespace {

// True when 4 * dimension * count * step columns fit at or below cursor. The
// product is never formed, so no size of count or step can overflow it.
bool UnitFits(std::int32_t dimension, std::int32_t count, std::int32_t step, std::int32_t cursor) {
  if (cursor < 0) {
    return false;
  }
  const std::int64_t columnsPerStep = std::int64_t{4} * dimension * count; // below 2^35
  return columnsPerStep <= cursor / step;
}

// Stores one column pair (row 0 and the last row) at cursor and returns the
// cursor one step further down.
std::int32_t WriteColumnPair(TShapeGrid *grid, std::int32_t cursor, std::int32_t step,
                             const TDbl3D &first, const TDbl3D &second) {
  grid->Points[0][cursor] = first;
  grid->Points[grid->RowCount - 1][cursor] = second;
  return cursor - step;
}

// Cosine and sine of one quad angle.
struct TAngle {
  double Cos, Sin;
};

// The corners of a quad: P1, P2 the upper edge, P3, P4 the lower edge.
struct TQuad {
  TDbl3D P1, P2, P3, P4;
};

// The point whose coordinates along the axes (a0, a1, a2) of axis set d are
// (u, v, w), built in registers rather than by indexed stores.
constexpr TDbl3D OnAxes(int d, double u, double v, double w) {
  switch (d) {
  case 0:
    return TDbl3D{{u, v, w}};
  case 1:
    return TDbl3D{{w, u, v}};
  default:
    return TDbl3D{{v, w, u}};
  }
}

// OnAxes places each coordinate where AxisTable says.
constexpr bool OnAxesFollowsAxisTable() {
  for (int d = 0; d < kAxisSets; ++d) {
    const TDbl3D p = OnAxes(d, 1.0, 2.0, 3.0);
    if (p[AxisTable[d][0]] != 1.0 || p[AxisTable[d][1]] != 2.0 || p[AxisTable[d][2]] != 3.0) {
      return false;
    }
  }
  return true;
}
static_assert(OnAxesFollowsAxisTable());

// Corners of quad upper/lower (the angles of its upper and lower edge) in
// axis set d of a unit.
TQuad QuadCorners(const TDbl3D &centre, double radius, int d, const TAngle &upper,
                  const TAngle &lower) {
  const double u = centre[AxisTable[d][0]];
  const double v = centre[AxisTable[d][1]];
  const double w = centre[AxisTable[d][2]];
  const double c = radius * upper.Cos;
  const double s = radius * upper.Sin;
  const double cLower = radius * lower.Cos;
  const double sLower = radius * lower.Sin;
  return TQuad{OnAxes(d, u + c, v + s, w + radius), OnAxes(d, u - c, v - s, w + radius),
               OnAxes(d, u + cLower, v + sLower, w - radius),
               OnAxes(d, u - cLower, v - sLower, w - radius)};
}

// Angle of quad j of count, product first: (j * 2 pi) / count.
double QuadAngle(std::int64_t j, std::int32_t count) {
  return (static_cast<double>(j) * kFullTurn) / static_cast<double>(count);
}

} // namespace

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
  const auto quadCount = static_cast<std::size_t>(dimension) * static_cast<std::size_t>(count);

  // Cosine and sine of every quad angle, once per unit: each axis set, and
  // each twisted lower edge (the next quad's angle), reuses the same values.
  std::vector<TAngle> angles(static_cast<std::size_t>(count) + (twisted ? 1 : 0));
  for (std::size_t j = 0; j < angles.size(); ++j) {
    const double theta = QuadAngle(static_cast<std::int64_t>(j), count);
    angles[j] = {std::cos(theta), std::sin(theta)};
  }
  // Quad k is quad j = k mod count of axis set d = k div count.
  const auto corners = [&](std::size_t k) {
    const std::size_t j = k % static_cast<std::size_t>(count);
    return QuadCorners(centre, radius, static_cast<int>(k / static_cast<std::size_t>(count)),
                       angles[j], twisted ? angles[j + 1] : angles[j]);
  };

  // Every quad and its orientation first: they do not depend on each other,
  // so their square roots and divisions overlap.
  std::vector<TQuad> quads(quadCount);
  TNormalList normals(quadCount);
  for (std::size_t k = 0; k < quadCount; ++k) {
    quads[k] = corners(k);
    normals[k] = TriangleNormal(quads[k].P1, quads[k].P2, quads[k].P3);
  }

  // Then the quads that repeat no earlier orientation of the unit, in order.
  TRepeatFinder repeats(normals);
  for (std::size_t k = 0; k < quadCount; ++k) {
    if (repeats.IsRepeated(static_cast<std::int32_t>(k))) {
      continue;
    }
    const TQuad &q = quads[k];
    // Leading bridge, upper edge, lower edge, trailing bridge; the very first
    // quad of a run has no leading bridge.
    const TDbl3D *const columnPairs[4][2] = {
        {&q.P1, &q.P1}, {&q.P1, &q.P2}, {&q.P3, &q.P4}, {&q.P3, &q.P3}};
    for (int w = (cursor == firstColumn) ? 1 : 0; w < 4; ++w) {
      cursor = WriteColumnPair(grid, cursor, step, *columnPairs[w][0], *columnPairs[w][1]);
      if (cursor < 0) {
        return -1;
      }
    }
  }

  // Every column the unit took, bridges and the gaps between them included:
  // start down to cursor + step.
  if (std::int64_t{cursor} + step <= start) {
    const std::int32_t lowest = cursor + step; // no overflow: at most start
    const std::size_t columns = static_cast<std::size_t>(start - lowest) + 1;
    std::int32_t *const first = &grid->Groups[0][lowest];
    std::fill_n(first, columns, GroupCounter);
    for (std::int32_t row = 1; row < grid->RowCount; ++row) {
      std::copy_n(first, columns, &grid->Groups[row][lowest]);
    }
  }
  GroupCounter = GroupCounter + 1;
  return cursor;
}

} // namespace lumivex
