#include "uPanelUnit.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

void MarkRepeatedNormals(std::span<const TDbl3D> list, bool *repeated) {
  // The entries seen so far, ordered by x; a NaN x matches nothing and
  // nothing matches it, so such entries stay out.
  std::int32_t byX[kMaxUnitQuads];
  std::int32_t *const begin = byX;
  std::int32_t *end = byX;
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(list.size()); ++k) {
    const TDbl3D &n = list[k];
    repeated[k] = false;
    if (std::isnan(n[0])) {
      continue;
    }
    std::int32_t *const position = std::lower_bound(
        begin, end, n[0], [list](std::int32_t i, double x) { return list[i][0] < x; });
    // x[i] - n[0] only grows along byX, so the entries whose x is NearlyEqual
    // stand together around position: walk out both ways while it holds.
    const auto matches = [&](std::int32_t i) {
      return NearlyEqual(list[i][1], n[1]) && NearlyEqual(list[i][2], n[2]);
    };
    bool found = false;
    for (std::int32_t *it = position;
         !found && it != begin && NearlyEqual(list[it[-1]][0], n[0]);) {
      --it;
      found = matches(*it);
    }
    for (std::int32_t *it = position; !found && it != end && NearlyEqual(list[*it][0], n[0]);
         ++it) {
      found = matches(*it);
    }
    repeated[k] = found;
    std::copy_backward(position, end, end + 1);
    *position = k;
    ++end;
  }
}

namespace {

// True when the unit's numbers describe a unit at all: an axis set per row of
// AxisTable at most, no negative count, a step of at least one column.
bool IsMeaningful(const TPanelUnit &unit) {
  return unit.Dimension >= 0 && unit.Dimension <= kAxisSets && unit.Count >= 0 && unit.Step >= 1;
}

// True when cursor is a column of the grid, or -1 after an abandoned unit.
bool IsCursor(std::int32_t cursor) {
  return cursor >= -1 && cursor <= kFirstColumn;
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

// The corners of quad at.Quad of axis set at.AxisSet of unit. Each twisted
// lower edge is turned on to the next quad's angle; the cosines and sines
// come from the table.
TQuad QuadCorners(const TPanelUnit &unit, TQuadIndex at) {
  const std::int32_t d = at.AxisSet;
  const std::int32_t j = at.Quad;
  const TAngle upper = QuadAngleCosSin(j, unit.Count);
  const TAngle lower = unit.Twisted ? QuadAngleCosSin(j + 1, unit.Count) : upper;
  const double u = unit.Centre[AxisTable[d][0]];
  const double v = unit.Centre[AxisTable[d][1]];
  const double w = unit.Centre[AxisTable[d][2]];
  const double r = unit.Radius;
  const double c = r * upper.Cos;
  const double s = r * upper.Sin;
  const double cLower = r * lower.Cos;
  const double sLower = r * lower.Sin;
  return TQuad{OnAxes(d, TDbl3D{{u + c, v + s, w + r}}), OnAxes(d, TDbl3D{{u - c, v - s, w + r}}),
               OnAxes(d, TDbl3D{{u + cLower, v + sLower, w - r}}),
               OnAxes(d, TDbl3D{{u - cLower, v - sLower, w - r}})};
}

#if defined(__SSE2__) || defined(_M_X64)

// Two quads' worth of one coordinate, one quad per lane.
struct TPair {
  __m128d X, Y, Z;
};

// The coordinates of corners a and b, a in the low lane.
TPair Lanes(const TDbl3D &a, const TDbl3D &b) {
  return {_mm_set_pd(b[0], a[0]), _mm_set_pd(b[1], a[1]), _mm_set_pd(b[2], a[2])};
}

// ScaleToUnit in both lanes: the same square root and divisions, each lane
// rounded as the scalar operation rounds; a vector of length 0 (or NaN)
// becomes the zero vector.
TPair ScaleToUnit(const TPair &v) {
  const __m128d length = _mm_sqrt_pd(
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(v.X, v.X), _mm_mul_pd(v.Y, v.Y)), _mm_mul_pd(v.Z, v.Z)));
  const __m128d positive = _mm_cmpgt_pd(length, _mm_setzero_pd());
  return {_mm_and_pd(positive, _mm_div_pd(v.X, length)),
          _mm_and_pd(positive, _mm_div_pd(v.Y, length)),
          _mm_and_pd(positive, _mm_div_pd(v.Z, length))};
}

