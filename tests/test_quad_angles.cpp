// The quad angle table held against MPFR: for every angle a unit that fits can
// use, the angle rebuilt from exact arithmetic rounded as the double formula
// rounds it, then its cosine and sine at 256 bits rounded to the nearest
// double, bit for bit.
#include <bit>
#include <cstdint>
#include <ios>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "uPanelUnit.h"
#include "uQuadAngles.h"

namespace lumivex {
namespace {

// Bit pattern of x, so that -0.0 and 0.0 differ.
std::uint64_t Bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

// An MPFR number of a given precision, released when it goes out of scope.
class TBigFloat {
public:
  explicit TBigFloat(mpfr_prec_t bits) { mpfr_init2(value_, bits); }
  ~TBigFloat() { mpfr_clear(value_); }
  TBigFloat(const TBigFloat &) = delete;
  TBigFloat &operator=(const TBigFloat &) = delete;
  mpfr_ptr Get() { return value_; }

private:
  mpfr_t value_;
};

// (j * kFullTurn) / count with each of the two steps rounded to 53 bits, to
// nearest, as IEEE double arithmetic rounds it.
double ReferenceAngle(std::int32_t j, std::int32_t count) {
  TBigFloat product(53);
  TBigFloat quotient(53);
  mpfr_set_d(product.Get(), kFullTurn, MPFR_RNDN);
  mpfr_mul_si(product.Get(), product.Get(), j, MPFR_RNDN);
  mpfr_div_si(quotient.Get(), product.Get(), count, MPFR_RNDN);
  return mpfr_get_d(quotient.Get(), MPFR_RNDN);
}

// True when value (at 256 bits, within half its last place of the true
// result) rounds to 53 bits the way the true result does.
bool RoundsLikeTheTrueValue(mpfr_ptr value) {
  return mpfr_can_round(value, 256, MPFR_RNDN, MPFR_RNDZ, 53 + 1) != 0;
}

TEST(QuadAngleTable, EveryEntryIsTheCorrectlyRoundedCosineAndSine) {
  TBigFloat theta(256);
  TBigFloat cosine(256);
  TBigFloat sine(256);
  for (std::int32_t count = 1; count <= kQuadAngleMaxCount; ++count) {
    for (std::int32_t j = 0; j <= count; ++j) {
      const double angle = QuadAngle(j, count);
      ASSERT_EQ(Bits(angle), Bits(ReferenceAngle(j, count)))
          << "angle of quad " << j << " of " << count << ": " << std::hexfloat << angle;

      mpfr_set_d(theta.Get(), angle, MPFR_RNDN);
      mpfr_sin_cos(sine.Get(), cosine.Get(), theta.Get(), MPFR_RNDN);
      if (j != 0) { // at angle 0 both are exact, 1 and 0
        ASSERT_TRUE(RoundsLikeTheTrueValue(cosine.Get())) << "quad " << j << " of " << count;
        ASSERT_TRUE(RoundsLikeTheTrueValue(sine.Get())) << "quad " << j << " of " << count;
      }
      const double c = mpfr_get_d(cosine.Get(), MPFR_RNDN);
      const double s = mpfr_get_d(sine.Get(), MPFR_RNDN);

      const TAngle a = QuadAngleCosSin(j, count);
      EXPECT_EQ(Bits(a.Cos), Bits(c)) << "cos of quad " << j << " of " << count << ": table "
                                      << std::hexfloat << a.Cos << ", correctly rounded " << c;
      EXPECT_EQ(Bits(a.Sin), Bits(s)) << "sin of quad " << j << " of " << count << ": table "
                                      << std::hexfloat << a.Sin << ", correctly rounded " << s;
    }
  }
  mpfr_free_cache();
}

} // namespace
} // namespace lumivex
