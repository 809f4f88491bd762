// The record as a mesh - each surface once, none lost - and the triangle
// normal every picture and export shades or writes with.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "golden_sweep.h"
#include "lumivex/plugin.h"
#include "uBuildShape.h"
#include "uMeshExport.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"

namespace lumivex::shape {
namespace {

// A triangle's corner order is its orientation, and a degenerate one (the
// corners a twisted quad shares, a collapsed column) has no direction at all:
// its normal is zero, never NaN, so that shading and exports stay finite.
TEST(ShapeMesh, UnitNormalIsOfLengthOneOrZero) {
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  struct TCase {
    const char *Name;
    TDbl3D A, B, C;
    TDbl3D Normal;
  };
  const TCase cases[] = {
      {"counter-clockwise in the xy plane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"clockwise in the xy plane", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {"large and off the origin", {5, 5, 5}, {5, 9, 5}, {5, 5, 9}, {1, 0, 0}},
      {"three corners in one point", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {}},
      {"two corners in one point", {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {}},
      {"corners on a line", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {}},
      {"an area that underflows", {0, 0, 0}, {kTiny, 0, 0}, {0, kTiny, 0}, {}},
  };
  for (const TCase &c : cases) {
    const TDbl3D n = UnitNormal(c.A, c.B, c.C);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_FALSE(std::isnan(n[axis])) << c.Name;
      EXPECT_NEAR(n[axis], c.Normal[axis], 1e-15) << c.Name << ", axis " << axis;
    }
  }
}

// Points this close are taken for one by the checks below: a hundred times
// what the mesh takes for one, so that a face it leaves in beside a
// near-copy of itself shows.
constexpr double kNear = 1e-7;

// A face's corners (a quad's four, a triangle's three) and the least x of
// them, the same for a triangle and the cell of four corners it comes from.
struct TQuad {
  std::vector<TDbl3D> Corners;
  double Low = 0;
};

TQuad Quad(const std::vector<TDbl3D> &points, std::span<const int> v) {
  TQuad q;
  for (const int i : v) {
    q.Corners.push_back(points[static_cast<std::size_t>(i)]);
  }
  q.Low = std::min_element(q.Corners.begin(), q.Corners.end(),
                           [](const TDbl3D &a, const TDbl3D &b) { return a[0] < b[0]; })
              ->
              operator[](0);
  return q;
}

// Every corner of each is near a corner of the other.
bool SameCorners(const TQuad &a, const TQuad &b) {
  const auto within = [](const TQuad &some, const TQuad &all) {
    return std::all_of(some.Corners.begin(), some.Corners.end(), [&](const TDbl3D &p) {
      return std::any_of(all.Corners.begin(), all.Corners.end(), [&](const TDbl3D &q) {
        return std::abs(p[0] - q[0]) <= kNear && std::abs(p[1] - q[1]) <= kNear &&
               std::abs(p[2] - q[2]) <= kNear;
      });
    });
  };
  return within(a, b) && within(b, a);
}

// The faces of a mesh in the order of their corners' least x, to find those
// with a quad's corners among.
class TQuadsByX {
public:
  explicit TQuadsByX(const TShapeMesh &mesh) {
    for (const TMeshFace &face : mesh.Faces) {
      quads_.push_back(Quad(mesh.Points, face.Corners()));
    }
    std::sort(quads_.begin(), quads_.end(),
              [](const TQuad &a, const TQuad &b) { return a.Low < b.Low; });
  }

  // How many faces have q's corners.
  std::size_t Count(const TQuad &q) const {
    auto at = std::lower_bound(quads_.begin(), quads_.end(), q.Low - kNear,
                               [](const TQuad &a, double x) { return a.Low < x; });
    std::size_t count = 0;
    for (; at != quads_.end() && at->Low <= q.Low + kNear; ++at) {
      count += SameCorners(*at, q) ? 1 : 0;
    }
    return count;
  }

  const std::vector<TQuad> &Quads() const { return quads_; }

private:
  std::vector<TQuad> quads_;
};

// The mesh of the record config gives, as lumivex-host prepares and reads it,
// built in one record (the host's bytes are most of it and a run leaves them).
TShapeMesh BuiltMesh(const TPanelConfig &config) {
  static const std::vector<std::uint8_t> prepared = NewRecord();
  static const auto grid = std::make_unique<TShapeGrid>();
  std::memcpy(static_cast<void *>(grid.get()), prepared.data(), sizeof(TShapeGrid));
  BuildShape(grid.get(), config);
  return MeshFromRecord(reinterpret_cast<const std::uint8_t *>(grid.get()));
}

// The record holds each panel twice, back to back, the back face's corners
// off by rounding at most. Over the sweep of the kept digests the mesh holds
// every surface of the record with area exactly once: no two faces have the
// same corners, and every grid cell with area has its corners in a face.
TEST(ShapeMesh, EachSurfaceOnceAndNoneLost) {
  std::size_t cellsWithArea = 0;
  std::size_t faces = 0;
  for (const TPanelConfig &config : test::GoldenSweep()) {
    const TShapeMesh mesh = BuiltMesh(config);
    const std::string key = test::SweepKey(config);
    const TQuadsByX written(mesh);
    for (const TQuad &q : written.Quads()) {
      ASSERT_EQ(written.Count(q), 1U) << key << ": faces with the same corners";
    }
    for (int row = 0; row + 1 < mesh.Rows; ++row) {
      for (int col = 0; col + 1 < mesh.Columns; ++col) {
        const int at = row * mesh.Columns + col;
        const std::array<int, 4> v = {at, at + 1, at + mesh.Columns + 1, at + mesh.Columns};
        const auto &p = mesh.Points;
        if (DoubleArea(p[v[0]], p[v[1]], p[v[2]]) + DoubleArea(p[v[0]], p[v[2]], p[v[3]]) > 1e-12) {
          ++cellsWithArea;
          ASSERT_EQ(written.Count(Quad(p, v)), 1U)
              << key << ": the cell at row " << row << ", column " << col << " is lost";
        }
      }
    }
    faces += mesh.Faces.size();
  }
  EXPECT_LT(faces, cellsWithArea) << "the sweep shows no back-to-back pair";
}

// No face has two corners in one place: over the sweep of the kept digests
// every triangle a face is cut into, as every export cuts it, has area.
// PanelCount 2 twisted folds each quad onto a triangle, two of its corners
// on the unit's axis; as a quad, half of it was a triangle without area.
TEST(ShapeMesh, NoFaceHasARepeatedCorner) {
  std::size_t triangles = 0;
  for (const TPanelConfig &config : test::GoldenSweep()) {
    const TShapeMesh mesh = BuiltMesh(config);
    const std::string key = test::SweepKey(config);
    for (const TMeshFace &face : mesh.Faces) {
      const std::span<const int> v = face.Corners();
      for (std::size_t i = 0; i < v.size(); ++i) {
        for (std::size_t j = i + 1; j < v.size(); ++j) {
          const TDbl3D d = Sub(mesh.Points[v[i]], mesh.Points[v[j]]);
          ASSERT_GT(Dot(d, d), 1e-18)
              << key << ": corners " << i << " and " << j << " in one place";
        }
      }
      for (const auto &t : FaceTriangles(face)) {
        ASSERT_GT(DoubleArea(mesh.Points[t[0]], mesh.Points[t[1]], mesh.Points[t[2]]), 1e-12)
            << key << ": a triangle without area";
      }
      triangles += face.CornerCount() == 3 ? 1 : 0;
    }
  }
  EXPECT_GT(triangles, 0U) << "the sweep shows no folded quad";
}

// The counts a person sees for the defaults and the example settings.
TEST(ShapeMesh, FacesOfKnownShapes) {
  struct TCase {
    const char *Name;
    TPanelConfig Config;
    std::size_t Faces;
  };
  const TCase cases[] = {
      {"the defaults", TPanelConfig(), 32},
      {"examples/shape.ini", TPanelConfig(4, 2, 4, 2, true), 96},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(BuiltMesh(c.Config).Faces.size(), c.Faces) << c.Name;
  }
  // Every preset flat and twisted, the other keys at their defaults: the
  // record holds 2,432 cells with area, two of each panel.
  std::size_t presets = 0;
  for (int preset = 0; preset <= 6; ++preset) {
    for (const bool twisted : {false, true}) {
      TPanelConfig config;
      config.Preset = preset;
      config.Twisted = twisted;
      presets += BuiltMesh(config).Faces.size();
    }
  }
  EXPECT_EQ(presets, 1216U);
}

// A record the plug-in never makes, as --plugin and the mesh library take
// one: a grid of rows x columns points and their group numbers, row by row.
std::vector<std::uint8_t> Record(int rows, int columns, const std::vector<TDbl3D> &points,
                                 const std::vector<std::int32_t> &groups) {
  std::vector<std::uint8_t> record = NewRecord();
  record[LUMIVEX_GRID_KIND_OFFSET] = LUMIVEX_GRID_KIND;
  std::memcpy(&record[LUMIVEX_GRID_ROW_COUNT_OFFSET], &rows, sizeof rows);
  std::memcpy(&record[LUMIVEX_GRID_COL_COUNT_OFFSET], &columns, sizeof columns);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < columns; ++col) {
      const auto at = static_cast<std::size_t>(row * columns + col);
      std::memcpy(&record[LUMIVEX_GRID_POINTS_OFFSET + row * LUMIVEX_GRID_POINT_ROW_STRIDE +
                          col * LUMIVEX_GRID_POINT_SIZE],
                  points.at(at).data(), LUMIVEX_GRID_POINT_SIZE);
      std::memcpy(&record[LUMIVEX_GRID_GROUPS_OFFSET + row * LUMIVEX_GRID_GROUP_ROW_STRIDE +
                          col * LUMIVEX_GRID_GROUP_SIZE],
                  &groups.at(at), LUMIVEX_GRID_GROUP_SIZE);
    }
  }
  return record;
}

// Faces from records at the edge of what the mesh decides: whose unit a face
// is, which faces are one surface, and how little area makes a face. Two
// cells side by side are (P00, P01, P11, P10) and (P01, P02, P12, P11).
TEST(ShapeMesh, FacesOfRecordsAtTheEdges) {
  const TDbl3D a{0, 0, 0};
  const TDbl3D b{1, 0, 0};
  const TDbl3D c{1, 1, 0};
  const TDbl3D d{0, 1, 0};
  // Near a, but not one point with it; a face with it has its centre in
  // the cell of a face with a in its place, or the next one.
  const TDbl3D nearA{0, 2e-6, 0};
  // Twice the area of (origin, sliverB, sliverC) is 1.0000056e-12 worked out
  // from the origin, just over what makes a face, and 9.99978e-13 from
  // sliverB, just under.
  const TDbl3D sliverB{0.5784715000954388, 0.5903902623411651, 0};
  const TDbl3D sliverC{0.37709342255526473, 0.3848630133615912, 0};
  struct TCase {
    const char *Name;
    int Columns;                     // of 2 rows
    std::vector<TDbl3D> Points;      // row 0, then row 1
    std::vector<std::int32_t> Units; // of each column
    std::vector<std::int32_t> Faces; // each face's unit
  };
  const TCase cases[] = {
      {"two squares of two units", 3, {a, b, {2, 0, 0}, d, c, {2, 1, 0}}, {5, 7, 7}, {5, 7}},
      {"a face's unit is its first corner's",
       3,
       {a, b, {2, 0, 0}, d, c, {2, 1, 0}},
       {5, 7, 9},
       {5, 7}},
      {"one panel back to back", 3, {a, b, a, d, c, d}, {0, 0, 0}, {0}},
      {"a face with a corner more than the one before",
       3,
       {a, b, a, nearA, c, a},
       {0, 0, 0},
       {0, 0}},
      {"a face with a corner less than the one before",
       3,
       {a, b, a, a, c, nearA},
       {0, 0, 0},
       {0, 0}},
      {"a sliver just big enough", 2, {a, sliverB, a, sliverC}, {3, 3}, {3}},
      {"no area", 2, {a, b, a, b}, {3, 3}, {}},
  };
  for (const TCase &c : cases) {
    std::vector<std::int32_t> groups = c.Units;
    groups.insert(groups.end(), c.Units.begin(), c.Units.end());
    const std::vector<std::uint8_t> record = Record(2, c.Columns, c.Points, groups);
    const TShapeMesh mesh = MeshFromRecord(record.data());
    std::vector<std::int32_t> units;
    for (const TMeshFace &face : mesh.Faces) {
      units.push_back(face.Unit);
    }
    EXPECT_EQ(units, c.Faces) << c.Name;
  }
}

// A cell two of whose neighbouring corners are one point is a triangle of
// the other three, in their order, its first corner first: cells of one
// record of 2 x 2 points, (P00, P01, P11, P10), each pair in turn.
TEST(ShapeMesh, ACellWithARepeatedCornerIsATriangle) {
  const TDbl3D a{0, 0, 0};
  const TDbl3D b{1, 0, 0};
  const TDbl3D c{1, 1, 0};
  const TDbl3D d{0, 1, 0};
  struct TCase {
    const char *Name;
    std::vector<TDbl3D> Points; // P00, P01, P10, P11
    std::array<int, 4> Vertex;  // as indexes 0 = P00, 1 = P01, 2 = P10, 3 = P11
  };
  const TCase cases[] = {
      {"P00 and P01", {a, a, d, c}, {0, 3, 2, kNoCorner}},
      {"P01 and P11", {a, b, d, b}, {0, 1, 2, kNoCorner}},
      {"P11 and P10", {a, b, c, c}, {0, 1, 3, kNoCorner}},
      {"P10 and P00", {a, b, a, c}, {0, 1, 3, kNoCorner}},
      {"no two in one place", {a, b, d, c}, {0, 1, 3, 2}},
  };
  for (const TCase &k : cases) {
    const std::vector<std::uint8_t> record = Record(2, 2, k.Points, {4, 4, 4, 4});
    const TShapeMesh mesh = MeshFromRecord(record.data());
    ASSERT_EQ(mesh.Faces.size(), 1U) << k.Name;
    EXPECT_EQ(mesh.Faces[0].Vertex, k.Vertex) << k.Name;
    EXPECT_EQ(mesh.Faces[0].Unit, 4) << k.Name;
    EXPECT_EQ(FaceTriangles(mesh.Faces[0]).Count, k.Vertex[3] == kNoCorner ? 1U : 2U) << k.Name;
  }
}

// Heights at which a shape stands on points, from records of 4 rows and 3
// columns, whose column 2 repeats column 1 (no face) unless a case says
// otherwise: a triangle (a folded quad, rows 0 and 1) tip to tip with another
// (rows 2 and 3), the zero-area strip of rows 1 and 2 between them; a tip on
// an edge; an edge on an edge; tip to tip beside a face across z = 0. Then
// the shapes the plug-in makes: PanelCount 2 twisted folds every quad onto a
// triangle whose tip is on the unit's centre, half-way up.
TEST(ShapeNotes, SayWhereTheShapeStandsOnPoints) {
  const TDbl3D o{0, 0, 0};
  const TDbl3D low0{-1, 0, -1};
  const TDbl3D low1{1, 0, -1};
  const TDbl3D mid0{-1, 0, 0};
  const TDbl3D mid1{1, 0, 0};
  const TDbl3D high0{-1, 0, 1};
  const TDbl3D high1{1, 0, 1};
  const TDbl3D side{1, 1, 1};
  struct TCase {
    const char *Name;
    std::vector<TDbl3D> Points; // row by row
    std::vector<double> Heights;
  };
  const TCase cases[] = {
      {"tip to tip", {low0, low1, low1, o, o, o, o, o, o, high0, high1, high1}, {0.0}},
      {"a tip on an edge",
       {low0, low1, low1, o, o, o, mid0, mid1, mid1, high0, high1, high1},
       {0.0}},
      {"an edge on an edge",
       {low0, low1, low1, mid0, mid1, mid1, mid0, mid1, mid1, high0, high1, high1},
       {}},
      {"tip to tip beside a face across",
       {low0, low1, {1, 1, -1}, o, o, side, o, o, side, high0, high1, side},
       {}},
  };
  for (const TCase &c : cases) {
    const std::vector<std::uint8_t> record =
        Record(4, 3, c.Points, std::vector<std::int32_t>(12, 0));
    const TShapeMesh mesh = MeshFromRecord(record.data());
    ASSERT_FALSE(mesh.Faces.empty()) << c.Name;
    EXPECT_EQ(PointContactHeights(mesh), c.Heights) << c.Name;
  }

  struct TShape {
    TPanelConfig Config;
    bool OnPoints;
  };
  std::vector<TShape> shapes = {{TPanelConfig(4, 1, 2, 2, true), true},
                                {TPanelConfig(0, 1, 2, 2, true), true},
                                {TPanelConfig(4, 1, 3, 2, true), false},
                                {TPanelConfig(4, 1, 2, 2, false), false}};
  for (int preset = 0; preset <= 6; ++preset) {
    for (const bool twisted : {false, true}) {
      TPanelConfig config;
      config.Preset = preset;
      config.Twisted = twisted;
      shapes.push_back({config, false});
    }
  }
  for (const TShape &shape : shapes) {
    const std::vector<std::string> notes = ShapeNotes(shape.Config, BuiltMesh(shape.Config));
    const bool said = std::any_of(notes.begin(), notes.end(), [](const std::string &note) {
      return note.find("only at single points") != std::string::npos;
    });
    EXPECT_EQ(said, shape.OnPoints) << test::SweepKey(shape.Config);
  }
  const TPanelConfig folded(4, 1, 2, 2, true);
  EXPECT_EQ(ShapeNotes(folded, BuiltMesh(folded)),
            std::vector<std::string>{
                "at z = 0 (50% of the height) the faces above meet those below only at single "
                "points: printed, the shape stands on points there (slicers find an empty layer, "
                "and the part above may come off)"});
}

// OBJ and PLY list each point a face uses once, the first one too: faces
// that share their first point, in unit order and in the record's order.
TEST(ShapeMesh, ExportsListEachPointOnce) {
  TShapeMesh mesh;
  mesh.Points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  mesh.Faces = {{{1, 2, 5, 4}, 0}, {{1, 4, 3, 0}, 1}};
  const std::string obj = ObjFile(mesh, "m.mtl");
  std::size_t vertices = 0;
  for (std::size_t at = obj.find("\nv "); at != std::string::npos; at = obj.find("\nv ", at + 1)) {
    ++vertices;
  }
  EXPECT_EQ(vertices, 6U) << obj;
  EXPECT_NE(obj.find("\nf 1 2 3 4\n"), std::string::npos) << obj;
  EXPECT_NE(obj.find("\nf 1 4 5 6\n"), std::string::npos) << obj;
  EXPECT_NE(PlyFile(mesh).find("element vertex 6\n"), std::string::npos);
}

} // namespace
} // namespace lumivex::shape
