// uMeshExport: the shape in the file formats other tools read. Each writer
// returns false and says why in error when a file cannot be written. Every
// format names a unit "unit-N" after its group number N and gives it the
// colour of the picture's legend, UnitColour(N).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "uShapeMesh.h"

namespace lumivex::host {

// "unit-N", or "no-unit" for faces in columns no unit took.
std::string UnitName(std::int32_t unit);

// The material file that WriteObj writes beside an OBJ file: the same name
// with the extension .mtl.
std::filesystem::path ObjMaterialPath(const std::filesystem::path &obj);

// Wavefront OBJ: all grid points as vertices, one "g unit-N" group per unit
// with the material of the same name, faces as quads; the materials' colours
// go to ObjMaterialPath(path).
bool WriteObj(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error);

// PLY, binary little-endian: vertices as doubles, faces as quads with an int
// "unit" property and the unit's colour as uchar red, green, blue.
bool WritePly(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error);

// Binary STL: every face as two triangles with their normals.
bool WriteStl(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error);

// JSON: the whole record as the host sees it - kind, rows, columns, every
// point (rows of [x, y, z]) and every group number, null where no unit took
// the column.
bool WriteJson(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error);

// Binary glTF 2.0 (GLB): one node and mesh per unit, its triangles with flat
// normals and a double-sided material of the unit's colour. glTF's up axis is
// y: the shape's (x, y, z) is stored as (x, z, -y), so that z stays up.
bool WriteGlb(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error);

} // namespace lumivex::host
