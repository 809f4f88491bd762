// uDbl3D: the 3D point/vector record of the shape and the one vector routine
// the generator needs.
#pragma once

#include <cmath>

namespace lumivex {

// One 3D point or vector: x, y, z as IEEE doubles, indexed 0, 1, 2 (24 bytes).
struct TDbl3D {
  double Coord[3];

  constexpr double &operator[](int axis) { return Coord[axis]; }
  constexpr const double &operator[](int axis) const { return Coord[axis]; }
};

static_assert(sizeof(TDbl3D) == 24, "a point is three doubles and nothing else");

// The origin: unit centres start from it, unfilled anchor columns receive it.
inline constexpr TDbl3D kZero3D{{0.0, 0.0, 0.0}};

// v scaled to length 1; a vector of length 0 becomes the zero vector.
inline TDbl3D ScaleToUnit(const TDbl3D &v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0)) {
    return kZero3D;
  }
  return TDbl3D{{v[0] / length, v[1] / length, v[2] / length}};
}

// Orientation vector at corner a of the triangle (a, b, c): the cross product
// of the unit vectors a->b and a->c (not normalised again). The order of the
// corners is the orientation itself: b and c swapped give the opposite
// vector, as they should.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
inline TDbl3D TriangleNormal(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c) {
  const TDbl3D u = ScaleToUnit(TDbl3D{{b[0] - a[0], b[1] - a[1], b[2] - a[2]}});
  const TDbl3D v = ScaleToUnit(TDbl3D{{c[0] - a[0], c[1] - a[1], c[2] - a[2]}});
  return TDbl3D{{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]}};
}

} // namespace lumivex
