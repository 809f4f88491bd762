#include "uMeshExport.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumivex::host {

namespace {

// Writes bytes as the whole file at path, or says why they did not all reach it.
bool WriteFile(const std::filesystem::path &path, const std::string &bytes, std::string &error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
  }
  if (!out) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Appends a little-endian value (this host and every supported one is little-endian).
template <typename T> void Put(std::string &bytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes.append(raw, sizeof(T));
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

bool WriteObj(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error) {
  std::ostringstream out;
  out.precision(17);
  out << "# Lumivex shape: " << mesh.Rows << " x " << mesh.Columns << " grid points, "
      << mesh.Faces.size() << " faces with area\n";
  for (const TVec3 &p : mesh.Points) {
    out << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  }
  for (const auto &[unit, faces] : FacesByUnit(mesh)) {
    out << "g unit-" << unit << '\n';
    for (const TMeshFace *face : faces) {
      out << 'f';
      for (const int v : face->Vertex) {
        out << ' ' << v + 1;
      }
      out << '\n';
    }
  }
  return WriteFile(path, out.str(), error);
}

bool WritePly(const TShapeMesh &mesh, const std::filesystem::path &path, std::string &error) {
  std::string bytes = "ply\nformat binary_little_endian 1.0\ncomment Lumivex shape\n";
  bytes += "element vertex " + std::to_string(mesh.Points.size()) + "\n";
  bytes += "property double x\nproperty double y\nproperty double z\n";
  bytes += "element face " + std::to_string(mesh.Faces.size()) + "\n";
  bytes += "property list uchar int vertex_indices\nproperty int unit\nend_header\n";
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
  }
  return WriteFile(path, bytes, error);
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
  return WriteFile(path, header + triangles, error);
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
      groupRow.push_back(mesh.Groups[row * mesh.Columns + col]);
    }
    points.push_back(std::move(pointRow));
    groups.push_back(std::move(groupRow));
  }
  const nlohmann::json record = {{"kind", mesh.Kind},
                                 {"rows", mesh.Rows},
                                 {"columns", mesh.Columns},
                                 {"points", std::move(points)},
                                 {"groups", std::move(groups)}};
  return WriteFile(path, record.dump() + '\n', error);
}

} // namespace lumivex::host
