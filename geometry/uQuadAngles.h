// uQuadAngles: the angle of each quad of a unit, and its cosine and sine
// rounded correctly, so that every system's build gives the same bits.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>

namespace lumivex {

// A full turn, 2 pi in double precision.
inline constexpr double kFullTurn = 6.283185307179586;

// Cosine and sine of one quad angle.
struct TAngle {
  double Cos, Sin;
};

// Most quads per axis set a unit can have and still fit the grid: it takes
// 4 x count columns of the 256 below the first cursor. kMaxUnitQuads
// (uPanelUnit.h) is the same bound, held equal there.
inline constexpr std::int32_t kQuadAngleMaxCount = 64;

// Angle of quad j of count, product first: (j * kFullTurn) / count, each
// operation rounded once. make_quad_angles forms its angles here too.
inline double QuadAngle(std::int64_t j, std::int32_t count) {
  return (static_cast<double>(j) * kFullTurn) / static_cast<double>(count);
}

// Where quad j of count lies in kQuadAngleTable: each count c before it has
// c + 1 entries.
constexpr std::int32_t QuadAngleIndex(std::int32_t j, std::int32_t count) {
  return (count - 1) * (count + 2) / 2 + j;
}

// The cosine and sine of every angle a unit that fits can use, by
// QuadAngleIndex: (count - 1) * (count + 2) / 2 + j for 1 <= count <=
// kQuadAngleMaxCount and 0 <= j <= count. Data only, in uQuadAngles.cpp,
// written by make_quad_angles.
extern const TAngle kQuadAngleTable[];

// Cosine and sine of QuadAngle(j, count), each rounded to the nearest double
// (ties to even), for 1 <= count <= kQuadAngleMaxCount and 0 <= j <= count:
// every angle of every unit that fits, read from the table. Only a unit that
// fits asks (its quads are made after the space check), and a unit of more
// than kQuadAngleMaxCount quads per axis set never fits the grid.
inline TAngle QuadAngleCosSin(std::int32_t j, std::int32_t count) {
  assert(count >= 1 && count <= kQuadAngleMaxCount && j >= 0 && j <= count);
  return kQuadAngleTable[QuadAngleIndex(j, count)];
}

} // namespace lumivex
