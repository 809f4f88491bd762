// The printable solids of single faces - flat, twisted, folded, half or
// wholly without area - and the CRC-32 the 3MF's ZIP entries carry.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "uBuildShape.h"
#include "uPrint3mf.h"
#include "uPrintSolids.h"

namespace lumivex::shape {
namespace {

// Whether every edge of the triangles is met once each way (a closed shell,
// its triangles facing one way), and their signed volume.
std::pair<bool, double> Closure(const TUnitSolids &unit) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  double volume = 0.0;
  for (const auto &t : unit.Triangles) {
    for (int k = 0; k < 3; ++k) {
      ++edges[{t[k], t[(k + 1) % 3]}];
    }
    volume += Dot(unit.Corners[t[0]], Cross(unit.Corners[t[1]], unit.Corners[t[2]])) / 6.0;
  }
  for (const auto &[edge, count] : edges) {
    const auto back = edges.find({edge.second, edge.first});
    if (count != 1 || back == edges.end() || back->second != 1) {
      return {false, volume};
    }
  }
  return {true, volume};
}

TEST(PrintSolids, EachFaceWithAreaIsAClosedSolidOfItsThickness) {
  // Faces in a box whose largest side is 1, printed 100 mm wide and 2 mm thick.
  const TPrintSize size{2.0, 100.0};
  struct TCase {
    const char *Name;
    std::array<TDbl3D, 4> Corners;
    std::size_t Solids;
    double Volume; // mm^3; 0: any positive volume
  };
  const TCase cases[] = {
      {"a flat square", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, 1, 100 * 100 * 2.0},
      {"a flat square, clockwise", {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}, 1, 20000.0},
      {"a twisted quad", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.3}, {0, 1, 0}}}, 1, 0.0},
      {"bent past a right angle", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.8, 0.2, -0.5}}}, 2, 0.0},
      {"folded onto itself", {{{0, 0, 0}, {1, 1, 0}, {0.5, 1, 0}, {0.5, 0, 0}}}, 2, 0.0},
      {"half of it without area",
       {{{0, 0, 0}, {0.5, 0.5, 0}, {1, 1, 0}, {0, 1, 0}}},
       1,
       100 * 100 / 2 * 2.0},
      {"no area: corners on a line", {{{0, 0, 0}, {0.25, 0, 0}, {0.5, 0, 0}, {1, 0, 0}}}, 0, 0.0},
      {"thinner than a micrometre", {{{0, 0, 0}, {1, 0, 0}, {1, 1e-9, 0}, {0, 1e-9, 0}}}, 0, 0.0},
  };
  for (const TCase &c : cases) {
    TShapeMesh mesh;
    mesh.Points.assign(c.Corners.begin(), c.Corners.end());
    mesh.Faces.push_back({{0, 1, 2, 3}, 3});
    const std::vector<TUnitSolids> units = PrintSolids(mesh, size);
    if (c.Solids == 0) {
      EXPECT_TRUE(units.empty()) << c.Name;
      continue;
    }
    ASSERT_EQ(units.size(), 1u) << c.Name;
    EXPECT_EQ(units[0].Unit, 3) << c.Name;
    EXPECT_EQ(units[0].Solids, c.Solids) << c.Name;
    const auto [closed, volume] = Closure(units[0]);
    EXPECT_TRUE(closed) << c.Name;
    EXPECT_GT(volume, 0.0) << c.Name;
    if (c.Volume > 0.0) {
      EXPECT_NEAR(volume, c.Volume, c.Volume * 1e-9) << c.Name;
    }
    double floor = INFINITY;
    for (const TDbl3D &p : units[0].Corners) {
      floor = std::min(floor, p[2]);
    }
    EXPECT_EQ(floor, 0.0) << c.Name << ": the solids stand on z = 0";
  }
}

using TTriangle = std::array<TDbl3D, 3>;

