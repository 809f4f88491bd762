// The 3MF package read back: one object whose parts are the units, each
// triangle in its unit's colour, each part on its extruder in PrusaSlicer's
// model configuration (folded onto --filaments), the footing, the build item
// at the bed's centre.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uPrint3mf.h"
#include "uPrintSolids.h"

namespace lumivex::shape {
namespace {

// The entries of a stored ZIP file, by name, read from their local headers.
std::map<std::string, std::string> Entries(const std::string &zip) {
  const auto u16 = [&zip](std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, zip.data() + at, 2);
    return std::size_t{v};
  };
  const auto u32 = [&zip](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, zip.data() + at, 4);
    return std::size_t{v};
  };
  std::map<std::string, std::string> entries;
  std::size_t at = 0;
  while (at + 30 <= zip.size() && u32(at) == 0x04034B50) {
    const std::size_t size = u32(at + 18);
    const std::size_t name = u16(at + 26);
    const std::size_t data = at + 30 + name + u16(at + 28);
    entries[zip.substr(at + 30, name)] = zip.substr(data, size);
    at = data + size;
  }
  return entries;
}

// A part as PrusaSlicer's model configuration names it.
struct TPartRead {
  std::size_t First;
  std::size_t Last;
  std::string Name;
  int Extruder;
};

struct TPackage {
  std::vector<TDbl3D> Vertices;
  std::vector<std::array<std::size_t, 4>> Triangles; // v1, v2, v3, p1
  std::vector<std::string> Paint;                    // each triangle's mmu_segmentation
  std::vector<std::string> BambuPaint;               // each triangle's paint_color
  std::vector<std::string> Colours;
  std::vector<std::string> Items; // transforms
  std::size_t Objects = 0;
  std::vector<TPartRead> Parts;
};

