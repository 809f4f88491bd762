#include "uOutputFormats.h"

#include <array>

namespace lumivex::shape {

namespace {

// The material file is a format of its own, written only beside an OBJ file:
// it has no option.
constexpr std::array kFormats = {
    TOutputFormat{"obj", "--obj", "OBJ", "model/obj", ".obj", "mtl", true,
                  "write the mesh as Wavefront OBJ, one group per unit, and the units' colours "
                  "beside it in a material file (e.g. --obj shape.obj, which writes shape.mtl "
                  "too)"},
    TOutputFormat{"ply", "--ply", "PLY", "application/octet-stream", ".ply", "", true,
                  "write the mesh as binary PLY with each face's unit and colour (e.g. --ply "
                  "shape.ply)"},
    TOutputFormat{"stl", "--stl", "STL", "model/stl", ".stl", "", true,
                  "write the mesh as binary STL; with --thickness, the printable solids of --3mf "
                  "instead (e.g. --stl shape.stl --thickness 1.2)"},
    TOutputFormat{"3mf", "--3mf", "3MF", "model/3mf", ".3mf", "", true,
                  "write the shape ready to print as 3MF: every face a closed solid of "
                  "--thickness, the largest side --print-size long, one object whose parts are "
                  "the units, each in its legend colour and on its own extruder (--filaments), "
                  "centred on a 200 mm bed (e.g. --3mf shape.3mf)"},
    TOutputFormat{"glb", "--glb", "glTF", "model/gltf-binary", ".glb", "", true,
                  "write the mesh as binary glTF 2.0, one mesh per unit in its legend colour, for "
                  "web viewers, game engines and Blender (e.g. --glb shape.glb)"},
    TOutputFormat{"png", "--png", "PNG", "image/png", ".png", "", false,
                  "draw the shape into a PNG picture with a caption, a legend of the units' "
                  "colours and an axis triad (e.g. --png shape.png)"},
    TOutputFormat{"json", "--json", "JSON", "application/json", ".json", "", true,
                  "write the whole record - header, points, group numbers (null where no unit "
                  "took the column) - as JSON (e.g. --json record.json)"},
    TOutputFormat{"mtl", "", "MTL", "model/mtl", ".mtl", "", true,
                  "the units' colours as materials, beside an OBJ file"},
};

} // namespace

std::span<const TOutputFormat> OutputFormats() {
  return kFormats;
}

const TOutputFormat *FindOutputFormat(std::string_view name) {
  for (const TOutputFormat &format : kFormats) {
    if (format.Name == name) {
      return &format;
    }
  }
  return nullptr;
}

} // namespace lumivex::shape
