// uShapeExport: the file of any format of the output formats table made
// from a run's shape with lumivex-host's options - the one place that knows
// which writer makes which format and what the print options change -, for
// lumivex-host's outputs and the C interface's export alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uOutputFormats.h"
#include "uPrintOptions.h"
#include "uResult.h"
#include "uShapeMesh.h"

namespace lumivex::shape {

// The bytes of format's file of mesh, as lumivex-host writes them with
// options; materialFile is the name an OBJ file gives its material file.
// Fails with UnknownFormat for a format not made of the mesh (the picture).
// The options are taken as they are: CheckExportOptions checks them.
TResultOf<std::string> ShapeFile(const TOutputFormat &format, const TShapeMesh &mesh,
                                 const TExportOptions &options, std::string_view materialFile);

} // namespace lumivex::shape
