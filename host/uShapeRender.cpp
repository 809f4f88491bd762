#include "uShapeRender.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <png.h>

namespace lumivex::host {

namespace {

constexpr int kSupersample = 3;         // samples per pixel along each axis
constexpr double kFieldOfView = 0.5236; // 30 degrees, vertical
constexpr double kAzimuth = -0.95;      // radians around z, from +x
constexpr double kElevation = 0.52;     // radians above the xy plane
constexpr double kAmbient = 0.26;
constexpr double kKeyLight = 0.62;
constexpr double kFillLight = 0.22;
constexpr double kFrameFill = 0.84; // share of the picture the shape's extent takes

TVec3 Normalise(const TVec3 &v) {
  const double length = std::sqrt(Dot(v, v));
  return {v[0] / length, v[1] / length, v[2] / length};
}
TVec3 Combine(double a, const TVec3 &u, double b, const TVec3 &v, double c, const TVec3 &w) {
  return {a * u[0] + b * v[0] + c * w[0], a * u[1] + b * v[1] + c * w[1],
          a * u[2] + b * v[2] + c * w[2]};
}

// A pinhole camera looking at the shape's centre from above, three-quarters on.
struct TCamera {
  TVec3 Eye, Right, Up, Forward;
  double Focal; // pixels per unit of x / depth
  double HalfSize;
  double OffsetX, OffsetY; // where the line of sight meets the picture
};

// A vertex on the supersampled screen: pixel position and 1 / depth.
struct TScreenPoint {
  double X, Y, InvDepth;
};

TScreenPoint Project(const TCamera &camera, const TVec3 &p) {
  const TVec3 d = Sub(p, camera.Eye);
  const double depth = std::max(1e-6, Dot(d, camera.Forward));
  return {camera.OffsetX + Dot(d, camera.Right) / depth * camera.Focal,
          camera.OffsetY - Dot(d, camera.Up) / depth * camera.Focal, 1.0 / depth};
}

// Scales and shifts the picture plane so that the shape's projected extent
// sits in the middle of the frame and fills kFrameFill of it.
void FitToFrame(TCamera &camera, const TShapeMesh &mesh) {
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (const TMeshFace &face : mesh.Faces) {
    for (const int v : face.Vertex) {
      const TScreenPoint p = Project(camera, mesh.Points[v]);
      minX = std::min(minX, p.X);
      maxX = std::max(maxX, p.X);
      minY = std::min(minY, p.Y);
      maxY = std::max(maxY, p.Y);
    }
  }
  const double extent = std::max(maxX - minX, maxY - minY);
  if (mesh.Faces.empty() || !(extent > 0)) {
    return;
  }
  const double scale = kFrameFill * 2 * camera.HalfSize / extent;
  camera.Focal *= scale;
  camera.OffsetX = camera.HalfSize - ((minX + maxX) / 2 - camera.OffsetX) * scale;
  camera.OffsetY = camera.HalfSize - ((minY + maxY) / 2 - camera.OffsetY) * scale;
}

TCamera FrameShape(const TShapeMesh &mesh, int pixels) {
  TVec3 centre = {0, 0, 0};
  double radius = 1.0;
  if (const auto box = FaceBounds(mesh)) {
    for (int axis = 0; axis < 3; ++axis) {
      centre[axis] = (box->Min[axis] + box->Max[axis]) / 2;
    }
    radius = std::max(0.05, std::sqrt(Dot(Sub(box->Max, centre), Sub(box->Max, centre))));
  }
  const TVec3 towardsEye = {std::cos(kElevation) * std::cos(kAzimuth),
                            std::cos(kElevation) * std::sin(kAzimuth), std::sin(kElevation)};
  const double distance = radius / std::sin(kFieldOfView / 2) * 1.02;
  TCamera camera;
  camera.Eye = Combine(1, centre, distance, towardsEye, 0, centre);
  camera.Forward = Normalise(Sub(centre, camera.Eye));
  camera.Right = Normalise(Cross(camera.Forward, {0, 0, 1}));
  camera.Up = Cross(camera.Right, camera.Forward);
  camera.HalfSize = pixels / 2.0;
  camera.Focal = camera.HalfSize / std::tan(kFieldOfView / 2);
  camera.OffsetX = camera.HalfSize;
  camera.OffsetY = camera.HalfSize;
  FitToFrame(camera, mesh);
  return camera;
}

double EdgeFunction(const TScreenPoint &a, const TScreenPoint &b, double x, double y) {
  return (b.X - a.X) * (y - a.Y) - (b.Y - a.Y) * (x - a.X);
}

// Supersampled colour and depth buffers.
struct TTarget {
  int Size;
  std::vector<std::array<double, 3>> Colour;
  std::vector<double> InvDepth; // larger is nearer
};

void FillTriangle(TTarget &target, const TScreenPoint &a, const TScreenPoint &b,
                  const TScreenPoint &c, const std::array<double, 3> &colour) {
  const double area = EdgeFunction(a, b, c.X, c.Y);
  if (std::fabs(area) < 1e-12) {
    return;
  }
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.X, b.X, c.X}))));
  const int x1 = std::min(target.Size - 1, static_cast<int>(std::ceil(std::max({a.X, b.X, c.X}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.Y, b.Y, c.Y}))));
  const int y1 = std::min(target.Size - 1, static_cast<int>(std::ceil(std::max({a.Y, b.Y, c.Y}))));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double wa = EdgeFunction(b, c, px, py) / area;
      const double wb = EdgeFunction(c, a, px, py) / area;
      const double wc = EdgeFunction(a, b, px, py) / area;
      if (wa < 0 || wb < 0 || wc < 0) {
        continue;
      }
      const double invDepth = wa * a.InvDepth + wb * b.InvDepth + wc * c.InvDepth;
      const std::size_t at = static_cast<std::size_t>(y) * target.Size + x;
      if (invDepth > target.InvDepth[at]) {
        target.InvDepth[at] = invDepth;
        target.Colour[at] = colour;
      }
    }
  }
}

} // namespace

