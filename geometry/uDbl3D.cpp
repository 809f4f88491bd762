#include "uDbl3D.h"

#include <cmath>

namespace lumivex {

// Difference b - a, coordinate by coordinate.
static TDbl3D Subtract(const TDbl3D &b, const TDbl3D &a) {
  return TDbl3D{{b[0] - a[0], b[1] - a[1], b[2] - a[2]}};
}

// Scales v to length 1; a vector of length 0 becomes the zero vector.
static TDbl3D ScaleToUnit(const TDbl3D &v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0)) {
    return Zero3D;
  }
  return TDbl3D{{v[0] / length, v[1] / length, v[2] / length}};
}

TDbl3D TriangleNormal(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c) {
  const TDbl3D u = ScaleToUnit(Subtract(b, a));
  const TDbl3D v = ScaleToUnit(Subtract(c, a));
  return TDbl3D{{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]}};
}

} // namespace lumivex
