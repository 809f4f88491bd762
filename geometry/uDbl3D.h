// uDbl3D: the 3D point/vector record of the shape and its arithmetic: the one
// vector type of the generator, the mesh and the picture.
#pragma once

#include <cmath>
#include <compare>

namespace lumivex {

// One 3D point or vector: x, y, z as IEEE doubles, indexed 0, 1, 2 (24 bytes).
struct TDbl3D {
  double Coord[3];

  constexpr double &operator[](int axis) { return Coord[axis]; }
  constexpr const double &operator[](int axis) const { return Coord[axis]; }
  // The three coordinates as a range, x first.
  constexpr double *data() { return Coord; }
  constexpr const double *data() const { return Coord; }
  constexpr double *begin() { return Coord; }
  constexpr const double *begin() const { return Coord; }
  constexpr double *end() { return Coord + 3; }
  constexpr const double *end() const { return Coord + 3; }
  // Coordinate by coordinate, x first (for sorting and exact matches).
  constexpr auto operator<=>(const TDbl3D &) const = default;
};

static_assert(sizeof(TDbl3D) == 24, "a point is three doubles and nothing else");

// The origin: unit centres start from it, unfilled anchor columns receive it.
inline constexpr TDbl3D kZero3D{{0.0, 0.0, 0.0}};

// Vector arithmetic, shared by the generator, the mesh and the picture.
inline constexpr TDbl3D Sub(const TDbl3D &a, const TDbl3D &b) {
  return TDbl3D{{a[0] - b[0], a[1] - b[1], a[2] - b[2]}};
}
inline constexpr double Dot(const TDbl3D &a, const TDbl3D &b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline constexpr TDbl3D Cross(const TDbl3D &u, const TDbl3D &v) {
  return TDbl3D{{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]}};
}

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
  return Cross(ScaleToUnit(Sub(b, a)), ScaleToUnit(Sub(c, a)));
}

} // namespace lumivex
