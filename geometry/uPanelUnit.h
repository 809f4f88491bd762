// uPanelUnit: the generator that packs one unit - a ring of square panel
// quads around a centre, for one to three axes - into the shape grid.
#pragma once

#include <cstdint>
#include <span>

#include "uDbl3D.h"
#include "uQuadAngles.h"
#include "uShapeGrid.h"

namespace lumivex {

// Axis indexes (0 = x, 1 = y, 2 = z) of axis set d: a0 takes the cosine term,
// a1 the sine term, a2 is the ring's own axis.
inline constexpr int kAxisSets = 3;
inline constexpr int kAxisTable[kAxisSets][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};

// Two orientation coordinates closer than this count as equal.
inline constexpr double kNormalTolerance = 0.0001;

// Most quads a unit can have: a unit of D axis sets of C quads at column
// step S takes 4 x D x C x S columns, which must fit in the kLastColumn
// columns below the first cursor, so D x C <= kLastColumn / 4. The angle
// table covers every count that bound allows.
inline constexpr std::int32_t kMaxUnitQuads = kLastColumn / 4;
static_assert(kQuadAngleMaxCount == kMaxUnitQuads,
              "the quad angle table must hold every count a unit that fits can have");

// One unit to place: count quads around centre for each of dimension axis
// sets, written as anchor columns step columns apart.
struct TPanelUnit {
  TDbl3D Centre;
  double Radius;
  std::int32_t Dimension; // axis sets, 0..3
  std::int32_t Count;     // quads per axis set, spread over a full turn
  std::int32_t Step;      // columns from one anchor column to the next, 1 or more
  bool Twisted;           // lower edge one step further round than the upper
};

// Writes unit's quads into grid from the column at.Cursor downwards and
// stamps the columns they took with the group number at.Group. Returns the placement for the next
// unit: at itself when the unit does not fit (or its numbers mean nothing: dimension outside 0..3,
// a negative count, a step below 1, a cursor beyond the last column); the cursor below the unit and
// the next group number when it was placed; cursor -1 when it ran out of columns and was abandoned.
TPlacement AddPanelUnit(TShapeGrid *grid, const TPanelUnit &unit, TPlacement at);

// True when x and y differ by less than kNormalTolerance (strictly).
bool NearlyEqual(double x, double y);

// repeated[k] = whether entry k of list (at most kMaxUnitQuads entries)
// matches an earlier entry on all three coordinates. The entries sorted by x
// once, only neighbours whose x is NearlyEqual are compared further.
void MarkRepeatedNormals(std::span<const TDbl3D> list, bool *repeated);

} // namespace lumivex