// The solids of a unit, each apart: triangles joined by their corners.
std::vector<std::vector<std::array<std::uint32_t, 3>>> Shells(const TUnitSolids &unit) {
  std::vector<std::uint32_t> root(unit.Corners.size());
  std::iota(root.begin(), root.end(), 0U);
  const auto find = [&root](std::uint32_t i) {
    while (root[i] != i) {
      i = root[i] = root[root[i]];
    }
    return i;
  };
  for (const auto &t : unit.Triangles) {
    root[find(t[1])] = find(t[0]);
    root[find(t[2])] = find(t[0]);
  }
  std::map<std::uint32_t, std::vector<std::array<std::uint32_t, 3>>> shells;
  for (const auto &t : unit.Triangles) {
    shells[find(t[0])].push_back(t);
  }
  std::vector<std::vector<std::array<std::uint32_t, 3>>> out;
  for (auto &entry : shells) {
    out.push_back(std::move(entry.second));
  }
  return out;
}

// Whether the segment (p, q) passes through the triangle's inside, its ends
// and the triangle's rim left out (where neighbouring triangles meet).
bool Pierces(const TDbl3D &p, const TDbl3D &q, const TTriangle &t) {
  constexpr double kEdge = 1e-9;
  const TDbl3D d = Sub(q, p);
  const TDbl3D e1 = Sub(t[1], t[0]);
  const TDbl3D e2 = Sub(t[2], t[0]);
  const TDbl3D h = Cross(d, e2);
  const double det = Dot(e1, h);
  const double scale = std::sqrt(Dot(d, d) * Dot(e1, e1) * Dot(e2, e2));
  if (!(std::abs(det) > 1e-12 * scale)) {
    return false; // parallel to the triangle's plane
  }
  const TDbl3D s = Sub(p, t[0]);
  const double u = Dot(s, h) / det;
  const TDbl3D k = Cross(s, e1);
  const double v = Dot(d, k) / det;
  const double w = Dot(e2, k) / det; // along the segment, 0 to 1
  return u > kEdge && v > kEdge && u + v < 1 - kEdge && w > kEdge && w < 1 - kEdge;
}

// The first two triangles of a shell that pass through each other, as text;
// "" when none do.
std::string Crossing(const TUnitSolids &unit,
                     const std::vector<std::array<std::uint32_t, 3>> &shell) {
  for (std::size_t i = 0; i < shell.size(); ++i) {
    for (std::size_t j = 0; j < shell.size(); ++j) {
      if (i == j) {
        continue;
      }
      const TTriangle other = {unit.Corners[shell[j][0]], unit.Corners[shell[j][1]],
                               unit.Corners[shell[j][2]]};
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t a = shell[i][k];
        const std::uint32_t b = shell[i][(k + 1) % 3];
        const auto corner = [&](std::uint32_t c) {
          return std::find(shell[j].begin(), shell[j].end(), c) != shell[j].end();
        };
        // An edge from a corner of the other triangle could only pass
        // through it lying in its plane: folded onto it, found below.
        if (!corner(a) && !corner(b) && Pierces(unit.Corners[a], unit.Corners[b], other)) {
          return "triangle " + std::to_string(i) + "'s edge passes through triangle " +
                 std::to_string(j);
        }
        if (corner(a) && corner(b)) {
          const TDbl3D n = UnitNormal(unit.Corners[shell[i][0]], unit.Corners[shell[i][1]],
                                      unit.Corners[shell[i][2]]);
          if (Dot(n, UnitNormal(other[0], other[1], other[2])) < -0.999) {
            return "triangle " + std::to_string(i) + " is folded onto triangle " +
                   std::to_string(j);
          }
        }
      }
    }
  }
  return "";
}

// The height of the triangle over its longest side, in millimetres.
double Height(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c) {
  const auto length = [](const TDbl3D &v) { return std::sqrt(Dot(v, v)); };
  const double longest = std::max({length(Sub(b, a)), length(Sub(c, b)), length(Sub(a, c))});
  return longest > 0.0 ? DoubleArea(a, b, c) / longest : 0.0;
}

