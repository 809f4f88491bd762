// make_quad_angles: writes uQuadAngles.cpp, the table of the cosine and sine of
// every quad angle a unit can use (QuadAngle of uQuadAngles.h), each rounded
// to the nearest double with MPFR; the file holds the table and nothing else.
// Prints the file, or writes it to the path given:
//   make_quad_angles [geometry/uQuadAngles.cpp]
// The build target quad_angles runs it over the file in the source tree.
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <mpfr.h>

#include "uQuadAngles.h"

namespace {

// Working precision: far beyond the 53 bits kept, so that rounding the
// 256-bit value again to 53 bits gives the correctly rounded double.
constexpr mpfr_prec_t kBits = 256;

// A C++ hexadecimal floating literal that is exactly x (zero or normal).
std::string HexLiteral(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const std::string sign = (bits >> 63) != 0 ? "-" : "";
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0 && fraction == 0) {
    return sign + "0x0p+0";
  }
  if (biased == 0 || biased == 0x7ff) {
    std::fprintf(stderr, "make_quad_angles: %a is not a normal number\n", x);
    std::exit(1);
  }
  char text[40];
  std::snprintf(text, sizeof text, "0x1.%013" PRIx64 "p%+d", fraction, biased - 1023);
  return sign + text;
}

// value (a cosine or sine at kBits, off by at most half a unit in its last
// place) rounded to the nearest double; exits when that rounding could differ
// from rounding the exact value, which needs it to lie within 2^-256 of a
// midpoint between two doubles.
double NearestDouble(mpfr_t value, int ternary, const char *what, std::int32_t j,
                     std::int32_t count) {
  if (ternary != 0 && mpfr_can_round(value, kBits, MPFR_RNDN, MPFR_RNDZ, 53 + 1) == 0) {
    std::fprintf(stderr, "make_quad_angles: %s of quad %d of %d is too close to a midpoint\n", what,
                 j, count);
    std::exit(1);
  }
  return mpfr_get_d(value, MPFR_RNDN);
}

// One "{cos, sin}," line of the table for quad j of count.
std::string TableLine(mpfr_t theta, mpfr_t value, std::int32_t j, std::int32_t count) {
  mpfr_set_d(theta, lumivex::QuadAngle(j, count), MPFR_RNDN); // exact: kBits >= 53
  const int cosTernary = mpfr_cos(value, theta, MPFR_RNDN);
  const double c = NearestDouble(value, cosTernary, "cosine", j, count);
  const int sinTernary = mpfr_sin(value, theta, MPFR_RNDN);
  const double s = NearestDouble(value, sinTernary, "sine", j, count);
  return "    {" + HexLiteral(c) + ", " + HexLiteral(s) + "},\n";
}

// The file around the table: data only, the routines live in uQuadAngles.h.
constexpr const char *kHead =
    R"(// uQuadAngles: the cosine and sine of every quad angle a unit can use, each
// rounded to the nearest double. Written by make_quad_angles.cpp (build target
// quad_angles): regenerate it rather than edit it.
#include "uQuadAngles.h"

#include <iterator>

namespace lumivex {

// Entry QuadAngleIndex(j, count) is {cos, sin} of QuadAngle(j, count) for
// count 1 .. kQuadAngleMaxCount, j 0 .. count.
constexpr TAngle kQuadAngleTable[] = {
)";

constexpr const char *kTail = R"(};

static_assert(std::size(kQuadAngleTable) == QuadAngleIndex(0, kQuadAngleMaxCount + 1));

} // namespace lumivex
)";

} // namespace

int main(int argc, char **argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: make_quad_angles [output file]\n");
    return 2;
  }
  std::string text = kHead;
  mpfr_t theta;
  mpfr_t value;
  mpfr_init2(theta, kBits);
  mpfr_init2(value, kBits);
  for (std::int32_t count = 1; count <= lumivex::kQuadAngleMaxCount; ++count) {
    text += "    // count " + std::to_string(count) + "\n";
    for (std::int32_t j = 0; j <= count; ++j) {
      text += TableLine(theta, value, j, count);
    }
  }
  mpfr_clear(value);
  mpfr_clear(theta);
  mpfr_free_cache();
  text += kTail;

  std::FILE *out = argc == 2 ? std::fopen(argv[1], "wb") : stdout;
  if (out == nullptr) {
    std::fprintf(stderr, "make_quad_angles: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if ((argc == 2 ? std::fclose(out) : std::fflush(out)) != 0 || !written) {
    std::fprintf(stderr, "make_quad_angles: writing the table failed\n");
    return 1;
  }
  return 0;
}
