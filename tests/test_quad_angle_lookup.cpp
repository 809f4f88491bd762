// QuadAngleCosSin on every system: the table read at the right place. (No
// unit that fits asks for an angle outside it: a unit takes 4 columns per
// quad, so more than kQuadAngleMaxCount quads per axis set never fit.)
#include <bit>
#include <cmath>
#include <cstdint>
#include <ios>

#include <gtest/gtest.h>

#include "uQuadAngles.h"

namespace lumivex {
namespace {

// Bit pattern of x, so that -0.0 and 0.0 differ.
std::uint64_t Bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

// How many doubles apart a and b are (both finite).
std::uint64_t UlpDistance(double a, double b) {
  // Map each double to an integer that grows with it, -0.0 and 0.0 alike.
  const auto key = [](double x) {
    const auto i = std::bit_cast<std::int64_t>(x);
    return i < 0 ? -(i & INT64_MAX) : i;
  };
  const std::int64_t d = key(a) - key(b);
  return d < 0 ? static_cast<std::uint64_t>(-d) : static_cast<std::uint64_t>(d);
}

// True when table and system agree to one double, or, next to a zero of cos or
// sin, to within 2^-60: mingw-w64's cos and sin lose their relative accuracy
// there (values near 1e-16 come out thousands of millions of doubles off) but
// keep that absolute one. An entry read from the wrong place is off by more
// than 1e-3.
bool Agrees(double table, double system) {
  return UlpDistance(table, system) <= 1 || std::fabs(table - system) < 0x1p-60;
}

TEST(QuadAngleCosSin, EveryTableEntryAgreesWithTheSystemFunctions) {
  for (std::int32_t count = 1; count <= kQuadAngleMaxCount; ++count) {
    for (std::int32_t j = 0; j <= count; ++j) {
      const double theta = QuadAngle(j, count);
      const TAngle a = QuadAngleCosSin(j, count);
      EXPECT_TRUE(Agrees(a.Cos, std::cos(theta)))
          << "cos of quad " << j << " of " << count << ": table " << std::hexfloat << a.Cos
          << ", system " << std::cos(theta);
      EXPECT_TRUE(Agrees(a.Sin, std::sin(theta)))
          << "sin of quad " << j << " of " << count << ": table " << std::hexfloat << a.Sin
          << ", system " << std::sin(theta);
    }
  }
}

TEST(QuadAngleCosSin, QuadZeroOfEveryCountIsExactlyOneAndPlusZero) {
  // The first entry of each count's row: an offset one off would land on the
  // previous count's last entry (sin of about 2 pi, a tiny negative number).
  for (std::int32_t count = 1; count <= kQuadAngleMaxCount; ++count) {
    const TAngle a = QuadAngleCosSin(0, count);
    EXPECT_EQ(Bits(a.Cos), Bits(1.0)) << "count " << count;
    EXPECT_EQ(Bits(a.Sin), Bits(0.0)) << "count " << count;
  }
}

TEST(QuadAngleCosSin, AnglesNextToMultiplesOfPiAreCorrectlyRounded) {
  // theta = 2 pi, pi and pi / 2 in double: each is that multiple of pi plus or
  // minus a few 1e-16, so the sine or cosine is that small remainder,
  // 1.2246467991473532e-16 for the double nearest pi.
  struct TCase {
    std::int32_t j, count;
    double cos, sin;
  };
  const TCase cases[] = {
      {1, 1, 1.0, -0x1.1a62633145c07p-52},   {1, 2, -1.0, 0x1.1a62633145c07p-53},
      {1, 4, 0x1.1a62633145c07p-54, 1.0},    {32, 64, -1.0, 0x1.1a62633145c07p-53},
      {64, 64, 1.0, -0x1.1a62633145c07p-52},
  };
  for (const TCase &c : cases) {
    const TAngle a = QuadAngleCosSin(c.j, c.count);
    EXPECT_EQ(Bits(a.Cos), Bits(c.cos)) << "quad " << c.j << " of " << c.count;
    EXPECT_EQ(Bits(a.Sin), Bits(c.sin)) << "quad " << c.j << " of " << c.count;
  }
}

} // namespace
} // namespace lumivex
