// The record as a mesh - each surface once, none lost - and the triangle
// normal every picture and export shades or writes with.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "golden_sweep.h"
#include "uBuildShape.h"
#include "uShapeMesh.h"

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

// A quad's corners and its centre.
struct TQuad {
  std::array<TDbl3D, 4> Corners;
  TDbl3D Centre;
};

TQuad Quad(const std::vector<TDbl3D> &points, const std::array<int, 4> &v) {
  TQuad q{{points[v[0]], points[v[1]], points[v[2]], points[v[3]]}, {}};
  for (const TDbl3D &p : q.Corners) {
    for (int axis = 0; axis < 3; ++axis) {
      q.Centre[axis] += p[axis] / 4;
    }
  }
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

// The faces of a mesh in the order of their centres' x, to find those with a
// quad's corners among.
class TQuadsByX {
public:
  explicit TQuadsByX(const TShapeMesh &mesh) {
    for (const TMeshFace &face : mesh.Faces) {
      quads_.push_back(Quad(mesh.Points, face.Vertex));
    }
    std::sort(quads_.begin(), quads_.end(),
              [](const TQuad &a, const TQuad &b) { return a.Centre[0] < b.Centre[0]; });
  }

  // How many faces have q's corners.
  std::size_t Count(const TQuad &q) const {
    auto at = std::lower_bound(quads_.begin(), quads_.end(), q.Centre[0] - kNear,
                               [](const TQuad &a, double x) { return a.Centre[0] < x; });
    std::size_t count = 0;
    for (; at != quads_.end() && at->Centre[0] <= q.Centre[0] + kNear; ++at) {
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

} // namespace
} // namespace lumivex::shape