// Edges met by more than two triangles, over every unit's solids as one
// mesh (an STL file), corners within a nanometre taken for one: where the
// walls of two solids lie on each other. CuraEngine, which joins corners
// closer than 0.03 mm, warns "Mesh has overlapping faces" for such a mesh.
std::size_t CrowdedEdges(const std::vector<TUnitSolids> &units) {
  const auto place = [](const TDbl3D &p) {
    return std::array<long long, 3>{std::llround(p[0] / 1e-6), std::llround(p[1] / 1e-6),
                                    std::llround(p[2] / 1e-6)};
  };
  std::map<std::array<std::array<long long, 3>, 2>, int> edges;
  for (const TUnitSolids &unit : units) {
    for (const auto &t : unit.Triangles) {
      for (int k = 0; k < 3; ++k) {
        auto a = place(unit.Corners[t[k]]);
        auto b = place(unit.Corners[t[(k + 1) % 3]]);
        if (a != b) {
          ++edges[{std::min(a, b), std::max(a, b)}];
        }
      }
    }
  }
  return static_cast<std::size_t>(
      std::count_if(edges.begin(), edges.end(), [](const auto &e) { return e.second > 2; }));
}

// Flat faces of one plane that meet along an edge are one solid (whichever
// way each faces); faces at an angle, or of other units, stay apart. In
// millimetres: squares of side 100 mm, 2 mm thick.
TEST(PrintSolids, FlatNeighboursInOnePlaneAreOneSolid) {
  struct TCase {
    const char *Name;
    std::vector<TDbl3D> Points;
    std::vector<TMeshFace> Faces;
    std::size_t Solids;       // over every unit, units apart
    std::size_t JoinedSolids; // over every unit, units joined (STL)
    double Volume;            // mm^3, over every unit, units joined
  };
  const std::vector<TDbl3D> row = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0},
                                   {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  const std::vector<TDbl3D> bent = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1},
                                    {0, 1, 0}, {1, 1, 0}, {1, 1, 1}};
  const TCase cases[] = {
      {"two squares side by side", row, {{{0, 1, 4, 3}, 0}, {{1, 2, 5, 4}, 0}}, 1, 1, 2 * 20000.0},
      {"one of them facing down", row, {{{0, 1, 4, 3}, 0}, {{1, 4, 5, 2}, 0}}, 1, 1, 2 * 20000.0},
      {"of two units", row, {{{0, 1, 4, 3}, 0}, {{1, 2, 5, 4}, 1}}, 2, 1, 2 * 20000.0},
      {"at a right angle", bent, {{{0, 1, 4, 3}, 0}, {{1, 2, 5, 4}, 0}}, 2, 2, 0.0},
  };
  for (const TCase &c : cases) {
    TShapeMesh mesh;
    mesh.Points = c.Points;
    mesh.Faces = c.Faces;
    const TPrintSize size{2.0, 100.0 * (c.Points.back()[0] > 1.5 ? 2 : 1)};
    for (const TJoin join : {TJoin::WithinUnits, TJoin::AcrossUnits}) {
      const std::vector<TUnitSolids> units = PrintSolids(mesh, size, join);
      const bool joined = join == TJoin::AcrossUnits;
      std::size_t solids = 0;
      double volume = 0.0;
      for (const TUnitSolids &unit : units) {
        const auto [closed, v] = Closure(unit);
        EXPECT_TRUE(closed) << c.Name;
        solids += unit.Solids;
        volume += v;
      }
      EXPECT_EQ(solids, joined ? c.JoinedSolids : c.Solids) << c.Name << ", joined " << joined;
      // Units apart, a later unit's slab shares a wall with an earlier one's
      // and is tucked into it, a little smaller.
      if (c.Volume > 0.0 && (joined || c.Solids == c.JoinedSolids)) {
        EXPECT_NEAR(volume, c.Volume, 1e-6 * c.Volume) << c.Name;
      }
      EXPECT_EQ(CrowdedEdges(units), 0U) << c.Name << ", joined " << joined;
    }
  }
}

// The mesh of the record config gives.
TShapeMesh BuiltMesh(const TPanelConfig &config) {
  static const std::vector<std::uint8_t> prepared = NewRecord();
  static const auto grid = std::make_unique<TShapeGrid>();
  std::memcpy(static_cast<void *>(grid.get()), prepared.data(), sizeof(TShapeGrid));
  BuildShape(grid.get(), config);
  return MeshFromRecord(reinterpret_cast<const std::uint8_t *>(grid.get()));
}

