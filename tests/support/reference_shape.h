// The record a run gives, computed as plainly as the algorithms read: no
// sorted repeat window, no reciprocals, every orientation compared with every
// earlier one. The golden-record test holds the real
// build against it to name the first point that moved.
#pragma once

#include "uPanelConfig.h"
#include "uShapeGrid.h"

namespace lumivex::test {

// Writes the header, the units of config's preset and the completed grid.
void BuildReferenceShape(TShapeGrid *grid, const TPanelConfig &config);

} // namespace lumivex::test