std::array<double, 3> UnitColour(std::size_t n) {
  static const std::array<double, 3> palette[] = {
      {0.93, 0.42, 0.22}, {0.20, 0.52, 0.86}, {0.30, 0.70, 0.34}, {0.88, 0.70, 0.16},
      {0.58, 0.38, 0.82}, {0.16, 0.70, 0.70}, {0.86, 0.36, 0.60}, {0.50, 0.50, 0.50},
  };
  return palette[n % (sizeof palette / sizeof palette[0])];
}

TImage RenderShape(const TShapeMesh &mesh, int size) {
  const int samples = size * kSupersample;
  const TCamera camera = FrameShape(mesh, samples);
  // Key light from above and to the left of the eye, a weaker fill from the
  // right, both fixed to the world so that panels at different angles take
  // different shades; both faces of a quad take light.
  const TVec3 key = Normalise({0.25, -1.0, 0.9});
  const TVec3 fill = Normalise({1.0, 0.35, 0.2});

  TTarget target{samples, {}, {}};
  const std::array<double, 3> background = {kBackground[0] / 255.0, kBackground[1] / 255.0,
                                            kBackground[2] / 255.0};
  target.Colour.assign(static_cast<std::size_t>(samples) * samples, background);
  target.InvDepth.assign(static_cast<std::size_t>(samples) * samples, 0.0);

  for (const TMeshFace &face : mesh.Faces) {
    const auto unitIndex = static_cast<std::size_t>(
        std::lower_bound(mesh.Units.begin(), mesh.Units.end(), face.Unit) - mesh.Units.begin());
    const std::array<double, 3> base = UnitColour(unitIndex);
    for (const auto &tri : FaceTriangles(face)) {
      const TVec3 &p0 = mesh.Points[tri[0]];
      const TVec3 &p1 = mesh.Points[tri[1]];
      const TVec3 &p2 = mesh.Points[tri[2]];
      TVec3 normal = UnitNormal(p0, p1, p2);
      if (Dot(normal, Sub(camera.Eye, p0)) < 0) {
        normal = {-normal[0], -normal[1], -normal[2]}; // the side facing the eye
      }
      const double shade = kAmbient + kKeyLight * std::max(0.0, Dot(normal, key)) +
                           kFillLight * std::max(0.0, Dot(normal, fill));
      FillTriangle(target, Project(camera, p0), Project(camera, p1), Project(camera, p2),
                   {base[0] * shade, base[1] * shade, base[2] * shade});
    }
  }

  // Box-filter every block of samples into one pixel: the anti-aliasing.
  TImage image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 3)};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::array<double, 3> sum = {0, 0, 0};
      for (int sy = 0; sy < kSupersample; ++sy) {
        for (int sx = 0; sx < kSupersample; ++sx) {
          const std::size_t sampleRow = static_cast<std::size_t>(y) * kSupersample + sy;
          const std::size_t sampleCol = static_cast<std::size_t>(x) * kSupersample + sx;
          const auto &c = target.Colour[sampleRow * samples + sampleCol];
          for (int k = 0; k < 3; ++k) {
            sum[k] += c[k];
          }
        }
      }
      for (int k = 0; k < 3; ++k) {
        const double value = sum[k] / (kSupersample * kSupersample);
        image.Rgb[(static_cast<std::size_t>(y) * size + x) * 3 + k] =
            static_cast<std::uint8_t>(std::clamp(std::lround(value * 255.0), 0L, 255L));
      }
    }
  }
  return image;
}

bool WritePng(const TImage &image, const std::filesystem::path &path, std::string &error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width);
  png.height = static_cast<png_uint_32>(image.Height);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.string().c_str(), 0, image.Rgb.data(), image.Width * 3,
                              nullptr) == 0) {
    error = "cannot write " + path.string() + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

} // namespace lumivex::host
