#include "uShapeMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "lumivex/plugin.h"

namespace lumivex::shape {

namespace {

// Faces with less area than this are the joining strips: points on a line,
// off by rounding at most.
constexpr double kAreaEpsilon = 1e-12;

double Length(const TDbl3D &v) {
  return std::sqrt(Dot(v, v));
}

std::int32_t ReadInt32(const std::uint8_t *at) {
  std::int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

} // namespace

double DoubleArea(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c) {
  return Length(Cross(Sub(b, a), Sub(c, a)));
}

TDbl3D UnitNormal(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c) {
  const TDbl3D n = Cross(Sub(b, a), Sub(c, a));
  const double length = Length(n);
  if (!(length > 0.0)) {
    return {0.0, 0.0, 0.0};
  }
  return {n[0] / length, n[1] / length, n[2] / length};
}

void PrepareRecord(std::uint8_t *record) {
  std::memset(record, 0, LUMIVEX_GRID_MIN_SIZE);
  for (std::size_t at = LUMIVEX_GRID_GROUPS_OFFSET; at < LUMIVEX_GRID_GROUPS_END;
       at += LUMIVEX_GRID_GROUP_SIZE) {
    std::memcpy(record + at, &kNoUnit, sizeof kNoUnit);
  }
}

std::vector<std::uint8_t> NewRecord() {
  std::vector<std::uint8_t> record(LUMIVEX_GRID_MIN_SIZE);
  PrepareRecord(record.data());
  return record;
}

namespace {

// The header's kind and grid size, and every grid point and group number.
void ReadGrid(const std::uint8_t *record, TShapeMesh &mesh) {
  mesh.Kind = record[LUMIVEX_GRID_KIND_OFFSET];
  // The header is the plug-in's word on the grid's size; the layout bounds it.
  mesh.Rows = std::clamp<std::int32_t>(ReadInt32(record + LUMIVEX_GRID_ROW_COUNT_OFFSET), 0,
                                       LUMIVEX_GRID_ROWS);
  mesh.Columns = std::clamp<std::int32_t>(ReadInt32(record + LUMIVEX_GRID_COL_COUNT_OFFSET), 0,
                                          LUMIVEX_GRID_COLUMNS);
  for (std::size_t row = 0; row < static_cast<std::size_t>(mesh.Rows); ++row) {
    for (std::size_t col = 0; col < static_cast<std::size_t>(mesh.Columns); ++col) {
      TDbl3D p;
      std::memcpy(p.data(),
                  record + LUMIVEX_GRID_POINTS_OFFSET + row * LUMIVEX_GRID_POINT_ROW_STRIDE +
                      col * LUMIVEX_GRID_POINT_SIZE,
                  sizeof p);
      mesh.Points.push_back(p);
      mesh.Groups.push_back(ReadInt32(record + LUMIVEX_GRID_GROUPS_OFFSET +
                                      row * LUMIVEX_GRID_GROUP_ROW_STRIDE + col * 4));
    }
  }
}

// Coordinates closer than this are one point. The record's back faces are
// computed apart from its front ones and may differ from them in the last
// bits; the shape fills a cube of side 2, so no two points of it that are
// meant to be apart come anywhere near this close.
constexpr double kSamePoint = 1e-9;

// Side of the cells the faces are filed in by their centre: far wider than
// kSamePoint, so that faces with the same corners lie in one cell or in
// neighbouring ones.
constexpr double kCellSide = 1e-6;

bool SamePoint(const TDbl3D &a, const TDbl3D &b) {
  return std::abs(a[0] - b[0]) <= kSamePoint && std::abs(a[1] - b[1]) <= kSamePoint &&
         std::abs(a[2] - b[2]) <= kSamePoint;
}

// Every corner of one face is a corner of the other, in any order.
bool SameCorners(const TShapeMesh &mesh, const std::array<int, 4> &v, const std::array<int, 4> &w) {
  const auto within = [&mesh](const std::array<int, 4> &some, const std::array<int, 4> &all) {
    return std::all_of(some.begin(), some.end(), [&](int p) {
      return std::any_of(all.begin(), all.end(),
                         [&](int q) { return SamePoint(mesh.Points[p], mesh.Points[q]); });
    });
  };
  return within(v, w) && within(w, v);
}

// The faces so far, filed by the cell their centre lies in.
class TFaceFile {
public:
  explicit TFaceFile(const TShapeMesh &mesh) : mesh_(mesh) {}

