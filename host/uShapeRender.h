// uShapeRender: a picture of the shape as a person wants to look at it -
// perspective, a three-quarter view from above, both sides of every quad lit,
// one colour per unit, anti-aliased - and its PNG encoding.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "uShapeMesh.h"

namespace lumivex::host {

struct TImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb; // row by row, top row first, 3 bytes a pixel
};

// Background colour of every picture.
inline constexpr std::array<std::uint8_t, 3> kBackground = {236, 236, 234};

// Base colour of the n-th unit (0-based), cycling through a fixed palette.
std::array<double, 3> UnitColour(std::size_t n);

// Renders mesh into a square picture of size x size pixels.
TImage RenderShape(const TShapeMesh &mesh, int size);

// Encodes image as an 8-bit RGB PNG file.
bool WritePng(const TImage &image, const std::filesystem::path &path, std::string &error);

} // namespace lumivex::host
