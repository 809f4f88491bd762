/*
 * Computes the record a run should give for a panel setting by the most direct route, as an oracle
 * for the golden-record test. BuildReferenceShape writes the header, picks the preset's unit
 * circles and calls Unit for each. Unit writes quad points into rows 0 and 4 at a cursor that
 * walks down from column 256 by the column step, then stamps a group number on the columns it
 * covered. Cursor and group are shared by all units of one run. Complete then fills unreached
 * columns, rows 1 to 3 and the columns between steps.
 */
#include "reference_shape.h"

#include "uQuadAngles.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace lumivex::test {

namespace {

using TPoint = TDbl3D;

// For dimension d: the two axes the circle lies in, then the axis along which top and bottom sit
// (d=0 uses x,y with z; d=1 y,z with x; d=2 z,x with y).
constexpr int kAxes[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};

TPoint Minus(const TPoint &a, const TPoint &b) {
  return TPoint{{a[0] - b[0], a[1] - b[1], a[2] - b[2]}};
}

TPoint Unit(const TPoint &v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0) {
    return TPoint{{v[0] / length, v[1] / length, v[2] / length}};
  }
  return TPoint{{0, 0, 0}};
}

// This is the cross product of the unit directions from a to b and from a to c. Its length is the
// sine of the angle between them, not 1.
TPoint Normal(const TPoint &a, const TPoint &b, const TPoint &c) {
  const TPoint u = Unit(Minus(b, a));
  const TPoint v = Unit(Minus(c, a));
  return TPoint{{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]}};
}

// The bounds are strict, so a difference of exactly 0.0001 counts as different.
bool Near(double x, double y) {
  const double d = x - y;
  return d > -0.0001 && 0.0001 > d;
}

// One unit, as the generator's steps read; cursor and group are the run's.
void Unit(TShapeGrid *grid, TPoint centre, double radius, std::int64_t dimension,
          std::int64_t count, std::int64_t step, bool twisted, std::int32_t &cursor,
          std::int32_t &group) {
  // A unit is skipped whole when cursor cannot hold 4 × dimension × count × step columns. For
  // example, cursor 256 with dimension 3, count 32 and step 1 needs 384, so it returns. The
  // product is taken in double.
  if (dimension < 0 || dimension > 3 || count < 0 || step < 1 || cursor < 0 ||
      static_cast<double>(cursor) <
          4.0 * static_cast<double>(dimension * count) * static_cast<double>(step)) {
    return;
  }
  const std::int32_t start = cursor;
  const auto count32 = static_cast<std::int32_t>(count);
  std::vector<TPoint> normals;
  for (std::int64_t d = 0; d < dimension; ++d) {
    const int a0 = kAxes[d][0], a1 = kAxes[d][1], a2 = kAxes[d][2];
    for (std::int64_t j = 0; j < count; ++j) {
      // The correctly rounded cosine and sine of (j * 2 pi) / count.
      const double c = radius * QuadAngleCosSin(static_cast<std::int32_t>(j), count32).Cos;
      const double s = radius * QuadAngleCosSin(static_cast<std::int32_t>(j), count32).Sin;
      // When twisted, the bottom edge uses angle j+1 against the top's j, turning each quad by one
      // angle step.
      const std::int32_t jLower = static_cast<std::int32_t>(twisted ? j + 1 : j);
      const double cl = radius * QuadAngleCosSin(jLower, count32).Cos;
      const double sl = radius * QuadAngleCosSin(jLower, count32).Sin;
      TPoint p1 = centre, p2 = centre, p3 = centre, p4 = centre;
      p1[a0] = centre[a0] + c, p1[a1] = centre[a1] + s, p1[a2] = centre[a2] + radius;
      p2[a0] = centre[a0] - c, p2[a1] = centre[a1] - s, p2[a2] = centre[a2] + radius;
      p3[a0] = centre[a0] + cl, p3[a1] = centre[a1] + sl, p3[a2] = centre[a2] - radius;
      p4[a0] = centre[a0] - cl, p4[a1] = centre[a1] - sl, p4[a2] = centre[a2] - radius;
      normals.push_back(Normal(p1, p2, p3));
      const TPoint &n = normals.back();
      // The new normal is checked against every earlier one of this unit, skipped quads included.
      // A quad whose orientation already appeared writes nothing.
      bool repeated = false;
      for (std::size_t i = 0; i + 1 < normals.size(); ++i) {
        repeated = repeated || (Near(normals[i][0], n[0]) && Near(normals[i][1], n[1]) &&
                                Near(normals[i][2], n[2]));
      }
      if (repeated) {
        continue;
      }
      // Each quad takes four columns, with rows 0 and 4 holding a pair: p1 and p1, p1 and p2, p3
      // and p4, then p3 and p3.
      const TPoint pairs[4][2] = {{p1, p1}, {p1, p2}, {p3, p4}, {p3, p3}};
      for (int w = 0; w < 4; ++w) {
        // The cursor is 256 only before a run's first write, so only the run's very first quad
        // drops its lone p1 column.
        if (w == 0 && cursor == 256) {
          continue;
        }
        grid->Points[0][cursor] = pairs[w][0];
        grid->Points[4][cursor] = pairs[w][1];
        cursor = static_cast<std::int32_t>(cursor - step);
        // Passing column 0 marks the run full with -1 and returns without group numbers. Later
        // Unit calls then return at once, and Complete's first loop does nothing.
        if (cursor < 0) {
          cursor = -1;
          return;
        }
      }
    }
  }
  // Every column from start down to the last written one (cursor + step) gets the group, in all
  // five rows. For example, start 256 and step 2 with three writes leaves cursor 250, so columns
  // 256 to 252 get it.
  for (std::int64_t col = start; col >= cursor + step; --col) {
    for (int row = 0; row < 5; ++row) {
      grid->Groups[row][col] = group;
    }
  }
  // A group number is used only by a unit that finished, so skipped units leave no gap.
  group = group + 1;
}