  // Files the face and says true, or says false when a face filed before has
  // its corners.
  bool Add(const std::array<int, 4> &v) {
    TDbl3D centre{};
    for (const int p : v) {
      for (int axis = 0; axis < 3; ++axis) {
        centre[axis] += mesh_.Points[p][axis] / 4.0;
      }
    }
    if (!std::all_of(centre.begin(), centre.end(), [](double c) { return std::isfinite(c); })) {
      return true; // nothing to compare it with
    }
    const TDbl3D cell = {std::floor(centre[0] / kCellSide), std::floor(centre[1] / kCellSide),
                         std::floor(centre[2] / kCellSide)};
    for (const double dx : {-1.0, 0.0, 1.0}) {
      for (const double dy : {-1.0, 0.0, 1.0}) {
        for (const double dz : {-1.0, 0.0, 1.0}) {
          const auto near = cells_.find({cell[0] + dx, cell[1] + dy, cell[2] + dz});
          if (near == cells_.end()) {
            continue;
          }
          for (const std::array<int, 4> &w : near->second) {
            if (SameCorners(mesh_, v, w)) {
              return false;
            }
          }
        }
      }
    }
    cells_[cell].push_back(v);
    return true;
  }

private:
  const TShapeMesh &mesh_;
  std::map<TDbl3D, std::vector<std::array<int, 4>>> cells_;
};

// The cell's corners as a face: a triangle when two neighbouring corners are
// one point (the second of them left out, or the last where the last and the
// first are), else the quad. A cell with two
// such pairs, or with opposite corners in one place, has no area and never
// gets here.
std::array<int, 4> FaceCorners(const TShapeMesh &mesh, const std::array<int, 4> &v) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (SamePoint(mesh.Points[v[i]], mesh.Points[v[(i + 1) % 4]])) {
      const std::size_t drop = i == 3 ? 3 : i + 1; // the first corner stays first
      std::array<int, 4> triangle{kNoCorner, kNoCorner, kNoCorner, kNoCorner};
      std::size_t k = 0;
      for (std::size_t j = 0; j < 4; ++j) {
        if (j != drop) {
          triangle[k++] = v[j];
        }
      }
      return triangle;
    }
  }
  return v;
}

// A face for each grid cell with area, in the unit of its first corner. The
// record holds each panel seen from both sides: a second cell with the same
// four corners in the opposite order. A mesh holds each surface once, a face
// to be seen from both sides, so a cell with an earlier face's corners adds
// nothing.
void AddFaces(TShapeMesh &mesh) {
  const auto index = [&mesh](int row, int col) { return row * mesh.Columns + col; };
  TFaceFile file(mesh);
  for (int row = 0; row + 1 < mesh.Rows; ++row) {
    for (int col = 0; col + 1 < mesh.Columns; ++col) {
      const std::array<int, 4> v = {index(row, col), index(row, col + 1), index(row + 1, col + 1),
                                    index(row + 1, col)};
      const TDbl3D &a = mesh.Points[v[0]];
      const TDbl3D &b = mesh.Points[v[1]];
      const TDbl3D &c = mesh.Points[v[2]];
      const TDbl3D &d = mesh.Points[v[3]];
      const double area = DoubleArea(a, b, c) + DoubleArea(a, c, d);
      // NaN points give no face either.
      if (area > kAreaEpsilon && file.Add(v)) {
        mesh.Faces.push_back({FaceCorners(mesh, v), mesh.Groups[v[0]]});
      }
    }
  }
}

// The units are what the group numbers say, whether or not they have faces;
// and the lowest column any unit took.
void AddUnits(TShapeMesh &mesh) {
  std::map<std::int32_t, std::size_t> faces;
  for (std::size_t i = 0; i < mesh.Groups.size(); ++i) {
    if (mesh.Groups[i] != kNoUnit) {
      faces.emplace(mesh.Groups[i], 0);
      const auto col = static_cast<std::int32_t>(i % static_cast<std::size_t>(mesh.Columns));
      if (mesh.LowestTakenColumn < 0 || col < mesh.LowestTakenColumn) {
        mesh.LowestTakenColumn = col;
      }
    }
  }
  for (const TMeshFace &face : mesh.Faces) {
    if (face.Unit != kNoUnit) {
      ++faces[face.Unit];
    }
  }
  for (const auto &[number, count] : faces) {
    mesh.Units.push_back({number, count});
  }
}

} // namespace

TShapeMesh MeshFromRecord(const std::uint8_t *record) {
  TShapeMesh mesh;
  ReadGrid(record, mesh);
  AddFaces(mesh);
  AddUnits(mesh);
  return mesh;
}

TFaceTriangles FaceTriangles(const TMeshFace &face) {
  const auto &v = face.Vertex;
  return {{{{v[0], v[1], v[2]}, {v[0], v[2], v[3]}}}, face.CornerCount() - 2};
}

std::optional<TBox> FaceBounds(const TShapeMesh &mesh) {
  if (mesh.Faces.empty()) {
    return std::nullopt;
  }
  TBox box{mesh.Points[mesh.Faces[0].Vertex[0]], mesh.Points[mesh.Faces[0].Vertex[0]]};
  for (const TMeshFace &face : mesh.Faces) {
    for (const int v : face.Corners()) {
      for (int axis = 0; axis < 3; ++axis) {
        box.Min[axis] = std::min(box.Min[axis], mesh.Points[v][axis]);
        box.Max[axis] = std::max(box.Max[axis], mesh.Points[v][axis]);
      }
    }
  }
  return box;
}

} // namespace lumivex::shape
