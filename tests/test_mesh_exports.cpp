// lumivex-host's mesh files read back as another program reads them: each
// surface once in every one (no two faces over the same place, whichever
// diagonal splits them), OBJ and PLY holding only the points their faces use,
// numbered in the order of first use, each the record's own point to the bit.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_cli.h"

namespace lumivex {
namespace {

using test::HostCli;
using test::ReadFile;

using TPoint = std::array<double, 3>;
using TPolygon = std::vector<TPoint>; // three or four corners

// A mesh as a file gives it: its points and its faces as point numbers.
struct TIndexedMesh {
  std::vector<TPoint> Points;
  std::vector<std::vector<int>> Faces;
};

std::vector<TPolygon> Polygons(const TIndexedMesh &mesh) {
  std::vector<TPolygon> polygons;
  for (const auto &face : mesh.Faces) {
    TPolygon p;
    for (const int v : face) {
      p.push_back(mesh.Points.at(static_cast<std::size_t>(v)));
    }
    polygons.push_back(p);
  }
  return polygons;
}

// The OBJ's points in the shape's axes: its y-up (x, z, -y) turned back.
TIndexedMesh ReadObj(const std::string &text) {
  TIndexedMesh mesh;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "v") {
      TPoint p;
      for (double &c : p) {
        std::string number;
        words >> number;
        c = std::strtod(number.c_str(), nullptr); // every digit, as a reader takes it
      }
      mesh.Points.push_back({p[0], -p[2], p[1]});
    } else if (word == "f") {
      std::vector<int> face;
      for (int v = 0; words >> v;) {
        face.push_back(v - 1);
      }
      mesh.Faces.push_back(face);
    }
  }
  return mesh;
}

template <typename T> T Get(const std::string &bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

TIndexedMesh ReadPly(const std::string &bytes) {
  const std::size_t body = bytes.find("end_header\n") + 11;
  std::istringstream header(bytes.substr(0, body));
  std::size_t vertices = 0;
  std::size_t faces = 0;
  for (std::string line; std::getline(header, line);) {
    std::istringstream words(line);
    std::string a, b;
    words >> a >> b;
    if (a == "element") {
      (b == "vertex" ? vertices : faces) = std::stoul(line.substr(line.rfind(' ') + 1));
    }
  }
  TIndexedMesh mesh;
  std::size_t at = body;
  for (std::size_t i = 0; i < vertices; ++i, at += 24) {
    mesh.Points.push_back(
        {Get<double>(bytes, at), Get<double>(bytes, at + 8), Get<double>(bytes, at + 16)});
  }
  for (std::size_t i = 0; i < faces; ++i) { // the count, the corners, unit, colour
    const auto corners = static_cast<std::size_t>(bytes[at]);
    EXPECT_TRUE(corners == 3 || corners == 4) << corners;
    std::vector<int> face;
    for (std::size_t c = 0; c < corners; ++c) {
      face.push_back(Get<std::int32_t>(bytes, at + 1 + 4 * c));
    }
    mesh.Faces.push_back(face);
    at += 1 + 4 * corners + 4 + 3;
  }
  EXPECT_EQ(at, bytes.size());
  return mesh;
}

std::vector<TPolygon> ReadStl(const std::string &bytes) {
  std::vector<TPolygon> triangles;
  const auto count = Get<std::uint32_t>(bytes, 80);
  EXPECT_EQ(bytes.size(), 84 + 50 * std::size_t{count});
  for (std::size_t t = 0; t < count; ++t) {
    TPolygon tri;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t at = 84 + 50 * t + 12 + 12 * c;
      tri.push_back({Get<float>(bytes, at), Get<float>(bytes, at + 4), Get<float>(bytes, at + 8)});
    }
    triangles.push_back(tri);
  }
  return triangles;
}