// Every solid, at every accepted thickness and print size, is a closed shell
// whose triangles all have area and none of which passes through another:
// thick slabs on twisted quads are where a face's walls would cross, or fold
// to nothing.
TEST(PrintSolids, EverySolidIsSoundAtEveryThickness) {
  std::vector<std::pair<std::string, TPanelConfig>> shapes;
  for (int preset = 0; preset <= 6; ++preset) {
    for (const bool twisted : {false, true}) {
      TPanelConfig config;
      config.Preset = preset;
      config.Twisted = twisted;
      shapes.emplace_back("preset " + std::to_string(preset) + (twisted ? " twisted" : " flat"),
                          config);
    }
  }
  for (int preset = 0; preset <= 1; ++preset) {
    for (int step = 1; step <= 2; ++step) {
      shapes.emplace_back("preset " + std::to_string(preset) + ", 4 quads twisted, PanelHeight " +
                              std::to_string(step),
                          TPanelConfig(preset, 1, 4, step, true));
    }
  }
  shapes.emplace_back("three axis sets twisted", TPanelConfig(6, 3, 5, 1, true));
  // No two solids share an edge in the STL of a preset, flat or twisted, at
  // thicknesses from the thinnest to the thickest: where the slabs of a turn
  // meet on its axis, each slab's top edge on its opposite's bottom one, the
  // later's corners are tucked into the other (16 such edges a unit before,
  // edges of four triangles, which MeshLab finds non-manifold).
  for (std::size_t k = 0; k < 14; ++k) {
    const TShapeMesh mesh = BuiltMesh(shapes[k].second);
    for (const double thickness : {kMinThickness, 0.4, 1.2, 10.0}) {
      EXPECT_EQ(CrowdedEdges(PrintSolids(mesh, {thickness, 80.0}, TJoin::AcrossUnits)), 0U)
          << shapes[k].first << ", " << thickness << " mm";
    }
  }
  const double thicknesses[] = {kMinThickness, 0.4, 1.2, 5, 10, 20, 30, 40, 60, kMaxThickness};
  const double sizes[] = {kMinPrintSize, 80, kMaxPrintSize};
  for (const auto &[name, config] : shapes) {
    const TShapeMesh mesh = BuiltMesh(config);
    ASSERT_FALSE(mesh.Faces.empty()) << name;
    for (const double thickness : thicknesses) {
      for (const double side : sizes) {
        const std::string key =
            name + ", " + std::to_string(thickness) + " mm thick, " + std::to_string(side) + " mm";
        for (const TJoin join : {TJoin::WithinUnits, TJoin::AcrossUnits}) {
          const std::vector<TUnitSolids> units = PrintSolids(mesh, {thickness, side}, join);
          ASSERT_FALSE(units.empty()) << key;
          for (const TUnitSolids &unit : units) {
            const auto shells = Shells(unit);
            ASSERT_EQ(shells.size(), unit.Solids) << key;
            const auto [closed, volume] = Closure(unit);
            ASSERT_TRUE(closed) << key;
            ASSERT_GT(volume, 0.0) << key;
            for (const auto &t : unit.Triangles) {
              ASSERT_GE(Height(unit.Corners[t[0]], unit.Corners[t[1]], unit.Corners[t[2]]), 5e-4)
                  << key << ": a triangle without area";
            }
            for (const auto &shell : shells) {
              ASSERT_EQ(Crossing(unit, shell), "") << key << ", unit " << unit.Unit;
            }
          }
        }
      }
    }
  }
}