TPackage Read(const std::string &zip) {
  const std::map<std::string, std::string> entries = Entries(zip);
  TPackage package;
  const std::string &model = entries.at("3D/3dmodel.model");
  const std::string &config = entries.at("Metadata/Slic3r_PE_model.config");
  const auto each = [](const std::string &text, const char *pattern, auto take) {
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
      take(*it);
    }
  };
  each(model, R"re(<vertex x="([-0-9.]+)" y="([-0-9.]+)" z="([-0-9.]+)"/>)re",
       [&](const std::smatch &m) {
         package.Vertices.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3])});
       });
  each(
      model,
      R"re(<triangle v1="(\d+)" v2="(\d+)" v3="(\d+)" pid="1" p1="(\d+)"(?: slic3rpe:mmu_segmentation="([0-9A-F]*)")?(?: paint_color="([0-9A-F]*)")?/>)re",
      [&](const std::smatch &m) {
        package.Triangles.push_back(
            {std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]), std::stoul(m[4])});
        package.Paint.push_back(m[5]);
        package.BambuPaint.push_back(m[6]);
      });
  each(model, R"re(<base name="[^"]*" displaycolor="([^"]*)"/>)re",
       [&](const std::smatch &m) { package.Colours.push_back(m[1]); });
  each(model, R"re(<object id=)re", [&](const std::smatch &) { ++package.Objects; });
  each(model, R"re(<item objectid="2" transform="([^"]*)"/>)re",
       [&](const std::smatch &m) { package.Items.push_back(m[1]); });
  each(
      config,
      R"re(<volume firstid="(\d+)" lastid="(\d+)">\s*<metadata type="volume" key="name" value="([^"]*)"/>\s*<metadata type="volume" key="volume_type" value="ModelPart"/>\s*<metadata type="volume" key="extruder" value="(\d+)"/>)re",
      [&](const std::smatch &m) {
        package.Parts.push_back({std::stoul(m[1]), std::stoul(m[2]), m[3], std::stoi(m[4])});
      });
  return package;
}

// The state of an unsplit triangle as PrusaSlicer's triangle selector reads
// its paint: the hexadecimal digits from the last, each 4 bits low first;
// 2 bits of split sides, then 2 bits of state, "11" meaning 4 more bits of
// state - 3. -1 for a split triangle or a code that is not one triangle's.
int PaintedState(const std::string &code) {
  std::vector<bool> bits;
  for (auto it = code.rbegin(); it != code.rend(); ++it) {
    const int digit = *it >= 'A' ? *it - 'A' + 10 : *it - '0';
    for (int k = 0; k < 4; ++k) {
      bits.push_back(((digit >> k) & 1) != 0);
    }
  }
  if (bits.size() < 4 || bits[0] || bits[1]) {
    return -1;
  }
  int state = int(bits[2]) | int(bits[3]) << 1;
  std::size_t used = 4;
  if (state == 3) {
    if (bits.size() < 8) {
      return -1;
    }
    state = 3 + (int(bits[4]) | int(bits[5]) << 1 | int(bits[6]) << 2 | int(bits[7]) << 3);
    used = 8;
  }
  // Only the padding of the last digit may follow.
  for (std::size_t k = used; k < bits.size(); ++k) {
    if (bits[k] || bits.size() - used >= 4) {
      return -1;
    }
  }
  return state;
}

TEST(Print3mf, PaintCodeIsATrianglePaintedWholeWithTheExtruder) {
  for (std::size_t extruder = 1; extruder <= kMaxPaintedExtruder; ++extruder) {
    EXPECT_EQ(PaintedState(PaintCode(extruder)), static_cast<int>(extruder))
        << "extruder " << extruder << ": " << PaintCode(extruder);
  }
  // Codes as PrusaSlicer writes them for a triangle painted whole.
  EXPECT_EQ(PaintCode(1), "4");
  EXPECT_EQ(PaintCode(2), "8");
  EXPECT_EQ(PaintCode(3), "0C");
  EXPECT_EQ(PaintCode(16), "DC");
  // No paint: nothing to name.
  EXPECT_EQ(PaintCode(0), "");
  EXPECT_EQ(PaintCode(kMaxPaintedExtruder + 1), "");
}

// Three units (0, 2 and 5), one face each, standing side by side, none
// touching; unit 2's face tilted so that the shape's floor is its corner.
TShapeMesh ThreeUnits() {
  TShapeMesh mesh;
  mesh.Points = {{0, 0, 0},   {1, 0, 0},   {1, 1, 0},   {0, 1, 0},   {2, 0, -1},  {3, 0, -1},
                 {3, 1, 0.5}, {2, 1, 0.5}, {4, 0, 0.2}, {6, 0, 0.2}, {6, 1, 0.2}, {4, 1, 0.2}};
  mesh.Faces = {{{0, 1, 2, 3}, 0}, {{4, 5, 6, 7}, 2}, {{8, 9, 10, 11}, 5}};
  return mesh;
}

TEST(Print3mf, OneObjectWhoseClosedPartsAreTheUnitsOnTheirExtruders) {
  struct TCase {
    std::size_t Filaments;
    double Base;
    std::vector<int> Extruders; // the units', then the footing's
  };
  const TCase cases[] = {
      {0, 0.0, {1, 2, 3}}, {1, 0.0, {1, 1, 1}},    {2, 0.0, {1, 2, 1}},     {3, 0.0, {1, 2, 3}},
      {5, 0.0, {1, 2, 3}}, {0, 0.6, {1, 2, 3, 1}}, {2, 10.0, {1, 2, 1, 1}},
  };
  const char *const kNames[] = {"unit-0", "unit-2", "unit-5", "base"};
  const TPrintSize size{1.2, 60.0};
  for (const TCase &c : cases) {
    const std::string name =
        "--filaments " + std::to_string(c.Filaments) + " --base " + std::to_string(c.Base);
    TThreeMfOptions options;
    options.Filaments = c.Filaments;
    options.Base = c.Base;
    const TPackage package = Read(ThreeMfFile(ThreeUnits(), size, options));
    EXPECT_EQ(package.Objects, 1u) << name;
    EXPECT_EQ(package.Items, std::vector<std::string>{"1 0 0 0 1 0 0 0 1 100 100 0"}) << name;
    ASSERT_EQ(package.Colours.size(), 3u) << name << ": a colour per unit";
    ASSERT_EQ(package.Parts.size(), c.Extruders.size()) << name;
    // The parts cover the triangles in order, each closed, in one colour.
    std::size_t next = 0;
    for (std::size_t k = 0; k < package.Parts.size(); ++k) {
      const TPartRead &part = package.Parts[k];
      const bool base = k == 3;
      EXPECT_EQ(part.Name, kNames[k]) << name;
      EXPECT_EQ(part.Extruder, c.Extruders[k]) << name << ": part " << k;
      EXPECT_EQ(part.First, next) << name;
      ASSERT_LT(part.Last, package.Triangles.size()) << name;
      next = part.Last + 1;
      std::map<std::pair<std::size_t, std::size_t>, int> edges;
      double low = INFINITY;
      for (std::size_t t = part.First; t <= part.Last; ++t) {
        const auto &tri = package.Triangles[t];
        EXPECT_EQ(tri[3], base ? 0u : k) << name << ": part " << k << "'s colour";
        EXPECT_EQ(PaintedState(package.Paint[t]), c.Extruders[k])
            << name << ": part " << k << "'s paint " << package.Paint[t];
        for (int e = 0; e < 3; ++e) {
          ++edges[{tri[e], tri[(e + 1) % 3]}];
          low = std::min(low, package.Vertices[tri[e]][2]);
        }
      }
      for (const auto &[edge, count] : edges) {
        EXPECT_EQ(count, 1) << name << ": part " << k;
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << name << ": part " << k;
      }
      // Every unit stands on the footing; the footing on z = 0.
      EXPECT_GE(low, base ? 0.0 : c.Base - 1e-4) << name << ": part " << k;
    }
    EXPECT_EQ(next, package.Triangles.size()) << name;
    // The footprint centred on x = y = 0, the whole standing on z = 0; the
    // footing kBaseMargin wider than the units' footprint.
    TDbl3D low{INFINITY, INFINITY, INFINITY};
    TDbl3D high{-INFINITY, -INFINITY, -INFINITY};
    for (const TDbl3D &p : package.Vertices) {
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], p[k]);
        high[k] = std::max(high[k], p[k]);
      }
    }
    EXPECT_NEAR(low[0] + high[0], 0.0, 2e-4) << name;
    EXPECT_NEAR(low[1] + high[1], 0.0, 2e-4) << name;
    EXPECT_EQ(low[2], 0.0) << name;
    EXPECT_NEAR(high[0] - low[0], 60.0 + (c.Base > 0 ? 2 * kBaseMargin : 0.0), 1.2 + 1e-3) << name;
  }
}