// The triangles of every primitive of a GLB (unindexed, as lumivex-host
// writes them); and its materials.
std::vector<TPolygon> ReadGlb(const std::string &bytes, nlohmann::json &gltf) {
  const auto jsonSize = Get<std::uint32_t>(bytes, 12);
  gltf = nlohmann::json::parse(bytes.substr(20, jsonSize));
  const std::size_t bin = 20 + jsonSize + 8;
  std::vector<TPolygon> triangles;
  for (const auto &mesh : gltf.value("meshes", nlohmann::json::array())) {
    for (const auto &primitive : mesh["primitives"]) {
      EXPECT_FALSE(primitive.contains("indices"));
      const auto &accessor = gltf["accessors"][primitive["attributes"]["POSITION"].get<int>()];
      const auto &view = gltf["bufferViews"][accessor["bufferView"].get<int>()];
      const std::size_t start = bin + view.value("byteOffset", std::size_t{0});
      const auto count = accessor["count"].get<std::size_t>();
      for (std::size_t v = 0; v + 2 < count; v += 3) {
        TPolygon tri;
        for (std::size_t c = 0; c < 3; ++c) {
          const std::size_t at = start + 12 * (v + c);
          tri.push_back(
              {Get<float>(bytes, at), Get<float>(bytes, at + 4), Get<float>(bytes, at + 8)});
        }
        triangles.push_back(tri);
      }
    }
  }
  return triangles;
}

// --- the same surface twice ---

// Every corner of each is within rounding of a corner of the other.
bool SameCorners(const TPolygon &a, const TPolygon &b) {
  const auto within = [](const TPolygon &some, const TPolygon &all) {
    return std::all_of(some.begin(), some.end(), [&](const TPoint &p) {
      return std::any_of(all.begin(), all.end(), [&](const TPoint &q) {
        return std::abs(p[0] - q[0]) <= 1e-7 && std::abs(p[1] - q[1]) <= 1e-7 &&
               std::abs(p[2] - q[2]) <= 1e-7;
      });
    });
  };
  return within(a, b) && within(b, a);
}

// Two faces with the same corners, in whatever order and off by rounding:
// the record's back-to-back panels, or a face written with its reverse.
std::string SurfaceTwice(const std::vector<TPolygon> &faces) {
  for (std::size_t i = 0; i < faces.size(); ++i) {
    for (std::size_t j = i + 1; j < faces.size(); ++j) {
      if (SameCorners(faces[i], faces[j])) {
        return "faces " + std::to_string(i) + " and " + std::to_string(j) + " of " +
               std::to_string(faces.size()) + " have the same corners";
      }
    }
  }
  return "";
}

