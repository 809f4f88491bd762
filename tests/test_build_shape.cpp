// A whole run over the grid: the preset table, where each preset's units
// land, and what the completed grid looks like.
#include <cmath>

#include <gtest/gtest.h>

#include "support.h"
#include "uBuildShape.h"
#include "uPanelConfig.h"

namespace lumivex {
namespace {

using test::GroupUntouched;
using test::MakeCanaryGrid;

// Runs BuildShape with config on a canary record.
std::unique_ptr<TShapeGrid> Build(const TPanelConfig &config) {
  auto grid = MakeCanaryGrid();
  BuildShape(grid.get(), config);
  return grid;
}

// Columns that carry group number g in row 0.
std::vector<int> ColumnsOfGroup(const TShapeGrid &grid, int g) {
  std::vector<int> cols;
  for (int col = 0; col < kColumnCount; ++col) {
    if (!GroupUntouched(grid, 0, col) && grid.Groups[0][col] == g) {
      cols.push_back(col);
    }
  }
  return cols;
}

TEST(LayoutPreset, ComputedApexAndNumbersOutsideTheTable) {
  // The one centre computed rather than written down: ((sqrt 3 + 1) s) - 1.
  const auto p4 = LayoutPreset(4);
  ASSERT_TRUE(p4);
  EXPECT_EQ(p4->Centres[0][1], 0.3738379037844386);
  EXPECT_FALSE(LayoutPreset(7));
  EXPECT_FALSE(LayoutPreset(-1));
  EXPECT_FALSE(LayoutPreset(INT32_MIN));
}

TEST(BuildShape, FinalCursorOfEachPreset) {
  // Each unit of 8 flat quads takes 61 columns plus a bridge; the grid's
  // lowest column that a unit took tells where the cursor ended.
  const int lowestTaken[] = {196, 132, 132, 68, 68, 4, 4};
  for (int type = 0; type <= 6; ++type) {
    TPanelConfig config;
    config.Preset = type;
    auto grid = Build(config);
    int lowest = kColumnCount;
    for (int col = 0; col < kColumnCount; ++col) {
      if (!GroupUntouched(*grid, 0, col)) {
        lowest = std::min(lowest, col);
      }
    }
    EXPECT_EQ(lowest, lowestTaken[type]) << "preset " << type;
    // One group number per unit, counting from 0 in placing order.
    EXPECT_EQ(grid->Groups[0][lowest], LayoutPreset(type)->CentreCount - 1) << "preset " << type;
  }
}

TEST(BuildShape, FourUnitsTakeTheirOwnColumns) {
  for (const int type : {5, 6}) {
    TPanelConfig config;
    config.Preset = type;
    auto grid = Build(config);
    const int top[] = {256, 194, 130, 66};
    for (int g = 0; g < 4; ++g) {
      const std::vector<int> cols = ColumnsOfGroup(*grid, g);
      ASSERT_FALSE(cols.empty());
      EXPECT_EQ(cols.back(), top[g]) << type;
      EXPECT_EQ(cols.front(), top[g] - (g == 0 ? 60 : 62)) << type;
      EXPECT_EQ(int(cols.size()), cols.back() - cols.front() + 1) << type;
    }
  }
}

TEST(BuildShape, PresetOutsideTheTableCollapsesToTheOrigin) {
  for (const int type : {7, -1, 1000, INT32_MIN}) {
    TPanelConfig config;
    config.Preset = type;
    auto grid = Build(config);
    EXPECT_EQ(grid->Kind, 2);
    for (int row = 0; row < kGridRows; ++row) {
      for (int col = 0; col < kColumnCount; ++col) {
        ASSERT_TRUE(GroupUntouched(*grid, row, col));
        for (int axis = 0; axis < 3; ++axis) {
          ASSERT_EQ(grid->Points[row][col][axis], 0.0);
        }
      }
    }
  }
}

TEST(BuildShape, DefaultShapeIsCompletedBetweenTheAnchors) {
  auto grid = Build(TPanelConfig{});
  for (int row = 0; row < kGridRows; ++row) {
    // Column 195 lies between the origin anchor 194 and the last bridge at 196.
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(grid->Points[row][195][axis], (1.0 * grid->Points[row][196][axis]) / 2.0);
      EXPECT_EQ(grid->Points[row][194][axis], 0.0);
    }
  }
  // Quad 0 is the flat square x = +-r, y = 0, z = +-r; its middle is the centre.
  EXPECT_EQ(grid->Points[2][255][0], 0.0);
  EXPECT_EQ(grid->Points[2][255][2], 0.0);
  EXPECT_EQ(grid->Points[1][256][0], 0.49609375);
  EXPECT_EQ(grid->Points[1][256][2], 0.9921875);
}

TEST(BuildShape, EveryPresetStaysInsideTheCube) {
  for (int type = 0; type <= 6; ++type) {
    for (int dimension = 0; dimension <= 3; ++dimension) {
      for (const bool twisted : {false, true}) {
        for (const int step : {1, 2, 4}) {
          auto grid = Build(TPanelConfig{type, dimension, 8, step, twisted});
          for (int row = 0; row < kGridRows; ++row) {
            for (int col = 0; col < kColumnCount; ++col) {
              for (int axis = 0; axis < 3; ++axis) {
                ASSERT_LE(std::fabs(grid->Points[row][col][axis]), 0.9921875)
                    << type << " " << dimension << " " << twisted << " " << step;
              }
            }
          }
        }
      }
    }
  }
}

} // namespace
} // namespace lumivex
