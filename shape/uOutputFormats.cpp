/*
 * Lists every output a shape can be written as, in one constant table. Each row pairs a format's
 * names, option, media type, extension, companion and help line with a writer of the shared
 * signature (mesh, export options, material-file name). The small writers adapt that signature to
 * each mesh writer: only Stl and ThreeMf read the print options, and only Obj passes on the
 * material-file name. OutputFormats hands out the whole table in its row order, and
 * FindOutputFormat returns one row by Name. Both point into static storage, so their views and
 * pointers stay valid for the program's life.
 */
#include "uOutputFormats.h"

#include <array>
#include <cstddef>

#include "uMeshExport.h"
#include "uPrint3mf.h"
#include "uPrintSolids.h"

namespace lumivex::shape {

namespace {

// The print's size with options.
TPrintSize PrintSize(const TExportOptions &options) {
  // A default TPrintSize supplies the value of each print option left unset; for example, with no
  // --thickness the default Thickness is kept.
  TPrintSize size;
  size.Thickness = options.Thickness.value_or(size.Thickness);
  size.LargestSide = options.PrintSize.value_or(size.LargestSide);
  return size;
}

std::string Obj(const TShapeMesh &mesh, const TExportOptions &, std::string_view material) {
  return ObjFile(mesh, material);
}
std::string Mtl(const TShapeMesh &mesh, const TExportOptions &, std::string_view) {
  return MtlFile(mesh);
}
std::string Ply(const TShapeMesh &mesh, const TExportOptions &, std::string_view) {
  return PlyFile(mesh);
}
// The faces, or with a thickness the printable solids.
std::string Stl(const TShapeMesh &mesh, const TExportOptions &options, std::string_view) {
  // The presence of Thickness, not its value, chooses the solids, as the row's SolidsWith
  // "thickness" says; without it the plain faces are written.
  return options.Thickness ? SolidStlFile(mesh, PrintSize(options)) : StlFile(mesh);
}
std::string ThreeMf(const TShapeMesh &mesh, const TExportOptions &options, std::string_view) {
  TThreeMfOptions print;
  // An unset filament count becomes 0, which ThreeMfFile reads as one extruder per unit. The
  // double is cut to a whole count; CheckExportOptions is what holds it whole and within 1 to
  // kMaxFilaments.
  print.Filaments = static_cast<std::size_t>(options.Filaments.value_or(0));
  // An unset base becomes 0.0, which ThreeMfFile reads as no footing.
  print.Base = options.Base.value_or(0.0);
  return ThreeMfFile(mesh, PrintSize(options), print);
}
std::string Glb(const TShapeMesh &mesh, const TExportOptions &, std::string_view) {
  return GlbFile(mesh);
}
std::string Json(const TShapeMesh &mesh, const TExportOptions &, std::string_view) {
  return JsonFile(mesh);
}

// The material file is a format of its own, written only beside an OBJ file:
// it has no option.
constexpr std::array kFormats = {
    TOutputFormat{"obj", "--obj", "OBJ", "model/obj", ".obj", "mtl", true,
                  "write the mesh as Wavefront OBJ, one group per unit, and the units' colours "
                  "beside it in a material file (e.g. --obj shape.obj, which writes shape.mtl "
                  "too)",
                  true, "", Obj},
    TOutputFormat{"ply", "--ply", "PLY", "application/octet-stream", ".ply", "", true,
                  "write the mesh as binary PLY with each face's unit and colour (e.g. --ply "
                  "shape.ply)",
                  true, "", Ply},
    TOutputFormat{"stl", "--stl", "STL", "model/stl", ".stl", "", true,
                  "write the mesh as binary STL; with --thickness, the printable solids of --3mf "
                  "instead (e.g. --stl shape.stl --thickness 1.2)",
                  true, "thickness", Stl},
    TOutputFormat{"3mf", "--3mf", "3MF", "model/3mf", ".3mf", "", true,
                  "write the shape ready to print as 3MF: every face a closed solid of "
                  "--thickness, the largest side --print-size long, one object whose parts are "
                  "the units, each in its legend colour and on its own extruder (--filaments), "
                  "centred on a 200 mm bed (e.g. --3mf shape.3mf)",
                  true, "", ThreeMf},
    TOutputFormat{"glb", "--glb", "glTF", "model/gltf-binary", ".glb", "", true,
                  "write the mesh as binary glTF 2.0, one mesh per unit in its legend colour, for "
                  "web viewers, game engines and Blender (e.g. --glb shape.glb)",
                  true, "", Glb},
    TOutputFormat{"png", "--png", "PNG", "image/png", ".png", "", false,
                  "draw the shape into a PNG picture with a caption, a legend of the units' "
                  "colours and an axis triad (e.g. --png shape.png)",
                  false, "", nullptr},
    TOutputFormat{"json", "--json", "JSON", "application/json", ".json", "", true,
                  "write the whole record - header, points, group numbers (null where no unit "
                  "took the column) - as JSON (e.g. --json record.json)",
                  false, "", Json},
    TOutputFormat{"mtl", "", "MTL", "model/mtl", ".mtl", "", true,
                  "the units' colours as materials, beside an OBJ file", true, "", Mtl},
};

} // namespace

std::span<const TOutputFormat> OutputFormats() {
  return kFormats;
}

// Scans the few rows by Name, not Option, so "mtl" is found although it has no option; an unknown
// name gives nullptr.
const TOutputFormat *FindOutputFormat(std::string_view name) {
  for (const TOutputFormat &format : kFormats) {
    if (format.Name == name) {
      return &format;
    }
  }
  return nullptr;
}

} // namespace lumivex::shape
