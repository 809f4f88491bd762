#include "uBuildShape.h"

#include <cmath>

#include "uPanelUnit.h"

namespace lumivex {

std::optional<TLayoutPreset> LayoutPreset(std::int32_t preset) {
  constexpr double kOne = 0.9921875;    // 127/128: one unit filling the cube
  constexpr double kHalf = 0.4921875;   // 63/128: two or four units
  constexpr double kThird = 0.328125;   // 42/128: three in a row
  constexpr double kFourth = 0.2421875; // 31/128: four in a row

  switch (preset) {
  case 0:
    return TLayoutPreset{kOne, 1, {kZero3D}, "at the origin"};
  case 1:
    return TLayoutPreset{kHalf, 2, {{{kHalf, 0, 0}}, {{-kHalf, 0, 0}}}, "side by side on x"};
  case 2:
    return TLayoutPreset{
        kHalf, 2, {{{kHalf, kHalf, 0}}, {{-kHalf, -kHalf, 0}}}, "on the diagonal x = y"};
  case 3:
    return TLayoutPreset{
        kThird, 3, {{{kThird * 2, 0, 0}}, kZero3D, {{-kThird * 2, 0, 0}}}, "in a row on x"};
  case 4: {
    // A triangle of three units whose lower side is 1 wide.
    const double s = kOne - kHalf;
    const double apex = ((std::sqrt(3.0) + 1.0) * s) + (-kOne);
    return TLayoutPreset{kHalf,
                         3,
                         {{{0, apex, 0}}, {{s, -s, 0}}, {{-s, -s, 0}}},
                         "at the corners of a triangle with a lower side 1 wide"};
  }
  case 5:
    return TLayoutPreset{
        kFourth,
        4,
        {{{kFourth * 3, 0, 0}}, {{kFourth, 0, 0}}, {{-kFourth, 0, 0}}, {{-kFourth * 3, 0, 0}}},
        "in a row on x"};
  case 6:
    return TLayoutPreset{
        kHalf,
        4,
        {{{kHalf, kHalf, 0}}, {{kHalf, -kHalf, 0}}, {{-kHalf, -kHalf, 0}}, {{-kHalf, kHalf, 0}}},
        "at the corners of a square"};
  default:
    static_assert(kPresetCount == 7, "a case for every preset");
    return std::nullopt;
  }
}

void BuildShape(TShapeGrid *grid, const TPanelConfig &config) {
  TPlacement placement = InitGridHeader(grid);
  if (const std::optional<TLayoutPreset> preset = LayoutPreset(config.Preset)) {
    for (int i = 0; i < preset->CentreCount; ++i) {
      const TPanelUnit unit{preset->Centres[i], preset->Radius,    config.Dimension,
                            config.Count,       config.ColumnStep, config.Twisted};
      placement = AddPanelUnit(grid, unit, placement);
    }
  }
  CompleteGrid(grid, config.ColumnStep, placement.Cursor);
}

} // namespace lumivex
