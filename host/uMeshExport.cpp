#include "uMeshExport.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "uOutputFile.h"
#include "uUnitColours.h"

namespace lumivex::host {

namespace {

// Appends a little-endian value (this host and every supported one is little-endian).
template <typename T> void Put(std::string &bytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes.append(raw, sizeof(T));
}

// A unit's colour, as the legend shows it.
std::array<double, 3> Colour(std::int32_t unit) {
  return unit == kNoUnit ? kNoUnitColour : UnitColour(static_cast<std::size_t>(unit));
}

// Faces grouped by unit, in unit order.
std::map<std::int32_t, std::vector<const TMeshFace *>> FacesByUnit(const TShapeMesh &mesh) {
  std::map<std::int32_t, std::vector<const TMeshFace *>> units;
  for (const TMeshFace &face : mesh.Faces) {
    units[face.Unit].push_back(&face);
  }
  return units;
}

} // namespace

std::string UnitName(std::int32_t unit) {
  return unit == kNoUnit ? "no-unit" : "unit-" + std::to_string(unit);
}

std::filesystem::path ObjMaterialPath(const std::filesystem::path &obj) {
  return std::filesystem::path(obj).replace_extension(".mtl");
}

bool WriteObj(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error) {
  const auto units = FacesByUnit(mesh);
  std::ostringstream materials;
  materials << "# Lumivex unit colours, as the picture's legend shows them\n";
  for (const auto &entry : units) {
    const std::array<double, 3> c = Colour(entry.first);
    materials << "newmtl " << UnitName(entry.first) << "\nKd " << c[0] << ' ' << c[1] << ' ' << c[2]
              << "\n";
  }

  std::ostringstream out;
  out.precision(17);
  out << "# Lumivex shape: " << mesh.Rows << " x " << mesh.Columns << " grid points, "
      << mesh.Faces.size() << " faces with area\n";
  out << "mtllib " << ObjMaterialPath(path).filename().string() << '\n';
  for (const TVec3 &p : mesh.Points) {
    out << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  }
  for (const auto &[unit, faces] : units) {
    out << "g " << UnitName(unit) << "\nusemtl " << UnitName(unit) << '\n';
    for (const TMeshFace *face : faces) {
      out << 'f';
      for (const int v : face->Vertex) {
        out << ' ' << v + 1;
      }
      out << '\n';
    }
  }
  return WriteWholeFile(path, out.str(), error) &&
         WriteWholeFile(ObjMaterialPath(path), materials.str(), error);
}

bool WritePly(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error) {
  std::string bytes = "ply\nformat binary_little_endian 1.0\ncomment Lumivex shape\n";
  bytes += "element vertex " + std::to_string(mesh.Points.size()) + "\n";
  bytes += "property double x\nproperty double y\nproperty double z\n";
  bytes += "element face " + std::to_string(mesh.Faces.size()) + "\n";
  bytes += "property list uchar int vertex_indices\nproperty int unit\n";
  bytes += "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
  for (const TVec3 &p : mesh.Points) {
    Put(bytes, p[0]);
    Put(bytes, p[1]);
    Put(bytes, p[2]);
  }
  for (const TMeshFace &face : mesh.Faces) {
    Put<std::uint8_t>(bytes, 4);
    for (const int v : face.Vertex) {
      Put<std::int32_t>(bytes, v);
    }
    Put<std::int32_t>(bytes, face.Unit);
    const std::array<double, 3> c = Colour(face.Unit);
    for (const double channel : c) {
      Put<std::uint8_t>(bytes, static_cast<std::uint8_t>(std::lround(channel * 255.0)));
    }
  }
  return WriteWholeFile(path, bytes, error);
}

bool WriteStl(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error) {
  std::string triangles;
  std::uint32_t count = 0;
  for (const TMeshFace &face : mesh.Faces) {
    for (const auto &tri : FaceTriangles(face)) {
      const TVec3 &a = mesh.Points[tri[0]];
      const TVec3 &b = mesh.Points[tri[1]];
      const TVec3 &c = mesh.Points[tri[2]];
      if (!(DoubleArea(a, b, c) > 0.0)) {
        continue; // half of a quad may be a sliver of no area
      }
      for (const double n : UnitNormal(a, b, c)) {
        Put(triangles, static_cast<float>(n));
      }
      for (const TVec3 *p : {&a, &b, &c}) {
        for (const double coord : *p) {
          Put(triangles, static_cast<float>(coord));
        }
      }
      Put<std::uint16_t>(triangles, 0);
      ++count;
    }
  }
  std::string header(80, ' ');
  const std::string title = "Lumivex shape, binary STL";
  header.replace(0, title.size(), title);
  Put(header, count);
  return WriteWholeFile(path, header + triangles, error);
}

bool WriteJson(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error) {
  nlohmann::json points = nlohmann::json::array();
  nlohmann::json groups = nlohmann::json::array();
  for (int row = 0; row < mesh.Rows; ++row) {
    nlohmann::json pointRow = nlohmann::json::array();
    nlohmann::json groupRow = nlohmann::json::array();
    for (int col = 0; col < mesh.Columns; ++col) {
      const TVec3 &p = mesh.Points[row * mesh.Columns + col];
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
  return WriteWholeFile(path, record.dump() + '\n', error);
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
std::array<float, 3> GltfAxes(const TVec3 &p) {
  return {static_cast<float>(p[0]), static_cast<float>(p[2]), static_cast<float>(-p[1])};
}

} // namespace

bool WriteGlb(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error) {
  std::string bin;
  nlohmann::json bufferViews = nlohmann::json::array();
  nlohmann::json accessors = nlohmann::json::array();
  nlohmann::json materials = nlohmann::json::array();
  nlohmann::json meshes = nlohmann::json::array();
  nlohmann::json nodes = nlohmann::json::array();

  // Adds the floats as a bufferView and a VEC3 accessor; returns the accessor.
  const auto addVec3 = [&](const std::vector<std::array<float, 3>> &values, bool bounds) {
    const std::size_t offset = bin.size();
    std::array<float, 3> lo = values[0];
    std::array<float, 3> hi = values[0];
    for (const auto &v : values) {
      for (int k = 0; k < 3; ++k) {
        Put(bin, v[k]);
        lo[k] = std::min(lo[k], v[k]);
        hi[k] = std::max(hi[k], v[k]);
      }
    }
    bufferViews.push_back({{"buffer", 0},
                           {"byteOffset", offset},
                           {"byteLength", bin.size() - offset},
                           {"target", 34962}}); // ARRAY_BUFFER
    nlohmann::json accessor = {{"bufferView", bufferViews.size() - 1},
                               {"componentType", 5126}, // FLOAT
                               {"count", values.size()},
                               {"type", "VEC3"}};
    if (bounds) {
      accessor["min"] = lo;
      accessor["max"] = hi;
    }
    accessors.push_back(std::move(accessor));
    return accessors.size() - 1;
  };

  for (const auto &[unit, faces] : FacesByUnit(mesh)) {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    for (const TMeshFace *face : faces) {
      for (const auto &tri : FaceTriangles(*face)) {
        const TVec3 &a = mesh.Points[tri[0]];
        const TVec3 &b = mesh.Points[tri[1]];
        const TVec3 &c = mesh.Points[tri[2]];
        if (!(DoubleArea(a, b, c) > 0.0)) {
          continue; // half of a quad may be a sliver of no area
        }
        const std::array<float, 3> normal = GltfAxes(UnitNormal(a, b, c));
        for (const TVec3 *p : {&a, &b, &c}) {
          positions.push_back(GltfAxes(*p));
          normals.push_back(normal);
        }
      }
    }
    if (positions.empty()) {
      continue;
    }
    const std::size_t position = addVec3(positions, true);
    const std::size_t normal = addVec3(normals, false);
    const std::array<double, 3> colour = Colour(unit);
    materials.push_back(
        {{"name", UnitName(unit)},
         {"pbrMetallicRoughness",
          {{"baseColorFactor",
            {LinearFromSrgb(colour[0]), LinearFromSrgb(colour[1]), LinearFromSrgb(colour[2]), 1.0}},
           {"metallicFactor", 0.0},
           {"roughnessFactor", 0.8}}},
         {"doubleSided", true}});
    meshes.push_back({{"name", UnitName(unit)},
                      {"primitives",
                       {{{"attributes", {{"POSITION", position}, {"NORMAL", normal}}},
                         {"material", materials.size() - 1},
                         {"mode", 4}}}}}); // TRIANGLES
    nodes.push_back({{"name", UnitName(unit)}, {"mesh", meshes.size() - 1}});
  }

  // glTF allows no empty arrays: a shape without faces is a scene without nodes.
  nlohmann::json gltf = {{"asset", {{"version", "2.0"}, {"generator", "lumivex-host"}}},
                         {"scene", 0},
                         {"scenes", {nlohmann::json::object()}}};
  if (!nodes.empty()) {
    nlohmann::json sceneNodes = nlohmann::json::array();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      sceneNodes.push_back(i);
    }
    gltf["scenes"][0]["nodes"] = std::move(sceneNodes);
    gltf["nodes"] = std::move(nodes);
    gltf["meshes"] = std::move(meshes);
    gltf["materials"] = std::move(materials);
    gltf["accessors"] = std::move(accessors);
    gltf["bufferViews"] = std::move(bufferViews);
    gltf["buffers"] = {{{"byteLength", bin.size()}}};
  }

  std::string json = gltf.dump();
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
  return WriteWholeFile(path, bytes, error);
}

} // namespace lumivex::host
