// The triangle normal every picture and export shades or writes with.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "uShapeMesh.h"

namespace lumivex::host {
namespace {

// A triangle's corner order is its orientation, and a degenerate one (the
// corners a twisted quad shares, a collapsed column) has no direction at all:
// its normal is zero, never NaN, so that shading and exports stay finite.
TEST(ShapeMesh, UnitNormalIsOfLengthOneOrZero) {
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  struct TCase {
    const char *Name;
    TVec3 A, B, C;
    TVec3 Normal;
  };
  const TCase cases[] = {
      {"counter-clockwise in the xy plane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"clockwise in the xy plane", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {"large and off the origin", {5, 5, 5}, {5, 9, 5}, {5, 5, 9}, {1, 0, 0}},
      {"three corners in one point", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {}},
      {"two corners in one point", {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {}},
      {"corners on a line", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {}},
      {"an area that underflows", {0, 0, 0}, {kTiny, 0, 0}, {0, kTiny, 0}, {}},
  };
  for (const TCase &c : cases) {
    const TVec3 n = UnitNormal(c.A, c.B, c.C);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_FALSE(std::isnan(n[axis])) << c.Name;
      EXPECT_NEAR(n[axis], c.Normal[axis], 1e-15) << c.Name << ", axis " << axis;
    }
  }
}

} // namespace
} // namespace lumivex::host
