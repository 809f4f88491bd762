#include "uPanelUnit.h"

#include <algorithm>
#include <cmath>

namespace lumivex {

bool NearlyEqual(double x, double y) {
  const double d = x - y;
  return d > -NormalTolerance && NormalTolerance > d;
}

bool IsRepeatedNormal(std::span<const TDbl3D> list, std::int32_t k) {
  for (std::int32_t i = 0; i < k; ++i) {
    if (NearlyEqual(list[i][0], list[k][0]) && NearlyEqual(list[i][1], list[k][1]) &&
        NearlyEqual(list[i][2], list[k][2])) {
      return true;
    }
  }
  return false;
}

bool TRepeatFinder::IsRepeated(std::int32_t k) {
  const TDbl3D &n = list_[k];
  if (std::isnan(n[0])) {
    return false; // matches nothing, and nothing later matches it
  }
  if (sorted_ == kMaxUnitQuads) {
    return IsRepeatedNormal(list_, k); // more entries than any unit has
  }
  std::int32_t *const begin = byX_;
  std::int32_t *const end = byX_ + sorted_;
  std::int32_t *const position = std::lower_bound(
      begin, end, n[0], [this](std::int32_t i, double x) { return list_[i][0] < x; });
  // x - n[0] only grows along byX_, so the entries whose x is NearlyEqual
  // stand together around position: walk out both ways while it holds.
  bool repeated = false;
  const auto matches = [&](std::int32_t i) {
    return NearlyEqual(list_[i][1], n[1]) && NearlyEqual(list_[i][2], n[2]);
  };
  for (std::int32_t *it = position; !repeated && it != begin;) {
    --it;
    if (!NearlyEqual(list_[*it][0], n[0])) {
      break;
    }
    repeated = matches(*it);
  }
  for (std::int32_t *it = position; !repeated && it != end; ++it) {
    if (!NearlyEqual(list_[*it][0], n[0])) {
      break;
    }
    repeated = matches(*it);
  }
  std::copy_backward(position, end, end + 1);
  *position = k;
  ++sorted_;
  return repeated;
}

namespace {

// True when the unit's numbers describe a unit at all: an axis set per row of
// AxisTable at most, no negative count, a step of at least one column.
bool IsMeaningful(const TPanelUnit &unit) {
  return unit.Dimension >= 0 && unit.Dimension <= kAxisSets && unit.Count >= 0 && unit.Step >= 1;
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

// OnAxes places each coordinate where AxisTable says.
constexpr bool OnAxesFollowsAxisTable() {
  for (int d = 0; d < kAxisSets; ++d) {
    const TDbl3D p = OnAxes(d, TDbl3D{{1.0, 2.0, 3.0}});
    if (p[AxisTable[d][0]] != 1.0 || p[AxisTable[d][1]] != 2.0 || p[AxisTable[d][2]] != 3.0) {
      return false;
    }
  }
  return true;
}
static_assert(OnAxesFollowsAxisTable());

// The quads of one unit: count of them for each axis set. Their corners are
// recomputed whenever they are needed - the same operations give the same
// bits - and their angles' cosines and sines come from the table, so a unit
// keeps nothing of its own.
class TUnitQuads {
public:
  explicit TUnitQuads(const TPanelUnit &unit)
      : unit_(unit), quadCount_(unit.Dimension * unit.Count) {}

  std::int32_t Count() const { return quadCount_; }
  std::int32_t AxisSets() const { return unit_.Dimension; }
  std::int32_t PerAxisSet() const { return unit_.Count; }

  // Quad at.Quad of axis set at.AxisSet.
  TQuad Corners(TQuadIndex at) const {
    const std::int32_t d = at.AxisSet;
    const std::int32_t j = at.Quad;
    // Each twisted lower edge is turned on to the next quad's angle.
    const TAngle upper = QuadAngleCosSin(j, unit_.Count);
    const TAngle lower = unit_.Twisted ? QuadAngleCosSin(j + 1, unit_.Count) : upper;
    const double u = unit_.Centre[AxisTable[d][0]];
    const double v = unit_.Centre[AxisTable[d][1]];
    const double w = unit_.Centre[AxisTable[d][2]];
    const double r = unit_.Radius;
    const double c = r * upper.Cos;
    const double s = r * upper.Sin;
    const double cLower = r * lower.Cos;
    const double sLower = r * lower.Sin;
    return TQuad{OnAxes(d, TDbl3D{{u + c, v + s, w + r}}), OnAxes(d, TDbl3D{{u - c, v - s, w + r}}),
                 OnAxes(d, TDbl3D{{u + cLower, v + sLower, w - r}}),
                 OnAxes(d, TDbl3D{{u - cLower, v - sLower, w - r}})};
  }

private:
  const TPanelUnit &unit_;
  std::int32_t quadCount_; // at most kMaxUnitQuads once the unit fits
};

// Step 1: the orientation of every quad. They do not depend on each other, so
// their square roots and divisions overlap.
void QuadOrientations(const TUnitQuads &quads, TDbl3D *orientations) {
  for (std::int32_t d = 0, k = 0; d < quads.AxisSets(); ++d) {
    for (std::int32_t j = 0; j < quads.PerAxisSet(); ++j, ++k) {
      const TQuad q = quads.Corners({d, j});
      orientations[k] = TriangleNormal(q.P1, q.P2, q.P3);
    }
  }
}

// Stores one column pair (row 0 and the last row) at cursor and returns the
// cursor one step further down.
std::int32_t WriteColumnPair(TShapeGrid *grid, std::int32_t cursor, std::int32_t step,
                             const TDbl3D &first, const TDbl3D &second) {
  grid->Points[0][cursor] = first;
  grid->Points[kGridRows - 1][cursor] = second;
  return cursor - step;
}

// Step 2: the columns of every quad whose orientation repeats no earlier one
// of the unit, in order: leading bridge, upper edge, lower edge, trailing
// bridge - the very first quad of a run without a leading bridge. Returns the
// cursor below them, or -1 once a column would fall below 0.
std::int32_t WriteDistinctQuads(TShapeGrid *grid, const TUnitQuads &quads,
                                std::span<const TDbl3D> orientations, std::int32_t step,
                                std::int32_t cursor) {
  TRepeatFinder repeats(orientations);
  for (std::int32_t d = 0, k = 0; d < quads.AxisSets(); ++d) {
    for (std::int32_t j = 0; j < quads.PerAxisSet(); ++j, ++k) {
      if (repeats.IsRepeated(k)) {
        continue;
      }
      const TQuad q = quads.Corners({d, j});
      const TDbl3D *const columnPairs[4][2] = {
          {&q.P1, &q.P1}, {&q.P1, &q.P2}, {&q.P3, &q.P4}, {&q.P3, &q.P3}};
      for (int w = (cursor == kFirstColumn) ? 1 : 0; w < 4; ++w) {
        cursor = WriteColumnPair(grid, cursor, step, *columnPairs[w][0], *columnPairs[w][1]);
        if (cursor < 0) {
          return -1;
        }
      }
    }
  }
  return cursor;
}

// Step 3: the group number of at in every row of the columns the unit took,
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
  if (!IsMeaningful(unit) || !UnitFits(unit, at.Cursor)) {
    return at;
  }
  // Fitting bounds the work: 4 * dimension * count <= 256 columns.
  const TUnitQuads quads(unit);
  TDbl3D orientations[kMaxUnitQuads];
  QuadOrientations(quads, orientations);
  const std::int32_t cursor = WriteDistinctQuads(
      grid, quads, std::span<const TDbl3D>(orientations, quads.Count()), unit.Step, at.Cursor);
  if (cursor < 0) {
    return TPlacement{-1, at.Group};
  }
  StampGroup(grid, at, cursor, unit.Step);
  return TPlacement{cursor, at.Group + 1};
}

} // namespace lumivex
