// uUnitColours: the colour each unit is shown in - the picture's faces and
// legend, the OBJ materials, the PLY face colours, the glTF materials and the
// studio's view all take it from here - and the picture's background.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumivex::shape {

// A colour as 8-bit red, green and blue channels.
using TRgb = std::array<std::uint8_t, 3>;

// Background colour of every picture.
inline constexpr TRgb kBackground = {236, 236, 234};

// Base colour of unit n (its group number), cycling through a fixed palette,
// each channel 0 to 1.
std::array<double, 3> UnitColour(std::size_t n);

// UnitColour(n) as 8-bit channels, exactly as the legend shows it.
TRgb UnitColourRgb(std::size_t n);

// Colour of faces in columns that no unit took.
inline constexpr std::array<double, 3> kNoUnitColour = {0.55, 0.55, 0.55};

// The colour of a face of unit, a group number: UnitColour(unit), or
// kNoUnitColour for kNoUnit (a column no unit took). Every output colours
// its faces with this.
std::array<double, 3> FaceColour(std::int32_t unit);

// FaceColour(unit) as 8-bit channels, rounded as UnitColourRgb rounds.
TRgb FaceColourRgb(std::int32_t unit);

} // namespace lumivex::shape
