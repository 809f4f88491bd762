// uPrint3mf: the printable solids packaged as a 3MF file (a ZIP of XML
// parts), and the small ZIP writer and CRC-32 it uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uPrintSolids.h"

namespace lumivex::shape {

// How the 3MF is made beyond the solids: the extruders the units go to and
// the footing under them.
struct TThreeMfOptions {
  // The number of extruders (filaments) the units are folded onto, unit i
  // (in unit order, from 0) on extruder i mod Filaments + 1; 0: one each.
  std::size_t Filaments = 0;
  // The thickness of the footing in millimetres; 0: no footing.
  double Base = 0.0;
  // Also paint every triangle in the form Bambu Studio and OrcaSlicer read
  // from another program's 3MF: a bare paint_color attribute with the same
  // code as PrusaSlicer's paint (PaintCode of its filament, counted from 1).
  // Strict 3MF readers (lib3mf) refuse the file: the attribute has no
  // namespace of its own.
  bool BambuPaint = false;
};

// The accepted --filaments: one extruder, up to many more than any printer
// has (PrusaSlicer's and Bambu Studio's largest setups have 5 and 16).
inline constexpr std::size_t kMaxFilaments = 64;

// The accepted footing, in millimetres: a layer at least, a plate at most.
inline constexpr double kMinBase = 0.2;
inline constexpr double kMaxBase = 10.0;

// The largest extruder a triangle's paint can name: PrusaSlicer's triangle
// selector keeps a painted state in at most 6 bits, extruders 1 to 16.
inline constexpr std::size_t kMaxPaintedExtruder = 16;

// The paint of a triangle painted whole with an extruder (from 1), as
// PrusaSlicer writes it in slic3rpe:mmu_segmentation: the triangle
// selector's bits of an unsplit triangle (2 bits of split sides, 0, then
// the state: 2 bits for 1 and 2, else "11" and 4 bits of state - 3), in
// hexadecimal digits, the first 4 bits as the last digit. "4" for extruder
// 1, "8" for 2, "0C" for 3 ... "DC" for 16; empty beyond kMaxPaintedExtruder
// and for 0.
std::string PaintCode(std::size_t extruder);

// How far the footing reaches beyond the shape's footprint on every side.
inline constexpr double kBaseMargin = 2.0;

// Where the build item puts the centre of the shape's footprint, in
// millimetres: the centre of PrusaSlicer's default 200 x 200 mm bed, which
// --dont-arrange keeps; slicers that arrange move the shape as a whole.
inline constexpr std::array<double, 2> kBedCentre = {100.0, 100.0};

// A 3MF package (a ZIP file) of the printable solids as one object whose
// parts are the units, in place:
// - 3D/3dmodel.model: a base materials group of the units' colours
//   (UnitColourRgb, in unit order); one mesh object of every unit's solids,
//   each triangle with its unit's colour; one build item placing the
//   footprint's centre at kBedCentre, the shape standing on z = 0; unit
//   millimetre. Every triangle also carries its part's extruder as
//   PrusaSlicer's paint (slic3rpe:mmu_segmentation, PaintCode), which holds
//   when a part is merged or set to another extruder; a part on an extruder
//   beyond kMaxPaintedExtruder is left unpainted.
// - Metadata/Slic3r_PE_model.config: PrusaSlicer's model configuration, the
//   object's triangles unit by unit as its parts, each on its extruder.
// With a footing, the shape stands on a plate options.Base thick under its
// footprint (kBaseMargin wider on every side), the last part, in the first
// unit's colour and on extruder 1. No face with area: no object, no item.
// The same settings give the same bytes.
std::string ThreeMfFile(const TShapeMesh &mesh, const TPrintSize &size,
                        const TThreeMfOptions &options = {});

// A ZIP file of the named entries as they are (stored, uncompressed), in
// order, each dated 1980-01-01 00:00 so that the bytes depend on the entries
// alone. For small files: every size below 4 GiB and fewer than 65,535 entries.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>> &entries);

// The CRC-32 of ZIP files (polynomial 0xEDB88320, reflected).
std::uint32_t Crc32(std::string_view bytes);

} // namespace lumivex::shape
