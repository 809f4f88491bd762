#include "uShapeExport.h"

#include <string>

#include "uShapeNotes.h"

namespace lumivex::shape {

TResultOf<std::string> ShapeFile(const TOutputFormat &format, const TShapeMesh &mesh,
                                 const TExportOptions &options, std::string_view materialFile) {
  if (format.Write == nullptr) {
    return TResult::Fail("no " + std::string(format.Label) + " file is made of a mesh",
                         TFailure::UnknownFormat);
  }
  return format.Write(mesh, options, materialFile);
}

bool MakesSolids(const TOutputFormat &format, const TExportOptions &options) {
  const TPrintOption *with = FindPrintOption(format.SolidsWith);
  return format.Solids && (with == nullptr || (options.*with->Field).has_value());
}

std::optional<std::string> NothingInFile(const TOutputFormat &format, const TPanelConfig &config,
                                         const TShapeMesh &mesh, const TExportOptions &options) {
  if (std::optional<std::string> why = NothingToExport(format.Name, config, mesh)) {
    return why;
  }
  if (!MakesSolids(format, options)) {
    return std::nullopt;
  }
  return NothingToPrint(mesh, PrintSizeOf(options));
}

} // namespace lumivex::shape
