#include "uPrintSolids.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "uMeshExport.h"
#include "uUnitColours.h"

namespace lumivex::shape {

namespace {

// A triangle lower than this over its longest side (millimetres) is no
// triangle to print: its solid would be a sliver whose corners single
// precision may merge.
constexpr double kMinHeight = 1e-3;

TDbl3D Add(const TDbl3D &a, const TDbl3D &b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
TDbl3D Scale(const TDbl3D &v, double s) {
  return {v[0] * s, v[1] * s, v[2] * s};
}
double Length(const TDbl3D &v) {
  return std::sqrt(Dot(v, v));
}

// Whether the triangle is high enough over its longest side to print.
bool Printable(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c) {
  const double longest = std::max({Length(Sub(b, a)), Length(Sub(c, b)), Length(Sub(a, c))});
  return longest > 0.0 && DoubleArea(a, b, c) / longest >= kMinHeight;
}

// A solid as it is built: a polygon's corners moved up (Top) and down
// (Bottom), the polygon's triangles as corner numbers of it.
struct TSlab {
  std::vector<TDbl3D> Top;
  std::vector<TDbl3D> Bottom;
  std::vector<std::array<std::uint32_t, 3>> Caps;
};

// Whether every cap triangle, moved up and down, still faces the way the
// triangle does (normal as given).
bool CapsKeepTheirFacing(const TSlab &slab, const std::vector<TDbl3D> &normals) {
  for (std::size_t i = 0; i < slab.Caps.size(); ++i) {
    for (const std::vector<TDbl3D> *side : {&slab.Top, &slab.Bottom}) {
      const auto &cap = slab.Caps[i];
      const TDbl3D n =
          Cross(Sub((*side)[cap[1]], (*side)[cap[0]]), Sub((*side)[cap[2]], (*side)[cap[0]]));
      if (!(Dot(n, normals[i]) > 0.0)) {
        return false;
      }
    }
  }
  return true;
}

// Adds a slab to the unit as a closed shell: the top caps as the polygon
// faces, the bottom caps turned over, and a wall of two triangles along each
// edge of the polygon, all facing out.
void AddSlab(TUnitSolids &unit, const TSlab &slab) {
  const auto base = static_cast<std::uint32_t>(unit.Corners.size());
  const auto n = static_cast<std::uint32_t>(slab.Top.size());
  unit.Corners.insert(unit.Corners.end(), slab.Top.begin(), slab.Top.end());
  unit.Corners.insert(unit.Corners.end(), slab.Bottom.begin(), slab.Bottom.end());
  const auto top = [base](std::uint32_t i) { return base + i; };
  const auto bottom = [base, n](std::uint32_t i) { return base + n + i; };
  for (const auto &cap : slab.Caps) {
    unit.Triangles.push_back({top(cap[0]), top(cap[1]), top(cap[2])});
    unit.Triangles.push_back({bottom(cap[0]), bottom(cap[2]), bottom(cap[1])});
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    unit.Triangles.push_back({bottom(i), bottom(j), top(j)});
    unit.Triangles.push_back({bottom(i), top(j), top(i)});
  }
  ++unit.Solids;
}

// A triangle moved half the thickness both ways along its normal.
TSlab Prism(const std::array<TDbl3D, 3> &t, const TDbl3D &normal, double half) {
  TSlab slab;
  for (const TDbl3D &p : t) {
    slab.Top.push_back(Add(p, Scale(normal, half)));
    slab.Bottom.push_back(Add(p, Scale(normal, -half)));
  }
  slab.Caps = {{0, 1, 2}};
  return slab;
}

// The quad (a, b, c, d) of the triangles (a, b, c) and (a, c, d) with normals
// n1 and n2, each triangle moved half the thickness along its own normal: b
// and d along their triangle's, a and c, which both share, to where the two
// moved planes meet.
TSlab BentSlab(const std::array<TDbl3D, 4> &q, const TDbl3D &n1, const TDbl3D &n2, double half) {
  const TDbl3D mitre = Scale(Add(n1, n2), half / (1.0 + Dot(n1, n2)));
  const std::array<TDbl3D, 4> up = {mitre, Scale(n1, half), mitre, Scale(n2, half)};
  TSlab slab;
  for (int i = 0; i < 4; ++i) {
    slab.Top.push_back(Add(q[i], up[i]));
    slab.Bottom.push_back(Sub(q[i], up[i]));
  }
  slab.Caps = {{0, 1, 2}, {0, 2, 3}};
  return slab;
}

// The solids of one face (corners in millimetres).
void AddFaceSolids(TUnitSolids &unit, const std::array<TDbl3D, 4> &q, double half) {
  const std::array<std::array<TDbl3D, 3>, 2> triangles = {{{q[0], q[1], q[2]}, {q[0], q[2], q[3]}}};
  std::vector<std::size_t> kept;
  std::vector<TDbl3D> normals;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto &t = triangles[i];
    if (Printable(t[0], t[1], t[2])) {
      kept.push_back(i);
      normals.push_back(UnitNormal(t[0], t[1], t[2]));
    }
  }
  if (kept.size() == 2 && Dot(normals[0], normals[1]) >= 0.0) {
    const TSlab slab = BentSlab(q, normals[0], normals[1], half);
    if (CapsKeepTheirFacing(slab, normals)) {
      AddSlab(unit, slab);
      return;
    }
  }
  // A fold, a face too small for its thickness, or half a face.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    AddSlab(unit, Prism(triangles[kept[i]], normals[i], half));
  }
}

// The grid's point in millimetres: the faces' box scaled so that its largest
// side is the print size, centred on x = y = 0, its floor at z = 0.
struct TPlacement {
  TDbl3D Origin{};
  double Scale = 1.0;
  TDbl3D Place(const TDbl3D &p) const {
    return {(p[0] - Origin[0]) * Scale, (p[1] - Origin[1]) * Scale, (p[2] - Origin[2]) * Scale};
  }
};

TPlacement Placement(const TBox &box, double largestSide) {
  const double side =
      std::max({box.Max[0] - box.Min[0], box.Max[1] - box.Min[1], box.Max[2] - box.Min[2]});
  TPlacement placement;
  placement.Origin = {(box.Min[0] + box.Max[0]) / 2, (box.Min[1] + box.Max[1]) / 2, box.Min[2]};
  placement.Scale = side > 0.0 ? largestSide / side : 1.0;
  return placement;
}

} // namespace

