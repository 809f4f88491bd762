#include "uShapeExport.h"

#include <utility>

#include "uMeshExport.h"
#include "uPrint3mf.h"
#include "uPrintSolids.h"

namespace lumivex::shape {

TResultOf<std::string> ShapeFile(const TOutputFormat &format, const TShapeMesh &mesh,
                                 const TExportOptions &options, std::string_view materialFile) {
  TPrintSize size;
  size.Thickness = options.Thickness.value_or(size.Thickness);
  size.LargestSide = options.PrintSize.value_or(size.LargestSide);
  if (format.Name == "3mf") {
    TThreeMfOptions print;
    print.Filaments = static_cast<std::size_t>(options.Filaments.value_or(0));
    print.Base = options.Base.value_or(0.0);
    return ThreeMfFile(mesh, size, print);
  }
  if (format.Name == "stl" && options.Thickness) {
    return SolidStlFile(mesh, size);
  }
  std::optional<std::string> bytes = MeshFile(format.Name, mesh, materialFile);
  if (!bytes) {
    return TResult::Fail("no " + std::string(format.Label) + " file is made of a mesh",
                         TFailure::UnknownFormat);
  }
  return std::move(*bytes);
}

} // namespace lumivex::shape