// TriangleNormal of the quads p and q at once.
void TriangleNormals(const TQuad &p, const TQuad &q, TDbl3D &np, TDbl3D &nq) {
  const TPair a = Lanes(p.P1, q.P1);
  const TPair b = Lanes(p.P2, q.P2);
  const TPair c = Lanes(p.P3, q.P3);
  const TPair u = ScaleToUnit({_mm_sub_pd(b.X, a.X), _mm_sub_pd(b.Y, a.Y), _mm_sub_pd(b.Z, a.Z)});
  const TPair v = ScaleToUnit({_mm_sub_pd(c.X, a.X), _mm_sub_pd(c.Y, a.Y), _mm_sub_pd(c.Z, a.Z)});
  const __m128d x = _mm_sub_pd(_mm_mul_pd(u.Y, v.Z), _mm_mul_pd(u.Z, v.Y));
  const __m128d y = _mm_sub_pd(_mm_mul_pd(u.Z, v.X), _mm_mul_pd(u.X, v.Z));
  const __m128d z = _mm_sub_pd(_mm_mul_pd(u.X, v.Y), _mm_mul_pd(u.Y, v.X));
  _mm_storel_pd(&np[0], x);
  _mm_storel_pd(&np[1], y);
  _mm_storel_pd(&np[2], z);
  _mm_storeh_pd(&nq[0], x);
  _mm_storeh_pd(&nq[1], y);
  _mm_storeh_pd(&nq[2], z);
}

#endif

// Step 1: the corners of every quad of a unit that fits, quad j of axis set
// d at d * count + j; returns how many.
std::int32_t UnitCorners(const TPanelUnit &unit, TQuad *corners) {
  std::int32_t k = 0;
  for (std::int32_t d = 0; d < unit.Dimension; ++d) {
    for (std::int32_t j = 0; j < unit.Count; ++j) {
      corners[k++] = QuadCorners(unit, {d, j});
    }
  }
  return k;
}

// Step 2: the orientation of every quad, two at a time where the machine has
// two lanes: they do not depend on each other, and the square roots and
// divisions are most of a unit's work.
void QuadOrientations(std::span<const TQuad> quads, TDbl3D *orientations) {
  std::size_t k = 0;
#if defined(__SSE2__) || defined(_M_X64)
  for (; k + 1 < quads.size(); k += 2) {
    TriangleNormals(quads[k], quads[k + 1], orientations[k], orientations[k + 1]);
  }
#endif
  for (; k < quads.size(); ++k) {
    orientations[k] = TriangleNormal(quads[k].P1, quads[k].P2, quads[k].P3);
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

// Step 3: the columns of every quad whose orientation repeats no earlier one
// of the unit, in order: leading bridge, upper edge, lower edge, trailing
// bridge - the very first quad of a run without a leading bridge. Returns the
// cursor below them, or -1 once a column would fall below 0.
std::int32_t WriteDistinctQuads(TShapeGrid *grid, std::span<const TQuad> quads,
                                const bool *repeated, std::int32_t step, std::int32_t cursor) {
  for (std::size_t k = 0; k < quads.size(); ++k) {
    if (repeated[k]) {
      continue;
    }
    const TQuad &q = quads[k];
    const TDbl3D *const columnPairs[4][2] = {
        {&q.P1, &q.P1}, {&q.P1, &q.P2}, {&q.P3, &q.P4}, {&q.P3, &q.P3}};
    for (int w = (cursor == kFirstColumn) ? 1 : 0; w < 4; ++w) {
      cursor = WriteColumnPair(grid, cursor, step, *columnPairs[w][0], *columnPairs[w][1]);
      if (cursor < 0) {
        return -1;
      }
    }
  }
  return cursor;
}

// Step 4: the group number of at in every row of the columns the unit took,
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
  TQuad corners[kMaxUnitQuads];
  const std::span<const TQuad> quads(corners, UnitCorners(unit, corners));
  TDbl3D orientations[kMaxUnitQuads];
  QuadOrientations(quads, orientations);
  bool repeated[kMaxUnitQuads] = {};
  MarkRepeatedNormals(std::span<const TDbl3D>(orientations, quads.size()), repeated);
  const std::int32_t cursor = WriteDistinctQuads(grid, quads, repeated, unit.Step, at.Cursor);
  if (cursor < 0) {
    return TPlacement{-1, at.Group};
  }
  StampGroup(grid, at, cursor, unit.Step);
  return TPlacement{cursor, at.Group + 1};
}

} // namespace lumivex
