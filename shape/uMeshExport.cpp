#include "uMeshExport.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "uOutputFormats.h"
#include "uPrint3mf.h"
#include "uPrintOptions.h"
#include "uPrintSolids.h"
#include "uPutBytes.h"
#include "uUnitColours.h"

namespace lumivex::shape {

namespace {

// Faces grouped by unit, in unit order.
std::map<std::int32_t, std::vector<const TMeshFace *>> FacesByUnit(const TShapeMesh &mesh) {
  std::map<std::int32_t, std::vector<const TMeshFace *>> units;
  for (const TMeshFace &face : mesh.Faces) {
    units[face.Unit].push_back(&face);
  }
  return units;
}

// The grid points faces use, in the order the faces first use them, and
// each grid point's number among them (-1 for a point no face uses).
struct TUsedPoints {
  std::vector<int> Points;
  std::vector<int> Number;
};

template <typename TFaces> TUsedPoints UsedPoints(const TShapeMesh &mesh, const TFaces &faces) {
  TUsedPoints used{{}, std::vector<int>(mesh.Points.size(), -1)};
  for (const TMeshFace &face : faces) {
    for (const int v : face.Corners()) {
      int &number = used.Number[static_cast<std::size_t>(v)];
      if (number < 0) {
        number = static_cast<int>(used.Points.size());
        used.Points.push_back(v);
      }
    }
  }
  return used;
}

// The faces of FacesByUnit, one after another.
std::vector<TMeshFace> FacesInUnitOrder(const TShapeMesh &mesh) {
  std::vector<TMeshFace> faces;
  for (const auto &entry : FacesByUnit(mesh)) {
    for (const TMeshFace *face : entry.second) {
      faces.push_back(*face);
    }
  }
  return faces;
}

} // namespace

std::string UnitName(std::int32_t unit) {
  return unit == kNoUnit ? "no-unit" : "unit-" + std::to_string(unit);
}

std::string ObjFile(const TShapeMesh &mesh, std::string_view materialFile) {
  std::ostringstream out;
  out.precision(17);
  const TUsedPoints used = UsedPoints(mesh, FacesInUnitOrder(mesh));
  out << "# Lumivex shape: " << used.Points.size() << " points, " << mesh.Faces.size()
      << " faces; each panel is one face, seen from both sides\n";
  out << "# y up: the shape's (x, y, z) as (x, z, -y)\n";
  out << "mtllib " << materialFile << '\n';
  for (const int v : used.Points) {
    const TDbl3D &p = mesh.Points[static_cast<std::size_t>(v)];
    // -y, "-0" for 0: read back and negated, every point is the record's to the bit.
    out << "v " << p[0] << ' ' << p[2] << ' ' << -p[1] << '\n';
  }
  for (const auto &[unit, faces] : FacesByUnit(mesh)) {
    out << "g " << UnitName(unit) << "\nusemtl " << UnitName(unit) << '\n';
    for (const TMeshFace *face : faces) {
      out << 'f';
      for (const int v : face->Corners()) {
        out << ' ' << used.Number[static_cast<std::size_t>(v)] + 1;
      }
      out << '\n';
    }
  }
  return out.str();
}

std::string MtlFile(const TShapeMesh &mesh) {
  std::ostringstream out;
  out << "# Lumivex unit colours, as the picture's legend shows them\n";
  for (const auto &entry : FacesByUnit(mesh)) {
    const std::array<double, 3> c = FaceColour(entry.first);
    out << "newmtl " << UnitName(entry.first) << "\nKd " << c[0] << ' ' << c[1] << ' ' << c[2]
        << "\n";
  }
  return out.str();
}

std::string PlyFile(const TShapeMesh &mesh) {
  const TUsedPoints used = UsedPoints(mesh, mesh.Faces);
  std::string bytes = "ply\nformat binary_little_endian 1.0\ncomment Lumivex shape: each panel "
                      "is one face, seen from both sides\n";
  bytes += "element vertex " + std::to_string(used.Points.size()) + "\n";
  bytes += "property double x\nproperty double y\nproperty double z\n";
  bytes += "element face " + std::to_string(mesh.Faces.size()) + "\n";
  bytes += "property list uchar int vertex_indices\nproperty int unit\n";
  bytes += "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
  for (const int v : used.Points) {
    const TDbl3D &p = mesh.Points[static_cast<std::size_t>(v)];
    Put(bytes, p[0]);
    Put(bytes, p[1]);
    Put(bytes, p[2]);
  }
  for (const TMeshFace &face : mesh.Faces) {
    Put<std::uint8_t>(bytes, static_cast<std::uint8_t>(face.CornerCount()));
    for (const int v : face.Corners()) {
      Put<std::int32_t>(bytes, used.Number[static_cast<std::size_t>(v)]);
    }
    Put<std::int32_t>(bytes, face.Unit);
    const std::array<double, 3> c = FaceColour(face.Unit);
    for (const double channel : c) {
      Put<std::uint8_t>(bytes, static_cast<std::uint8_t>(std::lround(channel * 255.0)));
    }
  }
  return bytes;
}

void TStlTriangles::Add(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c) {
  for (const double n : UnitNormal(a, b, c)) {
    Put(triangles_, static_cast<float>(n));
  }
  for (const TDbl3D *p : {&a, &b, &c}) {
    for (const double coord : *p) {
      Put(triangles_, static_cast<float>(coord));
    }
  }
  Put<std::uint16_t>(triangles_, 0);
  ++count_;
}

std::string TStlTriangles::Bytes(std::string_view title) const {
  std::string header(80, ' ');
  header.replace(0, title.size(), title);
  Put(header, count_);
  return header + triangles_;
}

std::string StlFile(const TShapeMesh &mesh) {
  TStlTriangles stl;
  for (const TMeshFace &face : mesh.Faces) {
    for (const auto &tri : FaceTriangles(face)) {
      const TDbl3D &a = mesh.Points[tri[0]];
      const TDbl3D &b = mesh.Points[tri[1]];
      const TDbl3D &c = mesh.Points[tri[2]];
      if (!(DoubleArea(a, b, c) > 0.0)) {
        continue; // half of a quad may be a sliver of no area
      }
      stl.Add(a, b, c);
    }
  }
  return stl.Bytes("Lumivex shape, binary STL");
}

std::string JsonFile(const TShapeMesh &mesh) {
  nlohmann::json points = nlohmann::json::array();
  nlohmann::json groups = nlohmann::json::array();
  for (int row = 0; row < mesh.Rows; ++row) {
    nlohmann::json pointRow = nlohmann::json::array();
    nlohmann::json groupRow = nlohmann::json::array();
    for (int col = 0; col < mesh.Columns; ++col) {
      const TDbl3D &p = mesh.Points[row * mesh.Columns + col];
      pointRow.push_back({p[0], p[1], p[2]});
      const std::int32_t group = mesh.Groups[row * mesh.Columns + col];
      groupRow.push_back(group == kNoUnit ? nlohmann::json(nullptr) : nlohmann::json(group));
    }
    points.push_back(std::move(pointRow));
    groups.push_back(std::move(groupRow));
  }
  const nlohmann::json record = {{"kind", mesh.Kind},
                                 {"rows", mesh.Rows},
                                 {"columns", mesh.Columns},
                                 {"points", std::move(points)},
                                 {"groups", std::move(groups)}};
  return record.dump() + '\n';
}

namespace {

// A display colour channel (sRGB) as glTF's linear base colour wants it.
double LinearFromSrgb(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Appends zero or padding bytes up to a multiple of four.
void PadToFour(std::string &bytes, char pad) {
  while (bytes.size() % 4 != 0) {
    bytes += pad;
  }
}

// The shape's point in glTF's axes: y up.
std::array<float, 3> GltfAxes(const TDbl3D &p) {
  return {static_cast<float>(p[0]), static_cast<float>(p[2]), static_cast<float>(-p[1])};
}

// A glTF scene as it grows: the binary buffer and the arrays that index it.
struct TGltfParts {
  std::string Bin;
  nlohmann::json BufferViews = nlohmann::json::array();
  nlohmann::json Accessors = nlohmann::json::array();
  nlohmann::json Materials = nlohmann::json::array();
  nlohmann::json Meshes = nlohmann::json::array();
  nlohmann::json Nodes = nlohmann::json::array();
};

// One unit's triangles of area, three corners each, with the face's normal
// at every corner, in glTF's axes.
struct TUnitTriangles {
  std::vector<std::array<float, 3>> Positions;
  std::vector<std::array<float, 3>> Normals;
};

TUnitTriangles UnitTriangles(const TShapeMesh &mesh, const std::vector<const TMeshFace *> &faces) {
  TUnitTriangles out;
  for (const TMeshFace *face : faces) {
    for (const auto &tri : FaceTriangles(*face)) {
      const TDbl3D &a = mesh.Points[tri[0]];
      const TDbl3D &b = mesh.Points[tri[1]];
      const TDbl3D &c = mesh.Points[tri[2]];
      if (!(DoubleArea(a, b, c) > 0.0)) {
        continue; // half of a quad may be a sliver of no area
      }
      const std::array<float, 3> normal = GltfAxes(UnitNormal(a, b, c));
      for (const TDbl3D *p : {&a, &b, &c}) {
        out.Positions.push_back(GltfAxes(*p));
        out.Normals.push_back(normal);
      }
    }
  }
  return out;
}

// Adds the floats to the buffer as a bufferView and a VEC3 accessor (with
// their bounds when asked); returns the accessor's index.
std::size_t AddVec3(TGltfParts &parts, const std::vector<std::array<float, 3>> &values,
                    bool bounds) {
  const std::size_t offset = parts.Bin.size();
  std::array<float, 3> lo = values[0];
  std::array<float, 3> hi = values[0];
  for (const auto &v : values) {
    for (int k = 0; k < 3; ++k) {
      Put(parts.Bin, v[k]);
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  parts.BufferViews.push_back({{"buffer", 0},
                               {"byteOffset", offset},
                               {"byteLength", parts.Bin.size() - offset},
                               {"target", 34962}}); // ARRAY_BUFFER
  nlohmann::json accessor = {{"bufferView", parts.BufferViews.size() - 1},
                             {"componentType", 5126}, // FLOAT
                             {"count", values.size()},
                             {"type", "VEC3"}};
  if (bounds) {
    accessor["min"] = lo;
    accessor["max"] = hi;
  }
  parts.Accessors.push_back(std::move(accessor));
  return parts.Accessors.size() - 1;
}

// Adds a unit's triangles as its material, mesh and node.
void AddUnit(TGltfParts &parts, std::int32_t unit, const TUnitTriangles &triangles) {
  const std::size_t position = AddVec3(parts, triangles.Positions, true);
  const std::size_t normal = AddVec3(parts, triangles.Normals, false);
  const std::array<double, 3> colour = FaceColour(unit);
  parts.Materials.push_back(
      {{"name", UnitName(unit)},
       {"pbrMetallicRoughness",
        {{"baseColorFactor",
          {LinearFromSrgb(colour[0]), LinearFromSrgb(colour[1]), LinearFromSrgb(colour[2]), 1.0}},
         {"metallicFactor", 0.0},
         {"roughnessFactor", 0.8}}},
       {"doubleSided", true}});
  parts.Meshes.push_back({{"name", UnitName(unit)},
                          {"primitives",
                           {{{"attributes", {{"POSITION", position}, {"NORMAL", normal}}},
                             {"material", parts.Materials.size() - 1},
                             {"mode", 4}}}}}); // TRIANGLES
  parts.Nodes.push_back({{"name", UnitName(unit)}, {"mesh", parts.Meshes.size() - 1}});
}

// The glTF document of the parts. glTF allows no empty arrays: a shape
// without faces is a scene without nodes.
nlohmann::json GltfDocument(TGltfParts &parts) {
  nlohmann::json gltf = {{"asset", {{"version", "2.0"}, {"generator", "lumivex-host"}}},
                         {"scene", 0},
                         {"scenes", {nlohmann::json::object()}}};
  if (parts.Nodes.empty()) {
    return gltf;
  }
  nlohmann::json sceneNodes = nlohmann::json::array();
  for (std::size_t i = 0; i < parts.Nodes.size(); ++i) {
    sceneNodes.push_back(i);
  }
  gltf["scenes"][0]["nodes"] = std::move(sceneNodes);
  gltf["nodes"] = std::move(parts.Nodes);
  gltf["meshes"] = std::move(parts.Meshes);
  gltf["materials"] = std::move(parts.Materials);
  gltf["accessors"] = std::move(parts.Accessors);
  gltf["bufferViews"] = std::move(parts.BufferViews);
  gltf["buffers"] = {{{"byteLength", parts.Bin.size()}}};
  return gltf;
}

// The GLB container: its header, the JSON chunk and, when there is one, the
// binary chunk, each padded to four bytes.
std::string GlbContainer(std::string json, std::string bin) {
  PadToFour(json, ' ');
  PadToFour(bin, '\0');
  const bool hasBin = !bin.empty();
  const std::size_t total = 12 + 8 + json.size() + (hasBin ? 8 + bin.size() : 0);
  std::string bytes;
  Put<std::uint32_t>(bytes, 0x46546C67); // "glTF"
  Put<std::uint32_t>(bytes, 2);
  Put<std::uint32_t>(bytes, static_cast<std::uint32_t>(total));
  Put<std::uint32_t>(bytes, static_cast<std::uint32_t>(json.size()));
  Put<std::uint32_t>(bytes, 0x4E4F534A); // "JSON"
  bytes += json;
  if (hasBin) {
    Put<std::uint32_t>(bytes, static_cast<std::uint32_t>(bin.size()));
    Put<std::uint32_t>(bytes, 0x004E4942); // "BIN"
    bytes += bin;
  }
  return bytes;
}

} // namespace

std::string GlbFile(const TShapeMesh &mesh) {
  TGltfParts parts;
  for (const auto &[unit, faces] : FacesByUnit(mesh)) {
    const TUnitTriangles triangles = UnitTriangles(mesh, faces);
    if (!triangles.Positions.empty()) {
      AddUnit(parts, unit, triangles);
    }
  }
  std::string json = GltfDocument(parts).dump();
  return GlbContainer(std::move(json), std::move(parts.Bin));
}

std::optional<std::string> MeshFile(std::string_view format, const TShapeMesh &mesh,
                                    std::string_view materialFile) {
  const TOutputFormat *known = FindOutputFormat(format);
  if (known == nullptr || !known->Mesh || known->Write == nullptr) {
    return std::nullopt;
  }
  return known->Write(mesh, TExportOptions{}, materialFile);
}

} // namespace lumivex::shape