TEST(Print3mf, APartBeyondThePaintableExtrudersIsLeftUnpainted) {
  // Seventeen units, one small face each, apart: the last on extruder 17.
  TShapeMesh mesh;
  for (int k = 0; k < 17; ++k) {
    const double x = 2.0 * k;
    mesh.Points.insert(mesh.Points.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
    mesh.Faces.push_back({{4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3}, k});
  }
  const TPackage package = Read(ThreeMfFile(mesh, TPrintSize{1.2, 60.0}));
  ASSERT_EQ(package.Parts.size(), 17u);
  for (const TPartRead &part : package.Parts) {
    for (std::size_t t = part.First; t <= part.Last; ++t) {
      if (part.Extruder <= static_cast<int>(kMaxPaintedExtruder)) {
        EXPECT_EQ(PaintedState(package.Paint[t]), part.Extruder) << part.Name;
      } else {
        EXPECT_EQ(package.Paint[t], "") << part.Name << ": paint where none can name it";
      }
    }
  }
}

TEST(Print3mf, BambuPaintIsEveryTrianglesFilamentOnlyWhenAskedFor) {
  // The units folded onto two filaments, with a footing: parts on 1, 2, 1
  // and the footing on 1, as Bambu Studio and OrcaSlicer read paint_color.
  TThreeMfOptions options;
  options.Filaments = 2;
  options.Base = 0.6;
  options.BambuPaint = true;
  const std::string zip = ThreeMfFile(ThreeUnits(), TPrintSize{1.2, 60.0}, options);
  const TPackage package = Read(zip);
  ASSERT_EQ(package.Parts.size(), 4u);
  ASSERT_EQ(package.BambuPaint.size(), package.Triangles.size());
  for (const TPartRead &part : package.Parts) {
    for (std::size_t t = part.First; t <= part.Last; ++t) {
      EXPECT_EQ(PaintedState(package.BambuPaint[t]), part.Extruder)
          << part.Name << ": paint_color " << package.BambuPaint[t];
    }
  }
  // Without the option no triangle carries it: the file stays one that
  // strict 3MF readers take.
  options.BambuPaint = false;
  const std::string plain = ThreeMfFile(ThreeUnits(), TPrintSize{1.2, 60.0}, options);
  EXPECT_EQ(plain.find("paint_color"), std::string::npos);
  EXPECT_EQ(Read(plain).Triangles.size(), package.Triangles.size());
}

TEST(Print3mf, NothingToPrintIsNoObjectAndNoItem) {
  const TPackage package = Read(ThreeMfFile(TShapeMesh{}, TPrintSize{}, {2, 1.0}));
  EXPECT_EQ(package.Objects, 0u);
  EXPECT_TRUE(package.Items.empty());
  EXPECT_TRUE(package.Parts.empty());
}

} // namespace
} // namespace lumivex::shape