void Complete(TShapeGrid *grid, std::int64_t step, std::int64_t cursor) {
  if (step < 1) {
    return;
  }
  // Stepped columns no unit reached get zero points in rows 0 and 4.
  for (; cursor >= 0; cursor -= step) {
    grid->Points[0][cursor] = TPoint{{0, 0, 0}};
    grid->Points[4][cursor] = TPoint{{0, 0, 0}};
  }
  // Interpolation runs over columns 0, step, …, n·step. For example, step 3 gives n = 85 and
  // columns up to 255.
  const std::int64_t n = 256 / step;
  for (std::int64_t i = 0; i <= n; ++i) {
    const std::int64_t c = i * step;
    for (int j = 1; j <= 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        // Row j is ((4−j)·row 0 + j·row 4)/4, so row 2 is the midpoint.
        grid->Points[j][c][k] = ((4 - j) * grid->Points[0][c][k] + j * grid->Points[4][c][k]) / 4;
      }
    }
  }
  // With step 1 every column is a stepped one, so there is nothing between to fill.
  if (step == 1) {
    return;
  }
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t c0 = k * step, c1 = (k + 1) * step;
    for (std::int64_t t = 1; t < step; ++t) {
      for (int r = 0; r <= 4; ++r) {
        for (int a = 0; a < 3; ++a) {
          // Columns between two stepped ones blend linearly in all five rows. For example, step 4
          // and t = 1 give 3/4 of c0 plus 1/4 of c1.
          grid->Points[r][c0 + t][a] = (static_cast<double>(step - t) * grid->Points[r][c0][a] +
                                        static_cast<double>(t) * grid->Points[r][c1][a]) /
                                       static_cast<double>(step);
        }
      }
    }
  }
}

} // namespace

void BuildReferenceShape(TShapeGrid *grid, const TPanelConfig &config) {
  grid->Kind = 2;
  grid->RowCount = 5;
  // 1024 / 4 + 1 = 257 columns, numbered 0 to 256.
  grid->ColCount = 1024 / (grid->RowCount - 1) + 1;
  std::int32_t cursor = 256;
  std::int32_t group = 0;
  // s is the gap between the full radius and the half radius.
  const double one = 0.9921875, half = 0.4921875, third = 0.328125, fourth = 0.2421875;
  const double s = one - half;
  std::vector<std::pair<double, TPoint>> units;
  switch (config.Preset) {
  case 0:
    units = {{one, {{0, 0, 0}}}};
    break;
  case 1:
    units = {{half, {{half, 0, 0}}}, {half, {{-half, 0, 0}}}};
    break;
  case 2:
    units = {{half, {{half, half, 0}}}, {half, {{-half, -half, 0}}}};
    break;
  case 3:
    units = {{third, {{third * 2, 0, 0}}}, {third, {{0, 0, 0}}}, {third, {{-third * 2, 0, 0}}}};
    break;
  case 4:
    // Three half-radius units: one centred at y = (√3+1)·s − one, and two below at x = ±s, y = −s.
    units = {{half, {{0, ((std::sqrt(3.0) + 1.0) * s) + (-one), 0}}},
             {half, {{s, -s, 0}}},
             {half, {{-s, -s, 0}}}};
    break;
  case 5:
    units = {{fourth, {{fourth * 3, 0, 0}}},
             {fourth, {{fourth, 0, 0}}},
             {fourth, {{-fourth, 0, 0}}},
             {fourth, {{-fourth * 3, 0, 0}}}};
    break;
  case 6:
    units = {{half, {{half, half, 0}}},
             {half, {{half, -half, 0}}},
             {half, {{-half, -half, 0}}},
             {half, {{-half, half, 0}}}};
    break;
  // Any other preset, -1 and 7 among them, has no units. With a step of at least 1 the record gets
  // zero points and no group numbers.
  default:
    break;
  }
  for (const auto &[radius, centre] : units) {
    Unit(grid, centre, radius, config.Dimension, config.Count, config.ColumnStep, config.Twisted,
         cursor, group);
  }
  // Complete starts from wherever the last unit left the shared cursor.
  Complete(grid, config.ColumnStep, cursor);
}

} // namespace lumivex::test
