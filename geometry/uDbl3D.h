// uDbl3D: the 3D point/vector record of the shape and the one vector routine
// the generator needs.
#pragma once

namespace lumivex {

// One 3D point or vector: x, y, z as IEEE doubles, indexed 0, 1, 2 (24 bytes).
struct TDbl3D {
  double Coord[3];

  constexpr double &operator[](int axis) { return Coord[axis]; }
  constexpr const double &operator[](int axis) const { return Coord[axis]; }
};

static_assert(sizeof(TDbl3D) == 24, "a point is three doubles and nothing else");

// The origin: unit centres start from it, unfilled anchor columns receive it.
inline constexpr TDbl3D Zero3D{{0.0, 0.0, 0.0}};

// Orientation vector at corner a of the triangle (a, b, c): the cross product
// of the unit vectors a->b and a->c (not normalised again).
TDbl3D TriangleNormal(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c);

} // namespace lumivex
