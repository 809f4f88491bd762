// The printable solids of single faces - flat, twisted, folded, half or
// wholly without area - and the CRC-32 the 3MF's ZIP entries carry.
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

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
