// uPanelUnit: the generator that packs one unit - a ring of square panel
// quads around a centre, for one to three axes - into the shape grid.
#pragma once

#include <cstdint>
#include <vector>

#include "uDbl3D.h"
#include "uShapeGrid.h"

namespace lumivex {

// Axis indexes (0 = x, 1 = y, 2 = z) of axis set d: a0 takes the cosine term,
// a1 the sine term, a2 is the ring's own axis.
inline constexpr int kAxisSets = 3;
inline constexpr int AxisTable[kAxisSets][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};

// A full turn, 2 pi in double precision.
inline constexpr double kFullTurn = 6.283185307179586;

// Two orientation coordinates closer than this count as equal.
inline constexpr double NormalTolerance = 0.0001;

// Orientation vectors of the quads of one unit, in generation order.
using TNormalList = std::vector<TDbl3D>;

// Places one unit centred on centre with the given radius: count quads for
// each of dimension axis sets, written as anchor columns from cursor down in
// steps of step. Returns the cursor for the next unit: unchanged when the
// unit does not fit (or the arguments are outside dimension 0..3, count >= 0,
// step >= 1), -1 when the unit ran out of columns and was abandoned.
std::int32_t AddPanelUnit(TShapeGrid *grid, TDbl3D centre, double radius, std::int32_t dimension,
                          std::int32_t count, std::int32_t step, std::int32_t cursor, bool twisted);

// True when x and y differ by less than NormalTolerance (strictly).
bool NearlyEqual(double x, double y);

// True when entry k of list matches an earlier entry on all three coordinates.
bool IsRepeatedNormal(const TNormalList &list, std::int32_t k);

// Gives, for the entries of a normal list asked in order 0, 1, 2, ..., the
// same answer as IsRepeatedNormal, without comparing every pair: the entries
// seen so far are kept sorted by x, and only those whose x is NearlyEqual - a
// contiguous run in that order - are compared further.
class TRepeatFinder {
public:
  explicit TRepeatFinder(const TNormalList &list);

  // IsRepeatedNormal(list, k); k must be the entry after the one asked before.
  bool IsRepeated(std::int32_t k);

private:
  const TNormalList &list_;
  std::vector<std::int32_t> byX_; // entries asked so far, ordered by x (NaN left out)
};

} // namespace lumivex
