#include "uImage.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>

// stb_image_write: a PNG encoder in one header, with no library to link, so
// that the host builds the same way for Windows. Its implementation is
// compiled in a file of its own (see CMakeLists.txt).
#include <stb/stb_image_write.h>

namespace lumivex::host {

using namespace lumivex::shape;

void FillRect(TImage &image, TRect rect, const TRgb &colour) {
  const int x0 = std::max(0, rect.X);
  const int y0 = std::max(0, rect.Y);
  const int x1 = std::min(image.Width, rect.X + rect.Width);
  const int y1 = std::min(image.Height, rect.Y + rect.Height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      std::copy(colour.begin(), colour.end(),
                image.Rgb.begin() + (static_cast<std::ptrdiff_t>(y) * image.Width + x) * 3);
    }
  }
}

namespace {

// Collects the encoder's output; the encoder sets the parameters.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void AppendBytes(void *context, void *data,
                 int size) { // NOLINT(bugprone-easily-swappable-parameters)
  auto *bytes = static_cast<std::string *>(context);
  bytes->append(static_cast<const char *>(data), static_cast<std::size_t>(size));
}

} // namespace

std::optional<std::string> PngFile(const TImage &image) {
  std::string bytes;
  if (stbi_write_png_to_func(AppendBytes, &bytes, image.Width, image.Height, 3, image.Rgb.data(),
                             image.Width * 3) == 0) {
    return std::nullopt;
  }
  return bytes;
}

} // namespace lumivex::host
