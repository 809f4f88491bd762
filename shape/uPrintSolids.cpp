#include "uPrintSolids.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <optional>

#include "uMeshExport.h"
#include "uUnitColours.h"

namespace lumivex::shape {

namespace {

// A triangle lower than this over its longest side (millimetres) is no
// triangle to print: its solid would be a sliver whose corners single
// precision may merge.
constexpr double kMinHeight = 1e-3;

// Grid points this close (in the record's units, the shape within a cube of
// side 2) are one place: those of a face's neighbour computed apart from its
// own differ in the last bits at most.
constexpr double kSamePlace = 1e-9;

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
  // The edges walled in, each as the caps run along it; none: the polygon's
  // own edges, 0 to 1, 1 to 2, ..., the last to 0.
  std::vector<std::array<std::uint32_t, 2>> Walls;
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

// The slab as a closed shell: the top caps as the polygon faces, the bottom
// caps turned over, and a wall of two triangles along each edge of the
// polygon, all facing out; corners the top's, then the bottom's.
TUnitSolids Shell(const TSlab &slab) {
  TUnitSolids shell;
  const auto n = static_cast<std::uint32_t>(slab.Top.size());
  shell.Corners = slab.Top;
  shell.Corners.insert(shell.Corners.end(), slab.Bottom.begin(), slab.Bottom.end());
  const auto top = [](std::uint32_t i) { return i; };
  const auto bottom = [n](std::uint32_t i) { return n + i; };
  for (const auto &cap : slab.Caps) {
    shell.Triangles.push_back({top(cap[0]), top(cap[1]), top(cap[2])});
    shell.Triangles.push_back({bottom(cap[0]), bottom(cap[2]), bottom(cap[1])});
  }
  std::vector<std::array<std::uint32_t, 2>> walls = slab.Walls;
  if (walls.empty()) {
    for (std::uint32_t i = 0; i < n; ++i) {
      walls.push_back({i, (i + 1) % n});
    }
  }
  for (const auto &[i, j] : walls) {
    shell.Triangles.push_back({bottom(i), bottom(j), top(j)});
    shell.Triangles.push_back({bottom(i), top(j), top(i)});
  }
  shell.Solids = 1;
  return shell;
}

// Whether the segment (p, q) passes through the inside of the triangle t,
// its own ends and t's rim left out.
bool Pierces(const TDbl3D &p, const TDbl3D &q, const std::array<TDbl3D, 3> &t) {
  constexpr double kRim = 1e-9; // of the triangle's and the segment's own lengths
  const TDbl3D d = Sub(q, p);
  const TDbl3D e1 = Sub(t[1], t[0]);
  const TDbl3D e2 = Sub(t[2], t[0]);
  const TDbl3D h = Cross(d, e2);
  const double det = Dot(e1, h);
  if (!(std::abs(det) > 1e-12 * std::sqrt(Dot(d, d) * Dot(e1, e1) * Dot(e2, e2)))) {
    return false; // parallel to the triangle's plane
  }
  const TDbl3D s = Sub(p, t[0]);
  const double u = Dot(s, h) / det;
  const TDbl3D k = Cross(s, e1);
  const double v = Dot(d, k) / det;
  const double w = Dot(e2, k) / det;
  return u > kRim && v > kRim && u + v < 1 - kRim && w > kRim && w < 1 - kRim;
}

// Whether the shell is one a slicer takes for what it is: every triangle of
// it printable, none passing through another, and none folded back onto a
// neighbour. A slab thick against its face, bent, may fail every one.
bool Sound(const TUnitSolids &shell) {
  const auto corner = [&shell](std::size_t t, std::size_t k) {
    return shell.Corners[shell.Triangles[t][k]];
  };
  for (std::size_t i = 0; i < shell.Triangles.size(); ++i) {
    if (!Printable(corner(i, 0), corner(i, 1), corner(i, 2))) {
      return false;
    }
  }
  for (std::size_t i = 0; i < shell.Triangles.size(); ++i) {
    const auto &ti = shell.Triangles[i];
    for (std::size_t j = 0; j < shell.Triangles.size(); ++j) {
      const auto &tj = shell.Triangles[j];
      const std::array<TDbl3D, 3> other = {corner(j, 0), corner(j, 1), corner(j, 2)};
      const auto shared = [&tj](std::uint32_t c) {
        return std::find(tj.begin(), tj.end(), c) != tj.end();
      };
      for (std::size_t k = 0; k < 3 && i != j; ++k) {
        const std::uint32_t a = ti[k];
        const std::uint32_t b = ti[(k + 1) % 3];
        // An edge from a corner of the other triangle meets its inside
        // only lying in its plane: folded onto it.
        if (!shared(a) && !shared(b) && Pierces(shell.Corners[a], shell.Corners[b], other)) {
          return false;
        }
        if (shared(a) && shared(b) &&
            Dot(UnitNormal(corner(i, 0), corner(i, 1), corner(i, 2)),
                UnitNormal(other[0], other[1], other[2])) < -0.999) {
          return false;
        }
      }
    }
  }
  return true;
}

// Adds the shell of a slab to the unit.
void AddShell(TUnitSolids &unit, const TUnitSolids &shell) {
  const auto base = static_cast<std::uint32_t>(unit.Corners.size());
  unit.SolidStarts.push_back(base);
  unit.Corners.insert(unit.Corners.end(), shell.Corners.begin(), shell.Corners.end());
  for (const auto &t : shell.Triangles) {
    unit.Triangles.push_back({base + t[0], base + t[1], base + t[2]});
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

// The solids of one face of count corners, 3 or 4 (in millimetres).
void AddFaceSolids(TUnitSolids &unit, const std::array<TDbl3D, 4> &q, std::size_t count,
                   double half) {
  const std::array<std::array<TDbl3D, 3>, 2> triangles = {{{q[0], q[1], q[2]}, {q[0], q[2], q[3]}}};
  std::vector<std::size_t> kept;
  std::vector<TDbl3D> normals;
  for (std::size_t i = 0; i + 2 < count; ++i) {
    const auto &t = triangles[i];
    if (Printable(t[0], t[1], t[2])) {
      kept.push_back(i);
      normals.push_back(UnitNormal(t[0], t[1], t[2]));
    }
  }
  if (kept.size() == 2 && Dot(normals[0], normals[1]) >= 0.0) {
    const TSlab slab = BentSlab(q, normals[0], normals[1], half);
    if (CapsKeepTheirFacing(slab, normals)) {
      if (const TUnitSolids shell = Shell(slab); Sound(shell)) {
        AddShell(unit, shell);
        return;
      }
    }
  }
  // A fold, a face too small for its thickness, half a face, or a slab
  // whose walls would cross: a prism per triangle, sound at any thickness.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    AddShell(unit, Shell(Prism(triangles[kept[i]], normals[i], half)));
  }
}

// The normal of a flat face of count corners: its triangle printable, or
// both its triangles printable and facing one way; nothing for any other
// face.
std::optional<TDbl3D> FlatNormal(const std::array<TDbl3D, 4> &q, std::size_t count) {
  if (!Printable(q[0], q[1], q[2]) || (count == 4 && !Printable(q[0], q[2], q[3]))) {
    return std::nullopt;
  }
  const TDbl3D n = UnitNormal(q[0], q[1], q[2]);
  if (count == 4 && !(Dot(n, UnitNormal(q[0], q[2], q[3])) >= 1.0 - 1e-12)) {
    return std::nullopt;
  }
  return n;
}

// Flat faces of one plane that meet along edges, as one slab: their corners
// moved half the thickness both ways along the first face's normal, their
// triangles the caps, walled in along the edges no other of them has. Two
// such faces as slabs of their own would share a wall, split along opposite
// diagonals, which some slicers take for overlapping faces; their union is
// this slab. vertex: the faces' corners as numbers of places, q: the same
// in millimetres, count: their corners' count, 3 or 4.
TSlab FlatPatch(const std::vector<std::array<int, 4>> &vertex,
                const std::vector<std::array<TDbl3D, 4>> &q, const std::vector<std::size_t> &count,
                const TDbl3D &normal, double half) {
  TSlab slab;
  std::map<int, std::uint32_t> local;
  std::map<std::pair<int, int>, int> edges; // directed, as the faces run
  for (std::size_t f = 0; f < vertex.size(); ++f) {
    for (std::size_t i = 0; i < count[f]; ++i) {
      if (local.emplace(vertex[f][i], static_cast<std::uint32_t>(slab.Top.size())).second) {
        slab.Top.push_back(Add(q[f][i], Scale(normal, half)));
        slab.Bottom.push_back(Add(q[f][i], Scale(normal, -half)));
      }
      ++edges[{vertex[f][i], vertex[f][(i + 1) % count[f]]}];
    }
  }
  for (std::size_t f = 0; f < vertex.size(); ++f) {
    const auto &v = vertex[f];
    const auto at = [&](std::size_t i) { return local.at(v[i]); };
    slab.Caps.push_back({at(0), at(1), at(2)});
    if (count[f] == 4) {
      slab.Caps.push_back({at(0), at(2), at(3)});
    }
    for (std::size_t i = 0; i < count[f]; ++i) {
      const int a = v[i];
      const int b = v[(i + 1) % count[f]];
      if (edges.count({b, a}) == 0) {
        slab.Walls.push_back({local.at(a), local.at(b)});
      }
    }
  }
  return slab;
}

// The grid's point in millimetres: scaled, the faces' box centred on
// x = y = 0, its floor at z = 0.
struct TPlacement {
  TDbl3D Origin{};
  double Scale = 1.0;
  TDbl3D Place(const TDbl3D &p) const {
    return {(p[0] - Origin[0]) * Scale, (p[1] - Origin[1]) * Scale, (p[2] - Origin[2]) * Scale};
  }
};

TPlacement Placement(const TBox &box, double scale) {
  TPlacement placement;
  placement.Origin = {(box.Min[0] + box.Max[0]) / 2, (box.Min[1] + box.Max[1]) / 2, box.Min[2]};
  placement.Scale = scale;
  return placement;
}

// The box's sides.
TDbl3D Sides(const TBox &box) {
  return Sub(box.Max, box.Min);
}

// The box of every solid's corners; nothing when there are none.
std::optional<TBox> SolidBounds(const std::vector<TUnitSolids> &units) {
  std::optional<TBox> box;
  for (const TUnitSolids &unit : units) {
    for (const TDbl3D &p : unit.Corners) {
      if (!box) {
        box = TBox{p, p};
      }
      for (int axis = 0; axis < 3; ++axis) {
        box->Min[axis] = std::min(box->Min[axis], p[axis]);
        box->Max[axis] = std::max(box->Max[axis], p[axis]);
      }
    }
  }
  return box;
}

// The solids of the faces placed so, each unit's in its own frame.
std::vector<TUnitSolids> PlacedSolids(const TShapeMesh &mesh, const TPlacement &placement,
                                      double half, TJoin join) {
  std::vector<TUnitSolids> units;
  const std::size_t count = mesh.Faces.size();
  std::vector<std::array<TDbl3D, 4>> placed(count);
  std::vector<std::size_t> sides(count);
  std::vector<std::optional<TDbl3D>> flat(count);
  for (std::size_t f = 0; f < count; ++f) {
    sides[f] = mesh.Faces[f].CornerCount();
    for (std::size_t i = 0; i < sides[f]; ++i) {
      placed[f][i] = placement.Place(mesh.Points[mesh.Faces[f].Vertex[i]]);
    }
    flat[f] = FlatNormal(placed[f], sides[f]);
  }
  // Each face's corners as points, one number for grid points in one place
  // (the panels of a turn meet on its axis, each with grid points of its own).
  std::map<std::array<long long, 3>, int> numbers;
  std::vector<std::array<int, 4>> corners(count, {-1, -1, -1, -1});
  for (std::size_t f = 0; f < count; ++f) {
    for (std::size_t i = 0; i < sides[f]; ++i) {
      const TDbl3D &p = mesh.Points[mesh.Faces[f].Vertex[i]];
      const std::array<long long, 3> at = {std::llround(p[0] / kSamePlace),
                                           std::llround(p[1] / kSamePlace),
                                           std::llround(p[2] / kSamePlace)};
      corners[f][i] = numbers.emplace(at, static_cast<int>(numbers.size())).first->second;
    }
  }
  // Flat faces of one unit and one plane that meet along an edge, in groups.
  std::vector<std::size_t> group(count);
  std::iota(group.begin(), group.end(), std::size_t{0});
  const auto root = [&group](std::size_t f) {
    while (group[f] != f) {
      f = group[f] = group[group[f]];
    }
    return f;
  };
  // The flat faces on each edge. A slab is the same whichever way its face
  // faces: neighbours facing opposite ways join as well.
  std::map<std::pair<int, int>, std::vector<std::size_t>> facesOn;
  for (std::size_t f = 0; f < count; ++f) {
    for (std::size_t i = 0; i < sides[f] && flat[f]; ++i) {
      const int a = corners[f][i];
      const int b = corners[f][(i + 1) % sides[f]];
      facesOn[{std::min(a, b), std::max(a, b)}].push_back(f);
    }
  }
  for (const auto &entry : facesOn) {
    const std::vector<std::size_t> &faces = entry.second;
    for (std::size_t k = 0; k < faces.size(); ++k) {
      for (std::size_t l = k + 1; l < faces.size(); ++l) {
        const std::size_t f = faces[k];
        const std::size_t g = faces[l];
        if (f != g && (join == TJoin::AcrossUnits || mesh.Faces[g].Unit == mesh.Faces[f].Unit) &&
            std::abs(Dot(*flat[f], *flat[g])) >= 1.0 - 1e-12) {
          group[std::max(root(f), root(g))] = std::min(root(f), root(g));
        }
      }
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> members;
  for (std::size_t f = 0; f < count; ++f) {
    members[root(f)].push_back(f);
  }
  std::map<std::int32_t, TUnitSolids> byUnit;
  for (std::size_t f = 0; f < count; ++f) {
    TUnitSolids &unit = byUnit[mesh.Faces[f].Unit];
    unit.Unit = mesh.Faces[f].Unit;
    const std::vector<std::size_t> &together = members[root(f)];
    if (together.size() == 1) {
      AddFaceSolids(unit, placed[f], sides[f], half);
      continue;
    }
    if (together.front() != f) {
      continue; // in its group's slab
    }
    std::vector<std::array<int, 4>> vertex;
    std::vector<std::array<TDbl3D, 4>> q;
    std::vector<std::size_t> n;
    for (const std::size_t g : together) {
      vertex.push_back(corners[g]);
      q.push_back(placed[g]);
      n.push_back(sides[g]);
      if (Dot(*flat[g], *flat[f]) < 0.0) { // turned to face as the first does
        const auto end = static_cast<std::ptrdiff_t>(sides[g]);
        std::reverse(vertex.back().begin() + 1, vertex.back().begin() + end);
        std::reverse(q.back().begin() + 1, q.back().begin() + end);
      }
    }
    if (const TUnitSolids shell = Shell(FlatPatch(vertex, q, n, *flat[f], half)); Sound(shell)) {
      AddShell(unit, shell);
    } else {
      for (const std::size_t g : together) {
        AddFaceSolids(unit, placed[g], sides[g], half);
      }
    }
  }
  for (auto &entry : byUnit) {
    if (entry.second.Solids > 0) {
      units.push_back(std::move(entry.second));
    }
  }
  return units;
}

// Where two solids share an edge (the panels of a turn meet on its axis,
// each slab's top edge on its opposite's bottom one, their end walls on each
// other), a mesh of them has edges of four triangles, which a slicer may
// take for overlapping faces. Of every pair the later solid's corners on such
// an edge move into the other solid: kTuck along the face, away from it, and
// as far towards the solid's middle (no more than a quarter of its
// thickness), so that the edge lies inside the other solid and the walls no
// longer lie on each other. Slicers join corners closer than a few
// hundredths of a millimetre (CuraEngine 0.03 mm): kTuck is more than that.
constexpr double kTuck = 0.05;

// A shell of a unit: its corners, a slab's top corners then as many bottom
// ones, from First to End, as Shell and AddShell lay them out.
struct TShellRange {
  std::size_t Unit;
  std::uint32_t First;
  std::uint32_t End;
};

std::vector<TShellRange> ShellRanges(const std::vector<TUnitSolids> &units) {
  std::vector<TShellRange> shells;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const std::vector<std::uint32_t> &starts = units[u].SolidStarts;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      shells.push_back({u, starts[i],
                        i + 1 < starts.size()
                            ? starts[i + 1]
                            : static_cast<std::uint32_t>(units[u].Corners.size())});
    }
  }
  return shells;
}

void TuckSharedEdges(std::vector<TUnitSolids> &units) {
  const std::vector<TShellRange> shells = ShellRanges(units);
  const auto key = [](const TDbl3D &p) {
    return std::array<long long, 3>{std::llround(p[0] * 1e5), std::llround(p[1] * 1e5),
                                    std::llround(p[2] * 1e5)};
  };
  // Every edge by its ends' places: the shells whose triangles have it, and
  // their corners at its ends.
  std::map<std::pair<std::array<long long, 3>, std::array<long long, 3>>,
           std::vector<std::array<std::uint32_t, 3>>>
      edges;
  for (std::size_t u = 0, first = 0; u < units.size(); first += units[u].SolidStarts.size(), ++u) {
    const TUnitSolids &unit = units[u];
    for (const auto &t : unit.Triangles) {
      // The shell whose corners t's are: the last that starts at or before them.
      const auto after = std::upper_bound(unit.SolidStarts.begin(), unit.SolidStarts.end(), t[0]);
      if (after == unit.SolidStarts.begin()) {
        continue;
      }
      const std::size_t s = first + static_cast<std::size_t>(after - unit.SolidStarts.begin()) - 1;
      for (int k = 0; k < 3; ++k) {
        std::uint32_t a = t[k];
        std::uint32_t b = t[(k + 1) % 3];
        auto ka = key(unit.Corners[a]);
        auto kb = key(unit.Corners[b]);
        if (kb < ka) {
          std::swap(ka, kb);
          std::swap(a, b);
        }
        auto &on = edges[{ka, kb}];
        if (std::none_of(on.begin(), on.end(), [s](const auto &e) { return e[0] == s; })) {
          on.push_back({static_cast<std::uint32_t>(s), a, b});
        }
      }
    }
  }
  std::map<std::pair<std::size_t, std::uint32_t>, std::size_t> moving; // unit, corner -> shell
  for (const auto &entry : edges) {
    for (std::size_t i = 1; i < entry.second.size(); ++i) {
      const auto &[s, a, b] = entry.second[i];
      moving[{shells[s].Unit, a}] = s;
      moving[{shells[s].Unit, b}] = s;
    }
  }
  std::vector<std::pair<std::pair<std::size_t, std::uint32_t>, TDbl3D>> moves;
  for (const auto &[at, s] : moving) {
    const TShellRange &shell = shells[s];
    const std::vector<TDbl3D> &corners = units[at.first].Corners;
    const std::uint32_t half = (shell.End - shell.First) / 2;
    const std::uint32_t j = at.second - shell.First;
    const std::uint32_t opposite = j < half ? at.second + half : at.second - half;
    const TDbl3D p = corners[at.second];
    const TDbl3D across = Sub(corners[opposite], p);
    const double thick = Length(across);
    if (!(thick > 0.0)) {
      continue;
    }
    const TDbl3D in = Scale(across, 1.0 / thick);
    TDbl3D middle{};
    for (std::uint32_t c = shell.First; c < shell.End; ++c) {
      middle = Add(middle, Scale(corners[c], 1.0 / (shell.End - shell.First)));
    }
    // Away from the shell's middle, across the thickness left out.
    TDbl3D out = Sub(p, middle);
    out = Sub(out, Scale(in, Dot(out, in)));
    const double length = Length(out);
    out = length > 0.0 ? Scale(out, 1.0 / length) : TDbl3D{};
    moves.push_back({at, Add(p, Add(Scale(out, kTuck), Scale(in, std::min(kTuck, thick / 4.0))))});
  }
  for (const auto &[at, p] : moves) {
    units[at.first].Corners[at.second] = p;
  }
}

// The solids with their floor on z = 0: the thickness reaches below the
// faces.
std::vector<TUnitSolids> Grounded(std::vector<TUnitSolids> units) {
  if (const std::optional<TBox> solids = SolidBounds(units)) {
    for (TUnitSolids &unit : units) {
      for (TDbl3D &p : unit.Corners) {
        p[2] -= solids->Min[2];
      }
    }
  }
  return units;
}

// The largest side of the solids' box; 0 when there are none.
double LargestSide(const std::vector<TUnitSolids> &units) {
  const std::optional<TBox> box = SolidBounds(units);
  if (!box) {
    return 0.0;
  }
  const TDbl3D sides = Sides(*box);
  return std::max({sides[0], sides[1], sides[2]});
}

} // namespace

// The scale makes the solids' box, not the faces', as large as the print
// size. Along each axis the solids reach s * F + T at scale s, F the faces'
// side and T what the thickness adds (the same at every scale while the
// solids keep their make), so a build at one scale gives T and the scale at
// which the largest side is the print size: the least of (size - T) / F
// over the axes. Where a solid's make changes with the scale (a slab or
// prisms), T does too: a few more rounds, then halving the interval between
// a scale too small and one too large, settle it (the largest side no more
// than the print size where it jumps across it). Where the thickness alone
// is larger than the print size no scale gives it (or only one at which the
// faces are too small to print), and the faces' largest side is the print
// size.
std::vector<TUnitSolids> PrintSolids(const TShapeMesh &mesh, const TPrintSize &size, TJoin join) {
  std::vector<TUnitSolids> units;
  const std::optional<TBox> faces = FaceBounds(mesh);
  if (!faces) {
    return units;
  }
  const double half = size.Thickness / 2.0;
  const double wanted = size.LargestSide;
  const double tolerance = 1e-9 * wanted;
  const TDbl3D faceSides = Sides(*faces);
  const double faceSide = std::max({faceSides[0], faceSides[1], faceSides[2]});
  const auto build = [&](double scale) {
    std::vector<TUnitSolids> placed = PlacedSolids(mesh, Placement(*faces, scale), half, join);
    TuckSharedEdges(placed);
    return placed;
  };
  double scale = faceSide > 0.0 ? wanted / faceSide : 1.0;
  units = build(scale);
  const std::vector<TUnitSolids> first = units;
  double below = 0.0; // a scale whose solids are smaller than wanted, and one larger
  double above = std::numeric_limits<double>::infinity();
  std::vector<TUnitSolids> best; // the last build no larger than wanted
  for (int round = 0; round < 60 && faceSide > 0.0; ++round) {
    const std::optional<TBox> solids = SolidBounds(units);
    if (!solids) {
      return Grounded(first); // too small to print a triangle
    }
    const double side = LargestSide(units);
    if (std::abs(side - wanted) <= tolerance) {
      return Grounded(std::move(units));
    }
    if (side < wanted) {
      below = std::max(below, scale);
      best = units;
    } else {
      above = std::min(above, scale);
    }
    double next = std::numeric_limits<double>::infinity();
    const TDbl3D sides = Sides(*solids);
    for (int axis = 0; axis < 3; ++axis) {
      const double added = sides[axis] - scale * faceSides[axis];
      if (faceSides[axis] > 0.0) {
        next = std::min(next, (wanted - added) / faceSides[axis]);
      }
    }
    if (round == 0 && !(next > 0.0 && std::isfinite(next))) {
      return Grounded(std::move(units)); // the thickness alone is larger
    }
    if (round >= 4 || !(next > below && next < above)) {
      if (!std::isfinite(above) || above - below <= 1e-15 * above) {
        break;
      }
      next = (below + above) / 2; // the make jumps: halve the interval
    }
    scale = next;
    units = build(scale);
  }
  return Grounded(best.empty() ? std::move(units) : std::move(best));
}

std::string SolidStlFile(const TShapeMesh &mesh, const TPrintSize &size) {
  TStlTriangles stl;
  for (const TUnitSolids &unit : PrintSolids(mesh, size, TJoin::AcrossUnits)) {
    for (const auto &t : unit.Triangles) {
      stl.Add(unit.Corners[t[0]], unit.Corners[t[1]], unit.Corners[t[2]]);
    }
  }
  return stl.Bytes("Lumivex shape, printable solids in millimetres, binary STL");
}

std::optional<std::string> NothingToPrint(const TShapeMesh &mesh, const TPrintSize &size) {
  if (mesh.Faces.empty()) {
    return std::nullopt;
  }
  // Joining never takes a solid's last triangle: the solids within units are
  // there exactly when those across units are.
  for (const TUnitSolids &unit : PrintSolids(mesh, size)) {
    if (!unit.Triangles.empty()) {
      return std::nullopt;
    }
  }
  const std::string faces = std::to_string(mesh.Faces.size());
  return "nothing to export: " + faces + (mesh.Faces.size() == 1 ? " face" : " faces") +
         " with area, but none makes a printable solid once the shape is scaled to the print "
         "size (each is thinner than a micrometre, or too large to scale)";
}

} // namespace lumivex::shape
