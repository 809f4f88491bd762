// uShapeExport: the file of any format of the output formats table made
// from a run's shape with lumivex-host's options - the one place that knows
// which writer makes which format and what the print options change -, for
// lumivex-host's outputs and the C interface's export alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uOutputFormats.h"
#include "uResult.h"
#include "uShapeMesh.h"

namespace lumivex::shape {

// lumivex-host's options of its files, each as given on its command line
// (nothing: not given, the default).
struct TExportOptions {
  std::optional<double> Thickness; // --thickness: the solids' (and STL then writes solids)
  std::optional<double> PrintSize; // --print-size
  std::optional<int> Filaments;    // --filaments: 3MF's extruders
  std::optional<double> Base;      // --base: 3MF's footing
};

// The bytes of format's file of mesh, as lumivex-host writes them with
// options; materialFile is the name an OBJ file gives its material file.
// Fails with UnknownFormat for a format not made of the mesh (the picture).
// The options are taken as they are: CheckPrintOptions checks them.
TResultOf<std::string> ShapeFile(const TOutputFormat &format, const TShapeMesh &mesh,
                                 const TExportOptions &options, std::string_view materialFile);

} // namespace lumivex::shape
