// uQuadAngles: the angle of each quad of a unit, and its cosine and sine
// rounded correctly, so that every system's build gives the same bits.
#pragma once

#include <cstdint>

namespace lumivex {

// A full turn, 2 pi in double precision.
inline constexpr double kFullTurn = 6.283185307179586;

// Cosine and sine of one quad angle.
struct TAngle {
  double Cos, Sin;
};

// Most quads a unit can have and still fit the grid: it takes 4 * count
// columns per axis set of the 256 below the first cursor.
inline constexpr std::int32_t kQuadAngleMaxCount = 64;

// Angle of quad j of count, product first: (j * kFullTurn) / count.
double QuadAngle(std::int64_t j, std::int32_t count);

// Cosine and sine of QuadAngle(j, count), each rounded to the nearest double
// (ties to even), for 1 <= count <= kQuadAngleMaxCount and 0 <= j <= count:
// every angle of every unit that fits, read from a table. Any other (j, count)
// gives std::cos and std::sin of QuadAngle(j, count), which may differ from
// system to system in the last bit; no run asks for those, as such a unit
// never fits the grid.
TAngle QuadAngleCosSin(std::int32_t j, std::int32_t count);

} // namespace lumivex