// The triangles with area of faces, quads split (0, 1, 2) and (0, 2, 3), in
// single precision as STL and glTF hold them, each with its corners in a
// fixed order, sorted.
std::vector<TPolygon> FloatTriangles(const std::vector<TPolygon> &faces) {
  std::vector<TPolygon> out;
  for (const TPolygon &p : faces) {
    for (std::size_t k = 1; k + 1 < p.size(); ++k) {
      TPolygon t = {p[0], p[k], p[k + 1]};
      const TPoint u = {t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
      const TPoint v = {t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
      const TPoint n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                        u[0] * v[1] - u[1] * v[0]};
      if (!(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0.0)) {
        continue; // half of a quad may be a sliver of no area
      }
      for (TPoint &q : t) {
        for (double &c : q) {
          c = static_cast<float>(c);
        }
      }
      std::sort(t.begin(), t.end());
      out.push_back(t);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// glTF's y-up axes back to the shape's: (x, z, -y) was stored.
std::vector<TPolygon> FromGltfAxes(std::vector<TPolygon> faces) {
  for (TPolygon &p : faces) {
    for (TPoint &q : p) {
      q = {q[0], -q[2], q[1]};
    }
  }
  return faces;
}

// --- the points of OBJ and PLY ---

// Every point used, and numbered in the order of first use: the faces' new
// numbers run 0, 1, 2, ... as they first appear.
std::string PointsInOrderOfUse(const TIndexedMesh &mesh) {
  int next = 0;
  for (const auto &face : mesh.Faces) {
    for (const int v : face) {
      if (v < 0 || v > next || v >= static_cast<int>(mesh.Points.size())) {
        return "point " + std::to_string(v) + " comes where " + std::to_string(next) +
               " was to come";
      }
      next += v == next ? 1 : 0;
    }
  }
  if (next != static_cast<int>(mesh.Points.size())) {
    return std::to_string(mesh.Points.size() - static_cast<std::size_t>(next)) +
           " points no face uses";
  }
  return "";
}

std::array<std::uint64_t, 3> Bits(const TPoint &p) {
  return {std::bit_cast<std::uint64_t>(p[0]), std::bit_cast<std::uint64_t>(p[1]),
          std::bit_cast<std::uint64_t>(p[2])};
}

// Every face is a cell of the record's grid, its corners the record's points
// to the bit, in the grid's order: (r, c), (r, c + 1), (r + 1, c + 1), (r + 1, c);
// or a triangle, the cell with one corner but the first left out that lies
// within 1e-9 of the corner before it (the last: or of the first).
std::string FacesAreRecordCells(const TIndexedMesh &mesh, const nlohmann::json &record) {
  const int rows = record["rows"];
  const int columns = record["columns"];
  const auto point = [&](int row, int col) {
    const auto &p = record["points"][row][col];
    return TPoint{p[0].get<double>(), p[1].get<double>(), p[2].get<double>()};
  };
  std::multimap<std::array<std::uint64_t, 3>, std::array<int, 2>> where;
  for (int row = 0; row + 1 < rows; ++row) {
    for (int col = 0; col + 1 < columns; ++col) {
      where.emplace(Bits(point(row, col)), std::array<int, 2>{row, col});
    }
  }
  const auto close = [](const TPoint &a, const TPoint &b) {
    return std::abs(a[0] - b[0]) <= 1e-9 && std::abs(a[1] - b[1]) <= 1e-9 &&
           std::abs(a[2] - b[2]) <= 1e-9;
  };
  for (std::size_t f = 0; f < mesh.Faces.size(); ++f) {
    std::vector<std::array<std::uint64_t, 3>> corners;
    for (const int v : mesh.Faces[f]) {
      corners.push_back(Bits(mesh.Points.at(static_cast<std::size_t>(v))));
    }
    bool found = false;
    const auto [from, to] = where.equal_range(corners[0]);
    for (auto at = from; at != to && !found; ++at) {
      const auto [row, col] = at->second;
      const std::array<TPoint, 4> cell = {point(row, col), point(row, col + 1),
                                          point(row + 1, col + 1), point(row + 1, col)};
      for (std::size_t left = corners.size() == 4 ? 4 : 1; left <= 4 && !found; ++left) {
        if (left < 4 && !close(cell[left], cell[left - 1]) &&
            !(left == 3 && close(cell[3], cell[0]))) {
          continue; // a triangle leaves out only a corner in its neighbour's place
        }
        std::vector<std::array<std::uint64_t, 3>> kept;
        for (std::size_t c = 0; c < 4; ++c) {
          if (c != left) {
            kept.push_back(Bits(cell[c]));
          }
        }
        found = kept == corners;
      }
    }
    if (!found) {
      return "face " + std::to_string(f) + " is no cell of the record";
    }
  }
  return "";
}

// A face with two corners in one place, or one that splits into a triangle
// without area, as a reader splits it: (0, 1, 2), (0, 2, 3).
std::string RepeatedCorner(const std::vector<TPolygon> &faces) {
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const TPolygon &p = faces[f];
    for (std::size_t i = 0; i < p.size(); ++i) {
      for (std::size_t j = i + 1; j < p.size(); ++j) {
        if (p[i] == p[j]) {
          return "face " + std::to_string(f) + ": corners " + std::to_string(i) + " and " +
                 std::to_string(j) + " in one place";
        }
      }
    }
    for (std::size_t k = 1; k + 1 < p.size(); ++k) {
      const TPoint u = {p[k][0] - p[0][0], p[k][1] - p[0][1], p[k][2] - p[0][2]};
      const TPoint v = {p[k + 1][0] - p[0][0], p[k + 1][1] - p[0][1], p[k + 1][2] - p[0][2]};
      const TPoint n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                        u[0] * v[1] - u[1] * v[0]};
      if (!(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) > 1e-12)) {
        return "face " + std::to_string(f) + ": triangle " + std::to_string(k) + " has no area";
      }
    }
  }
  return "";
}

// Every preset flat and twisted, the example settings, three axis sets; and
// shapes with no faces at all, whose mesh exports are refused.
TEST_F(HostCli, EveryMeshExportHoldsEachSurfaceOnce) {
  std::vector<std::string> setups = {
      "",
      "PanelType=4\nPanelDimension=2\nPanelCount=4\nPanelHeight=2\nPanelTwisted=1\n",
      "PanelType=6\nPanelDimension=3\nPanelCount=5\nPanelTwisted=1\n",
      "PanelType=0\nPanelCount=64\nPanelHeight=1\nPanelTwisted=1\n",
      "PanelType=4\nPanelCount=2\nPanelTwisted=1\n", // folded quads: triangles
      "PanelHeight=3\n",                             // a unit without faces
      "PanelDimension=0\n",                          // no unit placed
  };
  for (int preset = 0; preset <= 6; ++preset) {
    for (int twisted = 0; twisted < 2; ++twisted) {
      setups.push_back("PanelType=" + std::to_string(preset) +
                       "\nPanelTwisted=" + std::to_string(twisted) + "\n");
    }
  }
  for (const std::string &setup : setups) {
    const std::string settings = Settings("s.ini", "[Setup]\n" + setup);
    std::filesystem::remove(Out("m.obj"));
    const test::TResult run = Host({settings, "--obj", Out("m.obj"), "--ply", Out("m.ply"), "--stl",
                                    Out("m.stl"), "--glb", Out("m.glb"), "--json", Out("m.json")});
    const std::size_t faces = std::stoul(test::Field(run.Out, "faces with area"));
    if (faces == 0) {
      EXPECT_EQ(run.Status, 5) << setup << run.Err;
      EXPECT_FALSE(std::filesystem::exists(Out("m.obj"))) << setup;
      continue;
    }
    ASSERT_EQ(run.Status, 0) << setup << run.Err;
    const nlohmann::json record = nlohmann::json::parse(ReadFile(Out("m.json")));

    const TIndexedMesh obj = ReadObj(ReadFile(Out("m.obj")));
    const TIndexedMesh ply = ReadPly(ReadFile(Out("m.ply")));
    nlohmann::json gltf;
    const std::vector<TPolygon> glb = ReadGlb(ReadFile(Out("m.glb")), gltf);
    const std::vector<TPolygon> stl = ReadStl(ReadFile(Out("m.stl")));
    // OBJ and PLY each panel once; STL and glTF the same triangles as OBJ.
    for (const auto &[format, mesh] : {std::pair{"OBJ", obj}, std::pair{"PLY", ply}}) {
      EXPECT_EQ(SurfaceTwice(Polygons(mesh)), "") << format << ", " << setup;
    }
    const std::vector<TPolygon> triangles = FloatTriangles(Polygons(obj));
    EXPECT_TRUE(FloatTriangles(stl) == triangles) << "STL, " << setup;
    EXPECT_TRUE(FloatTriangles(FromGltfAxes(glb)) == triangles) << "GLB, " << setup;
    EXPECT_EQ(SurfaceTwice(stl), "") << "STL, " << setup;
    EXPECT_EQ(SurfaceTwice(glb), "") << "GLB, " << setup;
    for (const auto &[format, polygons] :
         {std::pair{"OBJ", Polygons(obj)}, std::pair{"PLY", Polygons(ply)}, std::pair{"STL", stl},
          std::pair{"GLB", glb}}) {
      EXPECT_EQ(RepeatedCorner(polygons), "") << format << ", " << setup;
    }
    for (const auto &[format, mesh] : {std::pair{"OBJ", obj}, std::pair{"PLY", ply}}) {
      EXPECT_EQ(mesh.Faces.size(), faces) << format << ", " << setup;
      EXPECT_EQ(PointsInOrderOfUse(mesh), "") << format << ", " << setup;
      EXPECT_EQ(FacesAreRecordCells(mesh, record), "") << format << ", " << setup;
    }
    for (const auto &material : gltf.value("materials", nlohmann::json::array())) {
      EXPECT_EQ(material.value("doubleSided", false), true) << setup;
    }
  }
}

// The checks above do find what they look for: a panel written twice, back
// to back, split along the other diagonal and off in its last bits; a point
// no face uses; a point out of the order of use; y written as x.
TEST(MeshExportChecks, FindTheFaultsTheyLookFor) {
  const TIndexedMesh square = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}};
  ASSERT_EQ(SurfaceTwice(Polygons(square)), "");
  ASSERT_EQ(PointsInOrderOfUse(square), "");

  TIndexedMesh twice = square;
  twice.Points.push_back({std::nextafter(1.0, 2.0), 1, 0});
  twice.Faces.push_back({3, 4, 1, 0}); // the same panel, reversed, off in the last bit
  EXPECT_NE(SurfaceTwice(Polygons(twice)), "");
  // As triangles, split along the other diagonal: not the OBJ's triangles.
  EXPECT_NE(FloatTriangles(Polygons(twice)), FloatTriangles(Polygons(square)));

  TIndexedMesh loose = square;
  loose.Points.push_back({0, 0, 0});
  EXPECT_NE(PointsInOrderOfUse(loose), "");
  TIndexedMesh unordered = square;
  unordered.Faces = {{1, 0, 2, 3}};
  EXPECT_NE(PointsInOrderOfUse(unordered), "");

  // A record of one cell, and the mesh written with every y as x.
  const nlohmann::json record = {
      {"rows", 2},
      {"columns", 2},
      {"points", {{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}, {{0.0, 1.0, 0.0}, {1.0, 1.0, 0.0}}}}};
  const TIndexedMesh cell = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}};
  EXPECT_EQ(FacesAreRecordCells(cell, record), "");
  TIndexedMesh yAsX = cell;
  for (TPoint &p : yAsX.Points) {
    p[1] = p[0];
  }
  EXPECT_NE(FacesAreRecordCells(yAsX, record), "");

  // A folded cell, (r + 1, c + 1) and (r + 1, c) in one place: its triangle
  // is a cell of the record, the quad a face with a repeated corner. The
  // triangle of a cell without a folded corner is no cell.
  const nlohmann::json folded = {
      {"rows", 2},
      {"columns", 2},
      {"points", {{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}, {{0.5, 1.0, 0.0}, {0.5, 1.0, 0.0}}}}};
  const TIndexedMesh triangle = {{{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}, {{0, 1, 2}}};
  EXPECT_EQ(FacesAreRecordCells(triangle, folded), "");
  EXPECT_EQ(RepeatedCorner(Polygons(triangle)), "");
  EXPECT_NE(FacesAreRecordCells({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}}}, record), "");
  const TIndexedMesh quad = {{{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}, {{0, 1, 2, 2}}};
  EXPECT_NE(RepeatedCorner(Polygons(quad)), "");
  const TIndexedMesh onALine = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{0, 1, 2, 3}}};
  EXPECT_NE(RepeatedCorner(Polygons(onALine)), "");
}

} // namespace
} // namespace lumivex
