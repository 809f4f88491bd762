// uBuildShape: one run of the generator over the shape grid, driven by the
// layout preset table.
#pragma once

#include <cstdint>
#include <optional>

#include "uDbl3D.h"
#include "uPanelConfig.h"
#include "uShapeGrid.h"

namespace lumivex {

// One layout preset: the radius of its units and their centres, in the order
// the units are placed, and where they sit in a person's words.
struct TLayoutPreset {
  double Radius;
  int CentreCount;
  TDbl3D Centres[4];
  const char *Where;
};

// The preset for a PanelType from 0 to kPresetCount - 1; nothing for any
// other value.
std::optional<TLayoutPreset> LayoutPreset(std::int32_t preset);

// Writes the header, places the units of the preset config chooses and
// completes the grid.
void BuildShape(TShapeGrid *grid, const TPanelConfig &config);

} // namespace lumivex
