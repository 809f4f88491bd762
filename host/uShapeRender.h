// uShapeRender: a picture of the shape as a person wants to look at it -
// perspective, a three-quarter view from above, both sides of every quad lit,
// one colour per unit, anti-aliased - with what is needed to read it: a
// caption, a legend of the units' colours, an axis triad and, where the shape
// falls short of its settings, the reason in words.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "uImage.h"
#include "uShapeMesh.h"

namespace lumivex::host {

// Background colour of every picture.
inline constexpr TRgb kBackground = {236, 236, 234};

// Base colour of unit n (its group number), cycling through a fixed palette,
// each channel 0 to 1. The picture's faces and legend, the OBJ materials, the
// PLY face colours and the glTF materials all take a unit's colour from here.
std::array<double, 3> UnitColour(std::size_t n);

// UnitColour(n) as 8-bit channels, exactly as the legend shows it.
TRgb UnitColourRgb(std::size_t n);

// Colour of the words in a picture.
inline constexpr TRgb kTextColour = {40, 40, 44};

// Colours of the x, y and z arrows of the axis triad, and of their names.
inline constexpr TRgb kAxisColours[3] = {{200, 40, 40}, {30, 140, 50}, {40, 80, 210}};

// Colour of faces in columns that no unit took.
inline constexpr std::array<double, 3> kNoUnitColour = {0.55, 0.55, 0.55};

struct TRenderOptions {
  int Size = 800;                   // width and height in pixels
  bool TrueScale = false;           // frame the cube the plug-in fills, not the shape
  std::vector<std::string> Caption; // lines at the top left
  std::vector<std::string> Footer;  // lines at the bottom right
  std::vector<std::string> Notes;   // said in words: in the middle when there is no face to
                                    // draw, under the caption otherwise
};

// Renders mesh into a square picture. Pictures under 160 pixels leave out
// the caption, the notes at the top and the legend, under 240 the footer.
TImage RenderShape(const TShapeMesh &mesh, const TRenderOptions &options);

} // namespace lumivex::host
