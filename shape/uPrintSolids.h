// uPrintSolids: the shape as a printer needs it. Each face of the mesh
// becomes a closed solid of a given thickness, centred on the face, in
// millimetres, the shape scaled so that the largest side of the solids' box
// (the printed object's, thickness included) has a given length;
// those solids go out as binary STL, or as a 3MF package (uPrint3mf), one
// object whose parts are the units. Flat neighbours in one plane are one
// solid; other overlapping solids (neighbouring faces at an angle, the folds
// of a twisted quad) are left for the slicer, which joins closed shells.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uShapeMesh.h"

namespace lumivex::shape {

// Thickness of every panel and the length of the printed object's largest
// side (the box of its solids, thickness included), in millimetres. The
// default thickness is three lines of a 0.4 mm nozzle.
struct TPrintSize {
  double Thickness = 1.2;
  double LargestSide = 80.0;
};

// The accepted values, in millimetres: a panel no thinner than both
// PrusaSlicer's default profile and CuraEngine's (a Creality Ender-3 of
// Debian's printer definitions, 0.2 mm layers) print whole for every preset,
// flat and twisted, and no more than a printer's build volume. PrusaSlicer
// prints every one from 0.17 mm (at 0.16 mm flat panels slice to nothing and
// twisted ones lose layers). CuraEngine prints the flat ones from 0.2 mm but
// stops twisted ones part way up, with no error, at every thickness tried
// from 0.2 to 0.29 mm (preset 0 at 47.6 of 80 mm at 0.2 mm); from 0.3 mm
// every one prints to the top.
inline constexpr double kMinThickness = 0.3;
inline constexpr double kMaxThickness = 100.0;
inline constexpr double kMinPrintSize = 1.0;
inline constexpr double kMaxPrintSize = 10000.0;

// The solids of one unit: their corners (millimetres) and their triangles,
// each facing out of its solid, three corner indexes each.
struct TUnitSolids {
  std::int32_t Unit = kNoUnit;
  std::vector<TDbl3D> Corners;
  std::vector<std::array<std::uint32_t, 3>> Triangles;
  std::size_t Solids = 0;
  // Where each solid's corners begin: a solid's corners are its top ones,
  // then as many bottom ones, each bottom corner under the top one.
  std::vector<std::uint32_t> SolidStarts;
};

// The solids of every face with area, unit by unit in unit order (units
// without such a face are left out). A face that is planar, or bends less
// than a right angle along the diagonal its two triangles share, becomes one
// solid: its two triangles moved apart by the thickness along their own
// normals, walled in along its four edges. Any other face (a fold), and a
// face whose slab would not be sound (thick against the face: walls that
// pass through each other, a triangle without area), becomes one solid per
// triangle, a prism, sound at any thickness. A triangle less than a micrometre high becomes no
// solid, so a face without area becomes none.
//
// Flat faces of one plane that meet along an edge become one solid, the
// union of their slabs: their slabs' walls would lie on each other, split
// along opposite diagonals, which some slicers (CuraEngine) take for
// overlapping faces. Faces of one unit join, or with AcrossUnits (a file
// with no units, STL) of any units, the solid going to the first face's unit.
enum class TJoin { WithinUnits, AcrossUnits };
std::vector<TUnitSolids> PrintSolids(const TShapeMesh &mesh, const TPrintSize &size,
                                     TJoin join = TJoin::WithinUnits);

// Binary STL of every solid, each triangle with its outward normal.
std::string SolidStlFile(const TShapeMesh &mesh, const TPrintSize &size);

// Why a print file (3MF, or STL of solids) of mesh at size would hold no
// solid though the mesh has faces with area ("nothing to export: ..."): all
// of them too thin, or too large to scale, for a solid. Nothing when it
// holds one, or when the mesh has no face (NothingToExport says why then).
std::optional<std::string> NothingToPrint(const TShapeMesh &mesh, const TPrintSize &size);

} // namespace lumivex::shape
