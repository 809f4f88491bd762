// uImage: an 8-bit RGB picture, rectangles filled into it, and its PNG file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
void FillRect(TImage &image, TRect rect, const shape::TRgb &colour);

// The bytes of image as an 8-bit RGB PNG file; nothing when it cannot be
// encoded.
std::optional<std::string> PngFile(const TImage &image);

} // namespace lumivex::host
