// Orientation vectors and the tolerance test that decides repeated quads.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "repeated_normal.h"
#include "uDbl3D.h"
#include "uPanelUnit.h"

namespace lumivex {
namespace {

using test::IsRepeatedNormal;

constexpr double r = 0.9921875;

TEST(TriangleNormal, FlatQuadFacingMinusY) {
  // Quad 0 of the default unit: upper edge (r, 0, r)-(-r, 0, r), lower corner (r, 0, -r).
  const TDbl3D n = TriangleNormal({{r, 0, r}}, {{-r, 0, r}}, {{r, 0, -r}});
  EXPECT_EQ(n[0], 0.0);
  EXPECT_EQ(n[1], -1.0);
  EXPECT_EQ(n[2], 0.0);
}

TEST(TriangleNormal, HalfTurnFacesTheOtherWay) {
  const double theta = (4.0 * kFullTurn) / 8.0;
  const double c = r * std::cos(theta);
  const double s = r * std::sin(theta);
  const TDbl3D n = TriangleNormal({{c, s, r}}, {{-c, -s, r}}, {{c, s, -r}});
  EXPECT_NEAR(n[0], 0.0, 1e-15);
  EXPECT_NEAR(n[1], 1.0, 1e-15);
  EXPECT_NEAR(n[2], 0.0, 1e-15);
}

TEST(TriangleNormal, DegenerateEdgeGivesZeroVector) {
  const TDbl3D a{{0.25, -0.5, 0.75}};
  const TDbl3D n = TriangleNormal(a, a, {{1, 2, 3}});
  EXPECT_EQ(n[0], 0.0);
  EXPECT_EQ(n[1], 0.0);
  EXPECT_EQ(n[2], 0.0);
}

TEST(TriangleNormal, NotRescaledWhenEdgesAreNotPerpendicular) {
  // Unit vectors 45 degrees apart: the cross product has length sin(45).
  const TDbl3D n = TriangleNormal({{0, 0, 0}}, {{2, 0, 0}}, {{3, 3, 0}});
  EXPECT_NEAR(n[2], std::sqrt(0.5), 1e-15);
  EXPECT_LT(n[2], 1.0);
}

TEST(NearlyEqual, StrictBothWays) {
  struct Case {
    double x, y;
    bool expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.0, 0.0, true},     {1.0, 1.00009, true}, {1.00009, 1.0, true},    {0.0001, 0.0, false},
      {0.0, 0.0001, false}, {0.5, -0.5, false},   {0.00009999, 0.0, true}, {-0.00009999, 0.0, true},
      {nan, 0.0, false},    {nan, nan, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(NearlyEqual(c.x, c.y), c.expected) << c.x << " vs " << c.y;
  }
}

TEST(MarkRepeatedNormals, ComparesWithEveryEarlierEntry) {
  const std::vector<TDbl3D> list = {
      {{0, -1, 0}}, {{1, 0, 0}}, {{0.00005, -0.99995, 0}}, {{0, 1, 0}}, {{1, 0, 0.0002}},
  };
  bool repeated[5];
  MarkRepeatedNormals(list, repeated);
  EXPECT_FALSE(repeated[0]); // nothing before it
  EXPECT_FALSE(repeated[1]);
  EXPECT_TRUE(repeated[2]);  // within tolerance of entry 0
  EXPECT_FALSE(repeated[3]); // opposite orientation is no repeat
  EXPECT_FALSE(repeated[4]); // one coordinate off is enough
}

TEST(MarkRepeatedNormals, SameAnswersAsComparingEveryPair) {
  // Coordinates drawn from a few clusters, so that many pairs fall near the
  // tolerance on one, two or three coordinates; some not numbers at all.
  std::mt19937 random(7);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double centres[] = {-1.0, -0.5, 0.0, 1e-17, 0.5, 1.0};
  const double offsets[] = {0.0, 0.00005, -0.00005, 0.0001, -0.0001, 0.00009999, 0.0002, -0.0};
  std::uniform_int_distribution<int> pickCentre(0, std::size(centres) - 1);
  std::uniform_int_distribution<int> pickOffset(0, std::size(offsets) - 1);
  std::uniform_int_distribution<int> rare(0, 60);
  int repeats = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<TDbl3D> list(1 + round % kMaxUnitQuads);
    for (TDbl3D &n : list) {
      for (int axis = 0; axis < 3; ++axis) {
        const int r = rare(random);
        n[axis] = r == 0   ? nan
                  : r == 1 ? -inf
                  : r == 2 ? inf
                           : centres[pickCentre(random) % 3 + axis] + offsets[pickOffset(random)];
      }
    }
    bool repeated[kMaxUnitQuads];
    MarkRepeatedNormals(list, repeated);
    for (std::int32_t k = 0; k < std::int32_t(list.size()); ++k) {
      const bool expected = IsRepeatedNormal(list, k);
      ASSERT_EQ(repeated[k], expected) << "round " << round << " entry " << k;
      repeats += expected ? 1 : 0;
    }
  }
  EXPECT_GT(repeats, 1000); // the sweep did exercise repeats
}

} // namespace
} // namespace lumivex