std::vector<TUnitSolids> PrintSolids(const TShapeMesh &mesh, const TPrintSize &size) {
  std::vector<TUnitSolids> units;
  const std::optional<TBox> box = FaceBounds(mesh);
  if (!box) {
    return units;
  }
  const TPlacement placement = Placement(*box, size.LargestSide);
  std::map<std::int32_t, TUnitSolids> byUnit;
  for (const TMeshFace &face : mesh.Faces) {
    std::array<TDbl3D, 4> q;
    for (int i = 0; i < 4; ++i) {
      q[i] = placement.Place(mesh.Points[face.Vertex[i]]);
    }
    TUnitSolids &unit = byUnit[face.Unit];
    unit.Unit = face.Unit;
    AddFaceSolids(unit, q, size.Thickness / 2.0);
  }
  // The solids' floor on z = 0: the thickness reaches below the faces.
  double floor = std::numeric_limits<double>::infinity();
  for (auto &entry : byUnit) {
    if (entry.second.Solids > 0) {
      for (const TDbl3D &p : entry.second.Corners) {
        floor = std::min(floor, p[2]);
      }
      units.push_back(std::move(entry.second));
    }
  }
  for (TUnitSolids &unit : units) {
    for (TDbl3D &p : unit.Corners) {
      p[2] -= floor;
    }
  }
  return units;
}

std::string SolidStlFile(const TShapeMesh &mesh, const TPrintSize &size) {
  TStlTriangles stl;
  for (const TUnitSolids &unit : PrintSolids(mesh, size)) {
    for (const auto &t : unit.Triangles) {
      stl.Add(unit.Corners[t[0]], unit.Corners[t[1]], unit.Corners[t[2]]);
    }
  }
  return stl.Bytes("Lumivex shape, printable solids in millimetres, binary STL");
}

} // namespace lumivex::shape
