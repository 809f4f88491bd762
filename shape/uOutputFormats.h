// uOutputFormats: every file a front end can make of a shape, described once:
// its name, the option lumivex-host gives it, its label, its media type and
// extension, the file written beside it, and a line of help. lumivex-host's
// options and --help, the studio's downloads and the add-on's exports are
// made from this table, so a new format is one row here and its writer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "uPrintOptions.h"
#include "uShapeMesh.h"

namespace lumivex::shape {

// One output format.
struct TOutputFormat {
  std::string_view Name;      // "obj": what MeshFile and the front ends call it
  std::string_view Option;    // "--obj": lumivex-host's option
  std::string_view Label;     // "OBJ": how messages ("wrote OBJ: ...") name it
  std::string_view MediaType; // "model/obj": what a browser is told it downloads
  std::string_view Extension; // ".obj": the file name's usual ending
  std::string_view Companion; // "mtl": the format written beside it (OBJ's materials); "" for none
  bool Mesh;             // made from the mesh by MeshFile (false: the picture, drawn by the host)
  std::string_view Help; // its line in lumivex-host's --help
  // Whether a shape without a face with area has nothing for it (false: it
  // describes any record, faces or not).
  bool NeedsFaces;
  // The print option whose presence makes it take the print options (the
  // STL's solids with --thickness); "" when it always takes those it takes.
  std::string_view SolidsWith;
  // Its writer: the file's bytes of mesh with options; materialFile is the
  // name an OBJ file gives its material file. Null for the picture.
  std::string (*Write)(const TShapeMesh &mesh, const TExportOptions &options,
                       std::string_view materialFile);
};

// Every output, in the order --help lists them and they are written.
std::span<const TOutputFormat> OutputFormats();

// The format named name ("obj", ...), or nullptr.
const TOutputFormat *FindOutputFormat(std::string_view name);

} // namespace lumivex::shape
