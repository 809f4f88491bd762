// uImage: an 8-bit RGB picture, rectangles filled into it, and its PNG file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "uUnitColours.h"

namespace lumivex::host {

struct TImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb; // row by row, top row first, 3 bytes a pixel
};

// A rectangle of pixels: its top left corner and its size.
struct TRect {
  int X, Y, Width, Height;
};

// Paints rect in colour; the part outside the image is left out.
void FillRect(TImage &image, TRect rect, const TRgb &colour);

// Encodes image as an 8-bit RGB PNG file.
bool WritePng(const TImage &image, const std::filesystem::path &path, std::string &error);

} // namespace lumivex::host
