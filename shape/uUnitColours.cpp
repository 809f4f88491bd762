#include "uUnitColours.h"

#include <algorithm>
#include <cmath>

#include "uShapeMesh.h"

namespace lumivex::shape {

std::array<double, 3> UnitColour(std::size_t n) {
  static const std::array<double, 3> palette[] = {
      {0.93, 0.42, 0.22}, {0.20, 0.52, 0.86}, {0.30, 0.70, 0.34}, {0.88, 0.70, 0.16},
      {0.58, 0.38, 0.82}, {0.16, 0.70, 0.70}, {0.86, 0.36, 0.60}, {0.50, 0.50, 0.50},
  };
  return palette[n % (sizeof palette / sizeof palette[0])];
}

namespace {

TRgb Rgb(const std::array<double, 3> &c) {
  TRgb rgb;
  for (int k = 0; k < 3; ++k) {
    rgb[k] = static_cast<std::uint8_t>(std::clamp(std::lround(c[k] * 255.0), 0L, 255L));
  }
  return rgb;
}

} // namespace

TRgb UnitColourRgb(std::size_t n) {
  return Rgb(UnitColour(n));
}

std::array<double, 3> FaceColour(std::int32_t unit) {
  return unit == kNoUnit ? kNoUnitColour : UnitColour(static_cast<std::size_t>(unit));
}

TRgb FaceColourRgb(std::int32_t unit) {
  return Rgb(FaceColour(unit));
}

} // namespace lumivex::shape
