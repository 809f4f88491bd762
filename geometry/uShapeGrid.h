// uShapeGrid: the host's surface record, its header set-up at the start of a
// run and its completion by linear interpolation at the end of a run.
#pragma once

#include <cstdint>

#include "lumivex/plugin.h"
#include "uDbl3D.h"

namespace lumivex {

inline constexpr int kGridRows = LUMIVEX_GRID_ROWS; // rows the plug-in fills

// The grid's columns: kColumnCount of them, numbered 0 to kLastColumn. The
// first unit starts at the last column and units are placed downwards.
inline constexpr std::int32_t kColumnCount = LUMIVEX_GRID_COLUMNS;
inline constexpr std::int32_t kLastColumn = kColumnCount - 1;
static_assert(kColumnCount == 257 && kLastColumn == 256,
              "the header, the placement and the interpolation count on 257 columns");
static_assert(LUMIVEX_GRID_POINT_ROW_STRIDE == kColumnCount * LUMIVEX_GRID_POINT_SIZE &&
                  LUMIVEX_GRID_GROUP_ROW_STRIDE == kColumnCount * LUMIVEX_GRID_GROUP_SIZE,
              "a row of the record holds exactly kColumnCount points and group numbers");

// The record shared with the host, byte for byte; every gap is sized from the
// layout in lumivex/plugin.h. The host owns all of it; the plug-in writes only
// Kind, RowCount, ColCount, Points and Groups.
struct TShapeGrid {
  std::uint8_t Kind;
  std::uint8_t HostBytes1[LUMIVEX_GRID_ROW_COUNT_OFFSET - 1];
  std::int32_t RowCount;
  std::int32_t ColCount;
  std::uint8_t HostHeader[LUMIVEX_GRID_POINTS_OFFSET - LUMIVEX_GRID_HEADER_END];
  TDbl3D Points[kGridRows][kColumnCount];
  std::uint8_t HostMiddle[LUMIVEX_GRID_GROUPS_OFFSET - LUMIVEX_GRID_POINTS_END];
  std::int32_t Groups[kGridRows][kColumnCount];
};

// Where the next unit goes: the column cursor (-1 once a unit was abandoned)
// and the group number the next placed unit receives.
struct TPlacement {
  std::int32_t Cursor;
  std::int32_t Group;
};

// Writes the header (Kind 2, RowCount 5, ColCount 257) and returns the
// placement of a run's first unit: cursor ColCount - 1, group 0.
TPlacement InitGridHeader(TShapeGrid *grid);

// Sets the edge rows of every anchor column from cursor (at most the last
// column) down to 0, in steps of step, to the origin, then interpolates the
// whole grid. A step below 1 writes nothing.
void CompleteGrid(TShapeGrid *grid, std::int32_t step, std::int32_t cursor);

// Fills the inner rows of the anchor columns 0, step, 2 * step, ... from their
// edge rows, then every column between two anchors from those two anchors.
// A step below 1 writes nothing.
void InterpolateGrid(TShapeGrid *grid, std::int32_t step);

} // namespace lumivex
