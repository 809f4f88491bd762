#include "uPanelUnit.h"

#include <algorithm>
#include <cmath>

namespace lumivex {

bool NearlyEqual(double x, double y) {
  const double d = x - y;
  return d > -kNormalTolerance && kNormalTolerance > d;
}

void MarkRepeatedNormals(std::span<const TDbl3D> list, bool *repeated) {
  // The entries by x, NaN left out: a NaN x matches nothing.
  std::int32_t byX[kMaxUnitQuads];
  std::int32_t sorted = 0;
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(list.size()); ++k) {
    repeated[k] = false;
    if (!std::isnan(list[k][0])) {
      byX[sorted++] = k;
    }
  }
  std::sort(byX, byX + sorted,
            [list](std::int32_t a, std::int32_t b) { return list[a][0] < list[b][0]; });
  // The entries whose x is NearlyEqual to one's own follow it in a run: only
  // those pairs are compared, and the later entry of a matching pair repeats.
  for (std::int32_t p = 0; p < sorted; ++p) {
    const TDbl3D &a = list[byX[p]];
    for (std::int32_t q = p + 1; q < sorted && NearlyEqual(list[byX[q]][0], a[0]); ++q) {
      const TDbl3D &b = list[byX[q]];
      if (NearlyEqual(b[1], a[1]) && NearlyEqual(b[2], a[2])) {
        repeated[std::max(byX[p], byX[q])] = true;
      }
    }
  }
}

namespace {

// True when the unit's numbers describe a unit at all: an axis set per row of
// kAxisTable at most, no negative count, a step of at least one column.
bool IsMeaningful(const TPanelUnit &unit) {
  return unit.Dimension >= 0 && unit.Dimension <= kAxisSets && unit.Count >= 0 && unit.Step >= 1;
}

// True when cursor is a column of the grid, or -1 after an abandoned unit.
bool IsCursor(std::int32_t cursor) {
  return cursor >= -1 && cursor <= kLastColumn;
}

// True when 4 * dimension * count * step columns fit at or below cursor. The
// product is never formed, so no size of count or step can overflow it.
bool UnitFits(const TPanelUnit &unit, std::int32_t cursor) {
  if (cursor < 0) {
    return false;
  }
  const std::int64_t columnsPerStep = std::int64_t{4} * unit.Dimension * unit.Count; // < 2^35
  return columnsPerStep <= cursor / unit.Step;
}

// Which quad of a unit: quad Quad of the ring of axis set AxisSet.
struct TQuadIndex {
  std::int32_t AxisSet;
  std::int32_t Quad;
};

// The corners of a quad: P1, P2 the upper edge, P3, P4 the lower edge.
struct TQuad {
  TDbl3D P1, P2, P3, P4;
};

// The point whose coordinates along the axes (a0, a1, a2) of axis set d are
// those of local, built in registers rather than by indexed stores.
constexpr TDbl3D OnAxes(int d, const TDbl3D &local) {
  switch (d) {
  case 0:
    return local;
  case 1:
    return TDbl3D{{local[2], local[0], local[1]}};
  default:
    return TDbl3D{{local[1], local[2], local[0]}};
  }
}

// OnAxes places each coordinate where kAxisTable says.
constexpr bool OnAxesFollowsAxisTable() {
  for (int d = 0; d < kAxisSets; ++d) {
    const TDbl3D p = OnAxes(d, TDbl3D{{1.0, 2.0, 3.0}});
    if (p[kAxisTable[d][0]] != 1.0 || p[kAxisTable[d][1]] != 2.0 || p[kAxisTable[d][2]] != 3.0) {
      return false;
    }
  }
  return true;
}
static_assert(OnAxesFollowsAxisTable());

// The corners of quad at.Quad of axis set at.AxisSet of unit. Each twisted
// lower edge is turned on to the next quad's angle; the cosines and sines
// come from the table.
TQuad QuadCorners(const TPanelUnit &unit, TQuadIndex at) {
  const std::int32_t d = at.AxisSet;
  const std::int32_t j = at.Quad;
  const TAngle upper = QuadAngleCosSin(j, unit.Count);
  const TAngle lower = unit.Twisted ? QuadAngleCosSin(j + 1, unit.Count) : upper;
  const double u = unit.Centre[kAxisTable[d][0]];
  const double v = unit.Centre[kAxisTable[d][1]];
  const double w = unit.Centre[kAxisTable[d][2]];
  const double r = unit.Radius;
  const double c = r * upper.Cos;
  const double s = r * upper.Sin;
  const double cLower = r * lower.Cos;
  const double sLower = r * lower.Sin;
  return TQuad{OnAxes(d, TDbl3D{{u + c, v + s, w + r}}), OnAxes(d, TDbl3D{{u - c, v - s, w + r}}),
               OnAxes(d, TDbl3D{{u + cLower, v + sLower, w - r}}),
               OnAxes(d, TDbl3D{{u - cLower, v - sLower, w - r}})};
}

// Stores one column pair (row 0 and the last row) at cursor and returns the
// cursor one step further down.
std::int32_t WriteColumnPair(TShapeGrid *grid, std::int32_t cursor, std::int32_t step,
                             const TDbl3D &first, const TDbl3D &second) {
  grid->Points[0][cursor] = first;
  grid->Points[kGridRows - 1][cursor] = second;
  return cursor - step;
}

// The column pairs of quad q from cursor down, in order: leading bridge,
// upper edge, lower edge, trailing bridge - the very first quad of a run
// without a leading bridge. Returns the cursor below them, or -1 once a
// column would fall below 0.
std::int32_t WriteQuad(TShapeGrid *grid, const TQuad &q, std::int32_t step, std::int32_t cursor) {
  const TDbl3D *const columnPairs[4][2] = {
      {&q.P1, &q.P1}, {&q.P1, &q.P2}, {&q.P3, &q.P4}, {&q.P3, &q.P3}};
  for (int w = (cursor == kLastColumn) ? 1 : 0; w < 4; ++w) {
    cursor = WriteColumnPair(grid, cursor, step, *columnPairs[w][0], *columnPairs[w][1]);
    if (cursor < 0) {
      return -1;
    }
  }
  return cursor;
}

// The group number of at in every row of the columns the unit took,
// bridges and the gaps between them included: from at's cursor down to the
// last column written, one step above cursor.
void StampGroup(TShapeGrid *grid, TPlacement at, std::int32_t cursor, std::int32_t step) {
  const std::int32_t start = at.Cursor;
  const std::int32_t group = at.Group;
  if (std::int64_t{cursor} + step > start) {
    return; // the unit wrote no column
  }
  const std::int32_t lowest = cursor + step; // no overflow: at most start
  const auto columns = static_cast<std::size_t>(start - lowest) + 1;
  std::int32_t *const first = &grid->Groups[0][lowest];
  std::fill_n(first, columns, group);
  for (int row = 1; row < kGridRows; ++row) {
    std::copy_n(first, columns, &grid->Groups[row][lowest]);
  }
}

} // namespace

