// uMeshExport: the shape in the file formats other tools read. Each writer
// returns the bytes of its whole file; lumivex-host writes them to a path
// afterwards (uOutputFile). Every format names a unit "unit-N" after its
// group number N and gives it the colour of the picture's legend,
// UnitColour(N). The meshes hold each panel once, as one face to be seen from
// both sides (see uShapeMesh); JSON holds the whole record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "uShapeMesh.h"

namespace lumivex::shape {

// "unit-N", or "no-unit" for faces in columns no unit took.
std::string UnitName(std::int32_t unit);

// Wavefront OBJ: the points the faces use as vertices, numbered in the order
// the faces first use them, one "g unit-N" group per unit with the material
// of the same name, faces as quads (or triangles); its "mtllib" line names materialFile, the
// file MtlFile's bytes go to. OBJ's readers take y for up, as glTF's do: the
// shape's (x, y, z) is stored as (x, z, -y), as GlbFile stores it.
std::string ObjFile(const TShapeMesh &mesh, std::string_view materialFile);

// The material file an OBJ file names: each unit's colour as "Kd".
std::string MtlFile(const TShapeMesh &mesh);

// PLY, binary little-endian: the points the faces use as doubles, numbered in
// the order the faces first use them, faces as quads (or triangles) with an int "unit"
// property and the unit's colour as uchar red, green, blue.
std::string PlyFile(const TShapeMesh &mesh);

// A binary STL file built a triangle at a time: each triangle with its
// normal and corners as floats and no attributes; Bytes gives the whole
// file, an 80-byte header that starts with title, the count, the triangles.
class TStlTriangles {
public:
  void Add(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c);
  std::string Bytes(std::string_view title) const;

private:
  std::string triangles_;
  std::uint32_t count_ = 0;
};

// Binary STL: every face as its triangles with their normals.
std::string StlFile(const TShapeMesh &mesh);

// JSON: the whole record as the host sees it - kind, rows, columns, every
// point (rows of [x, y, z]) and every group number, null where no unit took
// the column.
std::string JsonFile(const TShapeMesh &mesh);

// Binary glTF 2.0 (GLB): one node and mesh per unit, its triangles with flat
// normals and a double-sided material of the unit's colour. glTF's up axis is
// y: the shape's (x, y, z) is stored as (x, z, -y), so that z stays up.
std::string GlbFile(const TShapeMesh &mesh);

// The file of a format of the output formats table (uOutputFormats) made from
// the mesh: "obj", "mtl", "ply", "stl", "glb", "json" or "3mf" (the printable
// solids of uPrintSolids at their default thickness and size; materialFile as
// ObjFile takes it); nothing for any other name, the picture's included.
std::optional<std::string> MeshFile(std::string_view format, const TShapeMesh &mesh,
                                    std::string_view materialFile);

} // namespace lumivex::shape
