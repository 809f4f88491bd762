// uShapeGrid: the host's surface record, its header set-up at the start of a
// run and its completion by linear interpolation at the end of a run.
#pragma once

#include <cstdint>

#include "uDbl3D.h"

namespace lumivex {

inline constexpr int kGridRows = 5;     // rows the plug-in fills
inline constexpr int kGridStride = 257; // points (and group numbers) per row
inline constexpr int kHostHeaderSize = 420;
inline constexpr int kGroupsOffset = 3302884;

// The record shared with the host, byte for byte. The host owns all of it;
// the plug-in writes only Kind, RowCount, ColCount, Points and Groups.
struct TShapeGrid {
  std::uint8_t Kind;
  std::uint8_t HostBytes1[3];
  std::int32_t RowCount;
  std::int32_t ColCount;
  std::uint8_t HostHeader[kHostHeaderSize];
  TDbl3D Points[kGridRows][kGridStride];
  std::uint8_t HostMiddle[kGroupsOffset - 432 - kGridRows * kGridStride * 24];
  std::int32_t Groups[kGridRows][kGridStride];
};

// Number of the unit being placed; reset by InitGridHeader, advanced by
// AddPanelUnit once per unit placed.
extern std::int32_t GroupCounter;

// Writes the header (Kind 2, RowCount 5, ColCount 257), resets GroupCounter
// and returns the first column cursor, ColCount - 1.
std::int32_t InitGridHeader(TShapeGrid *grid);

// Sets the edge rows of every anchor column from cursor down to 0 (in steps of
// step) to the origin, then interpolates the whole grid. A step below 1
// writes nothing.
void CompleteGrid(TShapeGrid *grid, std::int32_t step, std::int32_t cursor);

// Fills the inner rows of the anchor columns 0, step, 2 * step, ... from their
// edge rows, then every column between two anchors from those two anchors.
// A step below 1 writes nothing.
void InterpolateGrid(TShapeGrid *grid, std::int32_t step);

} // namespace lumivex
