// uMeshExport: the shape in the file formats other tools read. Each writer
// returns false and says why in error when the file cannot be written.
#pragma once

#include <filesystem>
#include <string>

#include "uShapeMesh.h"

namespace lumivex::host {

// Wavefront OBJ: all grid points as vertices, one "g unit-N" group per unit,
// faces as quads.
bool WriteObj(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error);

// PLY, binary little-endian: vertices as doubles, faces as quads with an int
// "unit" property.
bool WritePly(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error);

// Binary STL: every face as two triangles with their normals.
bool WriteStl(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error);

// JSON: the whole record as the host sees it - kind, rows, columns, every
// point (rows of [x, y, z]) and every group number.
bool WriteJson(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error);

} // namespace lumivex::host
