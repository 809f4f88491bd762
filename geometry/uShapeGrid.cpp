#include "uShapeGrid.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace lumivex {

static_assert(offsetof(TShapeGrid, Kind) == LUMIVEX_GRID_KIND_OFFSET);
static_assert(offsetof(TShapeGrid, RowCount) == LUMIVEX_GRID_ROW_COUNT_OFFSET);
static_assert(offsetof(TShapeGrid, ColCount) == LUMIVEX_GRID_COL_COUNT_OFFSET);
static_assert(offsetof(TShapeGrid, Points) == LUMIVEX_GRID_POINTS_OFFSET);
static_assert(sizeof(TDbl3D) == LUMIVEX_GRID_POINT_SIZE);
static_assert(sizeof(TShapeGrid::Points[0]) == LUMIVEX_GRID_POINT_ROW_STRIDE);
static_assert(offsetof(TShapeGrid, Points) + sizeof(TShapeGrid::Points) == LUMIVEX_GRID_POINTS_END);
static_assert(offsetof(TShapeGrid, Groups) == LUMIVEX_GRID_GROUPS_OFFSET);
static_assert(sizeof(TShapeGrid::Groups[0]) == LUMIVEX_GRID_GROUP_ROW_STRIDE);
static_assert(sizeof(TShapeGrid) == LUMIVEX_GRID_GROUPS_END);
static_assert(sizeof(TShapeGrid) == LUMIVEX_GRID_MIN_SIZE);
static_assert(sizeof(TShapeGrid::Groups[0][0]) == LUMIVEX_GRID_GROUP_SIZE);
static_assert(LUMIVEX_GRID_POINT_ROW_STRIDE == kGridStride * LUMIVEX_GRID_POINT_SIZE);
static_assert(LUMIVEX_GRID_GROUP_ROW_STRIDE == kGridStride * LUMIVEX_GRID_GROUP_SIZE);

namespace {

// Division by one divisor, many times. A power of two divides as the
// multiplication by its reciprocal, which is exact: both operations round the
// same exact quotient, so every bit of the result is the same, and the
// multiplication costs a fraction of a division.
template <bool kPowerOfTwo> struct TDivisor {
  explicit TDivisor(std::int32_t divisor) : Value(divisor), Reciprocal(1.0 / divisor) {}

  double Divide(double x) const {
    if constexpr (kPowerOfTwo) {
      return x * Reciprocal;
    } else {
      return x / Value;
    }
  }

#if defined(__SSE2__) || defined(_M_X64)
  // The same in both lanes.
  __m128d Divide(__m128d x) const {
    if constexpr (kPowerOfTwo) {
      return _mm_mul_pd(x, _mm_set1_pd(Reciprocal));
    } else {
      return _mm_div_pd(x, _mm_set1_pd(Value));
    }
  }
#endif

  double Value;
  double Reciprocal;
};

constexpr bool IsPowerOfTwo(std::int32_t x) {
  return x > 0 && (x & (x - 1)) == 0;
}

// The last row the plug-in fills; pass 1 runs from row 0 to it.
constexpr std::int32_t kLastRow = kGridRows - 1;

// out = (weightA * a + weightB * b) / divisor per coordinate: two products,
// one sum, one division, in that order. Written straight into the grid (out is
// never a or b).
// x and y share two SSE2 lanes where the machine has them: each lane rounds as
// the scalar operations do.
template <typename TDiv>
void Blend(TDbl3D &out, double weightA, const TDbl3D &a, double weightB, const TDbl3D &b,
           const TDiv &divisor) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128d sum = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(weightA), _mm_loadu_pd(&a[0])),
                                 _mm_mul_pd(_mm_set1_pd(weightB), _mm_loadu_pd(&b[0])));
  _mm_storeu_pd(&out[0], divisor.Divide(sum));
#else
  out[0] = divisor.Divide(weightA * a[0] + weightB * b[0]);
  out[1] = divisor.Divide(weightA * a[1] + weightB * b[1]);
#endif
  out[2] = divisor.Divide(weightA * a[2] + weightB * b[2]);
}

// The interpolation anchors of a column step: columns 0, Step, ..., Count * Step,
// each a line from row 0 to the last row. Anchors below First, and every
// column below anchor First, are finished already.
struct TAnchors {
  std::int32_t Step;
  std::int32_t Count;
  std::int32_t First;
};

// The coordinates of points from..to of a row as one flat run of doubles, so
// that a loop over all of them vectorises.
double *Coordinates(TDbl3D *row, std::int32_t from) {
  return reinterpret_cast<double *>(row + from);
}

