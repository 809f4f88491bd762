// uShapeRender: a picture of the shape as a person wants to look at it -
// perspective, a three-quarter view from above, both sides of every quad lit,
// one colour per unit, anti-aliased - with what is needed to read it: a
// caption, a legend of the units' colours, an axis triad and, where the shape
// falls short of its settings, the reason in words.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "uImage.h"
#include "uShapeMesh.h"
#include "uUnitColours.h"

namespace lumivex::host {

// Colour of the words in a picture.
inline constexpr shape::TRgb kTextColour = {40, 40, 44};

// Colours of the x, y and z arrows of the axis triad, and of their names.
inline constexpr shape::TRgb kAxisColours[3] = {{200, 40, 40}, {30, 140, 50}, {40, 80, 210}};

// The most the working buffer of a picture takes, in bytes.
inline constexpr std::size_t kRenderStripBytes = std::size_t{48} << 20;

struct TRenderOptions {
  int Size = 800;                       // width and height in pixels
  bool TrueScale = false;               // frame the cube the plug-in fills, not the shape
  std::vector<std::string> Caption;     // lines at the top left
  std::vector<std::string> Footer;      // lines at the bottom right
  std::vector<std::string> Notes;       // said in words: in the middle when there is no face to
                                        // draw, under the caption otherwise
  std::function<void(double)> Progress; // if set, told the share drawn (0 to 1) now and then
};

// Renders mesh into a square picture. Pictures under 160 pixels leave out
// the caption, the notes at the top and the legend, under 240 the footer.
// The picture is drawn in strips of rows, so that beside the picture itself
// it needs a working buffer of at most kRenderStripBytes (or of one row of
// pixels, were a row to take more).
TImage RenderShape(const shape::TShapeMesh &mesh, const TRenderOptions &options);

} // namespace lumivex::host