TPlacement AddPanelUnit(TShapeGrid *grid, const TPanelUnit &unit, TPlacement at) {
  if (!IsMeaningful(unit) || !IsCursor(at.Cursor) || !UnitFits(unit, at.Cursor)) {
    return at;
  }
  // Fitting bounds the work: 4 * dimension * count <= 256 columns, so at
  // most kMaxUnitQuads quads.
  TQuad quads[kMaxUnitQuads];
  TDbl3D normals[kMaxUnitQuads];
  // The corners and orientation of every quad, quad j of axis set d at
  // d * count + j.
  std::int32_t count = 0;
  for (std::int32_t d = 0; d < unit.Dimension; ++d) {
    for (std::int32_t j = 0; j < unit.Count; ++j, ++count) {
      const TQuad q = QuadCorners(unit, {d, j});
      normals[count] = TriangleNormal(q.P1, q.P2, q.P3);
      quads[count] = q;
    }
  }
  // Which quads face as an earlier one of the unit does.
  bool repeated[kMaxUnitQuads];
  MarkRepeatedNormals(std::span<const TDbl3D>(normals, count), repeated);
  // The columns of every other quad, until a column would fall below 0.
  std::int32_t cursor = at.Cursor;
  for (std::int32_t k = 0; k < count && cursor >= 0; ++k) {
    if (!repeated[k]) {
      cursor = WriteQuad(grid, quads[k], unit.Step, cursor);
    }
  }
  if (cursor < 0) {
    return TPlacement{-1, at.Group}; // abandoned: no group numbers
  }
  StampGroup(grid, at, cursor, unit.Step);
  return TPlacement{cursor, at.Group + 1};
}

} // namespace lumivex