// Pass 1: down each anchor column First * step, ..., n * step, from its two
// edge rows.
void InterpolateAnchorColumns(TShapeGrid *grid, const TAnchors &anchors) {
  const std::int32_t step = anchors.Step;
  const std::int32_t m = kLastRow;
  const TDivisor<IsPowerOfTwo(kLastRow)> byRows(m);
  for (std::int32_t j = 1; j <= m - 1; ++j) {
    const double weightTop = m - j;
    const double weightBottom = j;
    if (step == 1) {
      // Every column is an anchor: the rows as flat runs of coordinates.
      const std::int32_t count = 3 * (anchors.Count - anchors.First + 1);
      const double *top = Coordinates(grid->Points[0], anchors.First);
      const double *bottom = Coordinates(grid->Points[m], anchors.First);
      double *out = Coordinates(grid->Points[j], anchors.First);
      for (std::int32_t k = 0; k < count; ++k) {
        out[k] = byRows.Divide(weightTop * top[k] + weightBottom * bottom[k]);
      }
      continue;
    }
    for (std::int32_t i = anchors.First; i <= anchors.Count; ++i) {
      const std::int32_t c = i * step;
      Blend(grid->Points[j][c], weightTop, grid->Points[0][c], weightBottom, grid->Points[m][c],
            byRows);
    }
  }
}

// Pass 2: across every row, edge rows included, between neighbouring anchors
// from anchor First up.
template <typename TDiv> void InterpolateBetweenAnchors(TShapeGrid *grid, const TAnchors &anchors) {
  const std::int32_t step = anchors.Step;
  const std::int32_t m = kLastRow;
  const TDiv byStep(step);
  for (std::int32_t r = 0; r <= m; ++r) {
    TDbl3D *row = grid->Points[r];
    for (std::int32_t k = anchors.First; k <= anchors.Count - 1; ++k) {
      const std::int32_t c0 = k * step;
      const std::int32_t c1 = (k + 1) * step;
      for (std::int32_t t = 1; t <= step - 1; ++t) {
        Blend(row[c0 + t], step - t, row[c0], t, row[c1], byStep);
      }
    }
  }
}

// Both passes over the anchors of a step from anchor first up.
void Interpolate(TShapeGrid *grid, std::int32_t step, std::int32_t first) {
  // The header this run wrote says 257 columns and 5 rows; the constants
  // say the same without reading the host's memory back.
  const TAnchors anchors{step, kFirstColumn / step, first};

  // Pass 1 completes every anchor column before pass 2 blends them.
  InterpolateAnchorColumns(grid, anchors);
  if (step > 1) {
    if (IsPowerOfTwo(step)) {
      InterpolateBetweenAnchors<TDivisor<true>>(grid, anchors);
    } else {
      InterpolateBetweenAnchors<TDivisor<false>>(grid, anchors);
    }
  }
}

} // namespace

TPlacement InitGridHeader(TShapeGrid *grid) {
  grid->Kind = LUMIVEX_GRID_KIND;
  grid->RowCount = kGridRows;
  grid->ColCount = 1024 / (grid->RowCount - 1) + 1;
  return TPlacement{grid->ColCount - 1, 0};
}

void CompleteGrid(TShapeGrid *grid, std::int32_t step, std::int32_t cursor) {
  if (step < 1) {
    return;
  }
  cursor = std::min(cursor, kFirstColumn); // no column lies beyond the last
  if (cursor >= 0 && kFirstColumn % step == 0) {
    // The anchors from cursor down are interpolation anchors, all at the
    // origin: every point between and on them becomes (+0, +0, +0) - a blend
    // of zeros by non-negative weights - so they are written as zero bytes
    // at once, and the interpolation starts at cursor.
    for (int row = 0; row <= kLastRow; ++row) {
      std::memset(static_cast<void *>(grid->Points[row]), 0,
                  sizeof(TDbl3D) * static_cast<std::size_t>(cursor + 1));
    }
    Interpolate(grid, step, cursor / step);
    return;
  }
  while (cursor >= 0) {
    grid->Points[0][cursor] = Zero3D;
    grid->Points[kLastRow][cursor] = Zero3D;
    cursor = cursor - step;
  }
  InterpolateGrid(grid, step);
}

void InterpolateGrid(TShapeGrid *grid, std::int32_t step) {
  if (step < 1) {
    return;
  }
  Interpolate(grid, step, 0);
}

} // namespace lumivex
