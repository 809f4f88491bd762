#include "uShapeExport.h"

#include <string>

namespace lumivex::shape {

TResultOf<std::string> ShapeFile(const TOutputFormat &format, const TShapeMesh &mesh,
                                 const TExportOptions &options, std::string_view materialFile) {
  if (format.Write == nullptr) {
    return TResult::Fail("no " + std::string(format.Label) + " file is made of a mesh",
                         TFailure::UnknownFormat);
  }
  return format.Write(mesh, options, materialFile);
}

} // namespace lumivex::shape