// The print size is the printed object's largest side: the box of the
// solids, thickness included, not the faces' box, which is smaller by up to
// a thickness (80.2 to 84.3 mm for 80 before). Where the thickness alone
// is larger than the print size, the faces' box has it.
TEST(PrintSolids, ThePrintSizeIsTheSolidsLargestSide) {
  struct TCase {
    TPanelConfig Config;
    double Thickness;
    double Side;
  };
  std::vector<TCase> cases;
  for (int preset = 0; preset <= 6; ++preset) {
    for (const bool twisted : {false, true}) {
      for (const double thickness : {kMinThickness, 1.2, 10.0}) {
        TPanelConfig config;
        config.Preset = preset;
        config.Twisted = twisted;
        cases.push_back({config, thickness, 80.0});
      }
    }
  }
  cases.push_back({TPanelConfig(4, 1, 2, 2, true), 1.0, 80.0}); // triangles
  cases.push_back({TPanelConfig(6, 3, 5, 1, true), 60.0, kMaxPrintSize});
  cases.push_back({TPanelConfig(0, 1, 8, 2, true), 0.5, kMinPrintSize});
  for (const TCase &c : cases) {
    const TShapeMesh mesh = BuiltMesh(c.Config);
    const std::string key = "PanelType " + std::to_string(c.Config.Preset) +
                            (c.Config.Twisted ? " twisted, " : " flat, ") +
                            std::to_string(c.Thickness) + " mm thick";
    for (const TJoin join : {TJoin::WithinUnits, TJoin::AcrossUnits}) {
      TDbl3D low{1e300, 1e300, 1e300};
      TDbl3D high{-1e300, -1e300, -1e300};
      for (const TUnitSolids &unit : PrintSolids(mesh, {c.Thickness, c.Side}, join)) {
        for (const TDbl3D &p : unit.Corners) {
          for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], p[axis]);
            high[axis] = std::max(high[axis], p[axis]);
          }
        }
      }
      const double side = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
      EXPECT_NEAR(side, c.Side, 1e-9 * c.Side) << key;
      EXPECT_EQ(low[2], 0.0) << key;
    }
  }
  // Thicker than the print size: the faces' box is 1 mm, and the flat
  // panels stand upright, as high as their faces.
  const TShapeMesh mesh = BuiltMesh(TPanelConfig());
  double top = 0.0;
  for (const TUnitSolids &unit : PrintSolids(mesh, {10.0, kMinPrintSize})) {
    for (const TDbl3D &p : unit.Corners) {
      top = std::max(top, p[2]);
    }
  }
  EXPECT_NEAR(top, 1.0, 1e-12);
}

// The checks above find what they look for: a tetrahedron's edge pushed
// through its opposite face, and a triangle of no area.
TEST(PrintSolids, SoundnessChecksFindTheirFaults) {
  TUnitSolids unit;
  unit.Corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, 1}};
  unit.Triangles = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  unit.Solids = 1;
  ASSERT_EQ(Shells(unit).size(), 1U);
  EXPECT_EQ(Crossing(unit, Shells(unit)[0]), "");
  // A triangle whose edge passes through the base, and one that meets the
  // tetrahedron's edge only at its rim.
  TUnitSolids crossed = unit;
  crossed.Corners.insert(crossed.Corners.end(), {{0.2, 0.2, -1}, {0.2, 0.2, 2}, {3, 3, 3}});
  crossed.Triangles.push_back({4, 5, 6});
  EXPECT_NE(Crossing(crossed, crossed.Triangles), "");
  TUnitSolids touching = unit;
  touching.Corners.insert(touching.Corners.end(), {{0.5, 0, -1}, {0.5, 0, 2}, {0.5, -3, 0}});
  touching.Triangles.push_back({4, 5, 6});
  EXPECT_EQ(Crossing(touching, touching.Triangles), "");
  // A wall folded back onto its neighbour along their common edge.
  TUnitSolids fold = unit;
  fold.Corners.push_back({0.5, -0.1, 0});
  fold.Triangles.push_back({0, 4, 1});
  EXPECT_NE(Crossing(fold, fold.Triangles), "");
  EXPECT_LT(Height({0, 0, 0}, {1, 0, 0}, {2, 1e-5, 0}), 5e-4);
}

TEST(PrintSolids, Crc32OfZipEntries) {
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"", 0x00000000U},
      {"a", 0xE8B7BE43U},
      {"123456789", 0xCBF43926U},
      {std::string(3, '\0'), 0xFF41D912U},
  };
  for (const auto &[bytes, crc] : cases) {
    EXPECT_EQ(Crc32(bytes), crc) << bytes.size() << " bytes";
  }
}

} // namespace
} // namespace lumivex::shape
