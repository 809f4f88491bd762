#include "uShapeRender.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "uTextFont.h"

namespace lumivex::host {

using namespace lumivex::shape;

namespace {

constexpr int kSupersample = 3;         // samples per pixel along each axis
constexpr double kFieldOfView = 0.5236; // 30 degrees, vertical
constexpr double kAzimuth = -0.95;      // radians around z, from +x
constexpr double kElevation = 0.52;     // radians above the xy plane
constexpr double kAmbient = 0.26;
constexpr double kKeyLight = 0.62;
constexpr double kFillLight = 0.22;
constexpr double kFrameFill = 0.84; // share of the picture's width the shape's extent takes
constexpr double kBandFill = 0.96;  // share of the height between the bands it may take

TDbl3D Normalise(const TDbl3D &v) {
  const double length = std::sqrt(Dot(v, v));
  return {v[0] / length, v[1] / length, v[2] / length};
}
TDbl3D Combine(double a, const TDbl3D &u, double b, const TDbl3D &v, double c, const TDbl3D &w) {
  return {a * u[0] + b * v[0] + c * w[0], a * u[1] + b * v[1] + c * w[1],
          a * u[2] + b * v[2] + c * w[2]};
}

// A pinhole camera looking at the shape's centre from above, three-quarters on.
struct TCamera {
  TDbl3D Eye, Right, Up, Forward;
  double Focal; // pixels per unit of x / depth
  double HalfSize;
  double OffsetX, OffsetY; // where the line of sight meets the picture
};

// A vertex on the supersampled screen: pixel position and 1 / depth.
struct TScreenPoint {
  double X, Y, InvDepth;
};

TScreenPoint Project(const TCamera &camera, const TDbl3D &p) {
  const TDbl3D d = Sub(p, camera.Eye);
  const double depth = std::max(1e-6, Dot(d, camera.Forward));
  return {camera.OffsetX + Dot(d, camera.Right) / depth * camera.Focal,
          camera.OffsetY - Dot(d, camera.Up) / depth * camera.Focal, 1.0 / depth};
}

// Half the edge of the cube the plug-in fills: every point lies within
// -0.9921875 .. 0.9921875 on every axis (lumivex/plugin.h).
constexpr double kCubeHalf = 0.9921875;

// The eight corners of that cube.
std::array<TDbl3D, 8> CubeCorners() {
  std::array<TDbl3D, 8> corners;
  for (int i = 0; i < 8; ++i) {
    corners[i] = {(i & 1) != 0 ? kCubeHalf : -kCubeHalf, (i & 2) != 0 ? kCubeHalf : -kCubeHalf,
                  (i & 4) != 0 ? kCubeHalf : -kCubeHalf};
  }
  return corners;
}

// What the picture frames: the shape's face vertices, or the cube.
std::vector<TDbl3D> FramedPoints(const TShapeMesh &mesh, bool trueScale) {
  std::vector<TDbl3D> points;
  if (trueScale) {
    const auto corners = CubeCorners();
    points.assign(corners.begin(), corners.end());
    return points;
  }
  for (const TMeshFace &face : mesh.Faces) {
    for (const int v : face.Corners()) {
      points.push_back(mesh.Points[v]);
    }
  }
  return points;
}

// Scales and shifts the picture plane so that the points' projected extent
// sits in the middle of the frame and fills kFrameFill of its width and at
// most kBandFill of the height between a band of band samples at the top
// (the caption) and one as high at the bottom, which keeps it in the middle.
void FitToFrame(TCamera &camera, const std::vector<TDbl3D> &points, double band) {
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (const TDbl3D &point : points) {
    const TScreenPoint p = Project(camera, point);
    minX = std::min(minX, p.X);
    maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  }
  const double width = kFrameFill * 2 * camera.HalfSize;
  const double height = std::min(width, kBandFill * (2 * camera.HalfSize - 2 * band));
  if (points.empty() || !(std::max(maxX - minX, maxY - minY) > 0)) {
    return;
  }
  const double scale = std::min(maxX - minX > 0 ? width / (maxX - minX) : 1e300,
                                maxY - minY > 0 ? height / (maxY - minY) : 1e300);
  camera.Focal *= scale;
  camera.OffsetX = camera.HalfSize - ((minX + maxX) / 2 - camera.OffsetX) * scale;
  camera.OffsetY = camera.HalfSize - ((minY + maxY) / 2 - camera.OffsetY) * scale;
}

TCamera FrameShape(const std::vector<TDbl3D> &points, int pixels, double band) {
  TDbl3D centre = {0, 0, 0};
  double radius = 1.0;
  if (!points.empty()) {
    TBox box{points[0], points[0]};
    for (const TDbl3D &p : points) {
      for (int axis = 0; axis < 3; ++axis) {
        box.Min[axis] = std::min(box.Min[axis], p[axis]);
        box.Max[axis] = std::max(box.Max[axis], p[axis]);
      }
    }
    for (int axis = 0; axis < 3; ++axis) {
      centre[axis] = (box.Min[axis] + box.Max[axis]) / 2;
    }
    radius = std::max(0.05, std::sqrt(Dot(Sub(box.Max, centre), Sub(box.Max, centre))));
  }
  const TDbl3D towardsEye = {std::cos(kElevation) * std::cos(kAzimuth),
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
  FitToFrame(camera, points, band);
  return camera;
}

double EdgeFunction(const TScreenPoint &a, const TScreenPoint &b, double x, double y) {
  return (b.X - a.X) * (y - a.Y) - (b.Y - a.Y) * (x - a.X);
}

using TColour = std::array<double, 3>;

// A strip of rows of samples, each row the picture's whole width, with its
// colour and depth: the picture is drawn one strip after another, so that it
// never holds the samples of more than one strip.
struct TStrip {
  int Size;    // samples across the whole picture, and down it
  int Top = 0; // the strip's first row of samples
  int Rows = 0;
  std::vector<TColour> Colour;  // row by row from Top
  std::vector<double> InvDepth; // larger is nearer

  // Where sample (x, y) of the picture lies in the buffers; y lies in the strip.
  std::size_t At(int x, int y) const { return static_cast<std::size_t>(y - Top) * Size + x; }
};

// A triangle on the supersampled screen, with its colour, its signed area
// and the samples its bounding box covers.
struct TScreenTriangle {
  TScreenPoint A, B, C;
  TColour Colour;
  double Area;
  int X0, X1, Y0, Y1;
};

// The triangle a b c as FillTriangle draws it, or nothing when it has no area.
std::optional<TScreenTriangle> ScreenTriangle(int size, const TScreenPoint &a,
                                              const TScreenPoint &b, const TScreenPoint &c,
                                              const TColour &colour) {
  const double area = EdgeFunction(a, b, c.X, c.Y);
  if (std::fabs(area) < 1e-12) {
    return std::nullopt;
  }
  return TScreenTriangle{
      a,
      b,
      c,
      colour,
      area,
      std::max(0, static_cast<int>(std::floor(std::min({a.X, b.X, c.X})))),
      std::min(size - 1, static_cast<int>(std::ceil(std::max({a.X, b.X, c.X})))),
      std::max(0, static_cast<int>(std::floor(std::min({a.Y, b.Y, c.Y})))),
      std::min(size - 1, static_cast<int>(std::ceil(std::max({a.Y, b.Y, c.Y}))))};
}

// The samples of the strip whose centres lie in the triangle and nearer than
// what the strip holds there take its colour.
void FillTriangle(TStrip &strip, const TScreenTriangle &t) {
  const int y0 = std::max(t.Y0, strip.Top);
  const int y1 = std::min(t.Y1, strip.Top + strip.Rows - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = t.X0; x <= t.X1; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double wa = EdgeFunction(t.B, t.C, px, py) / t.Area;
      const double wb = EdgeFunction(t.C, t.A, px, py) / t.Area;
      const double wc = EdgeFunction(t.A, t.B, px, py) / t.Area;
      if (wa < 0 || wb < 0 || wc < 0) {
        continue;
      }
      const double invDepth = wa * t.A.InvDepth + wb * t.B.InvDepth + wc * t.C.InvDepth;
      const std::size_t at = strip.At(x, y);
      if (invDepth > strip.InvDepth[at]) {
        strip.InvDepth[at] = invDepth;
        strip.Colour[at] = t.Colour;
      }
    }
  }
}

// A line of width samples across from a to b, drawn as a square of samples
// around each of its steps. With depthTest it is hidden where a face lies
// nearer (with a little slack, so that a line on a face shows); without, it
// is drawn over everything.
struct TScreenLine {
  TScreenPoint A, B;
  int Steps; // steps from A to B, two a sample of length
  int Half;  // samples on each side of a step's centre
  TColour Colour;
  bool DepthTest;
};

TScreenLine ScreenLine(const TScreenPoint &a, const TScreenPoint &b, double width,
                       const TColour &colour, bool depthTest) {
  const double length = std::hypot(b.X - a.X, b.Y - a.Y);
  return {a,
          b,
          std::max(1, static_cast<int>(std::ceil(length * 2))),
          std::max(0, static_cast<int>(std::lround(width / 2))),
          colour,
          depthTest};
}

// The share of the way from A to B at step i.
double StepShare(const TScreenLine &line, int i) {
  return static_cast<double>(i) / line.Steps;
}

// The row of samples step i's centre lies in. It never turns back along the
// line (each operation is monotonic in i), so the steps that reach a strip are
// one run.
int StepRow(const TScreenLine &line, int i) {
  return static_cast<int>(std::floor(line.A.Y + (line.B.Y - line.A.Y) * StepShare(line, i)));
}

// The first step from first up to last at which holds is false, holds being
// true for a run of steps from first and false after it: by bisection.
template <typename F> int FirstStepNot(int first, int last, F holds) {
  while (first < last) {
    const int middle = first + (last - first) / 2;
    if (holds(middle)) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  return first;
}

// The part of the line that falls in the strip.
void DrawLine(TStrip &strip, const TScreenLine &line) {
  // The steps whose square reaches the strip's rows.
  const int low = strip.Top - line.Half;
  const int high = strip.Top + strip.Rows - 1 + line.Half;
  const bool upwards = line.B.Y < line.A.Y;
  const int first = FirstStepNot(0, line.Steps + 1, [&](int i) {
    return upwards ? StepRow(line, i) > high : StepRow(line, i) < low;
  });
  const int last = FirstStepNot(first, line.Steps + 1, [&](int i) {
    return upwards ? StepRow(line, i) >= low : StepRow(line, i) <= high;
  });
  for (int i = first; i < last; ++i) {
    const double t = StepShare(line, i);
    const double x = line.A.X + (line.B.X - line.A.X) * t;
    const double y = line.A.Y + (line.B.Y - line.A.Y) * t;
    const double invDepth = line.A.InvDepth + (line.B.InvDepth - line.A.InvDepth) * t;
    const int cx = static_cast<int>(std::floor(x));
    const int cy = static_cast<int>(std::floor(y));
    const int sy0 = std::max(cy - line.Half, strip.Top);
    const int sy1 = std::min(cy + line.Half, strip.Top + strip.Rows - 1);
    const int sx0 = std::max(cx - line.Half, 0);
    const int sx1 = std::min(cx + line.Half, strip.Size - 1);
    for (int sy = sy0; sy <= sy1; ++sy) {
      for (int sx = sx0; sx <= sx1; ++sx) {
        const std::size_t at = strip.At(sx, sy);
        if (!line.DepthTest || invDepth >= strip.InvDepth[at] * (1 - 1e-3)) {
          strip.Colour[at] = line.Colour;
        }
      }
    }
  }
}

// The twelve edges of the cube, drawn where no face hides them.
void AddCube(std::vector<TScreenLine> &lines, const TCamera &camera, double width) {
  const auto corners = CubeCorners();
  for (int i = 0; i < 8; ++i) {
    for (const int bit : {1, 2, 4}) {
      if ((i & bit) == 0) {
        lines.push_back(ScreenLine(Project(camera, corners[i]), Project(camera, corners[i | bit]),
                                   width, {0.56, 0.58, 0.64}, true));
      }
    }
  }
}

// Size of a font cell in pixels: 1 up to 799 pixels, 2 up to 1199, ...
int FontScale(int size) {
  return std::max(1, size / 400);
}

// Where the axis triad stands in the finished picture, and how long its
// arrows are, in pixels.
struct TTriad {
  double OriginX, OriginY, Length;
};

TTriad TriadPlace(int size) {
  const int scale = FontScale(size);
  const double length = std::max(10.0, size * 0.07);
  const double margin = 4.0 * scale + kGlyphAdvance * scale + 2;
  return {margin + length, size - margin - length, length};
}

// The end of an axis arrow in the finished picture: the camera's view of the
// axis direction, without perspective.
std::array<double, 2> TriadTip(const TTriad &triad, const TCamera &camera, int axis) {
  TDbl3D direction = {0, 0, 0};
  direction[axis] = 1;
  return {triad.OriginX + Dot(direction, camera.Right) * triad.Length,
          triad.OriginY - Dot(direction, camera.Up) * triad.Length};
}

// Box-filters every block of samples of the strip into one pixel of image:
// the anti-aliasing.
void Downsample(const TStrip &strip, TImage &image) {
  const int size = image.Width;
  for (int y = strip.Top / kSupersample; y < (strip.Top + strip.Rows) / kSupersample; ++y) {
    for (int x = 0; x < size; ++x) {
      std::array<double, 3> sum = {0, 0, 0};
      for (int sy = 0; sy < kSupersample; ++sy) {
        for (int sx = 0; sx < kSupersample; ++sx) {
          const std::size_t sampleRow = static_cast<std::size_t>(y) * kSupersample + sy;
          const std::size_t sampleCol = static_cast<std::size_t>(x) * kSupersample + sx;
          const auto &c = strip.Colour[(sampleRow - strip.Top) * strip.Size + sampleCol];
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
}

// The legend at the top right: a swatch of each unit's colour, exactly
// UnitColourRgb, and its name as the OBJ, PLY and glTF files give it.
class TLegend {
public:
  TLegend(const TShapeMesh &mesh, int scale, bool shown) : mesh_(mesh), scale_(scale) {
    if (!shown) {
      return;
    }
    for (const TMeshUnit &unit : mesh.Units) {
      labels_.push_back("unit " + std::to_string(unit.Number) +
                        (unit.Faces == 0 ? " (no faces)" : ""));
      widest_ = std::max(widest_, TextWidth(labels_.back(), scale));
    }
  }

  // Its width in pixels, with the gap that keeps other words off it.
  int Width() const { return labels_.empty() ? 0 : Swatch() + 2 * scale_ + widest_ + 4 * scale_; }
  std::size_t Lines() const { return labels_.size(); }

  void Draw(TImage &image) const {
    const int margin = 4 * scale_;
    const int left = image.Width - margin - widest_ - Swatch() - 2 * scale_;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      const int top = margin + static_cast<int>(i) * kLineAdvance * scale_;
      FillRect(image, {left, top, Swatch(), Swatch()},
               UnitColourRgb(static_cast<std::size_t>(mesh_.Units[i].Number)));
      DrawText(image, {left + Swatch() + 2 * scale_, top, scale_}, labels_[i], kTextColour);
    }
  }

private:
  int Swatch() const { return kCapHeight * scale_; }

  const TShapeMesh &mesh_;
  int scale_;
  std::vector<std::string> labels_;
  int widest_ = 0;
};

// Each text wrapped into lines no wider than width.
std::vector<std::string> Wrapped(const std::vector<std::string> &texts, int scale, int width) {
  std::vector<std::string> lines;
  for (const std::string &text : texts) {
    for (std::string &line : WrapText(text, scale, width)) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// Every face, lit by a key light from above and to the left of the eye and a
// weaker fill from the right, both fixed to the world so that panels at
// different angles take different shades; both sides of a quad take light.
std::vector<TScreenTriangle> ScreenFaces(const TShapeMesh &mesh, const TCamera &camera, int size) {
  std::vector<TScreenTriangle> triangles;
  const TDbl3D key = Normalise({0.25, -1.0, 0.9});
  const TDbl3D fill = Normalise({1.0, 0.35, 0.2});
  for (const TMeshFace &face : mesh.Faces) {
    const TColour base = FaceColour(face.Unit);
    for (const auto &tri : FaceTriangles(face)) {
      const TDbl3D &p0 = mesh.Points[tri[0]];
      const TDbl3D &p1 = mesh.Points[tri[1]];
      const TDbl3D &p2 = mesh.Points[tri[2]];
      TDbl3D normal = UnitNormal(p0, p1, p2);
      if (Dot(normal, Sub(camera.Eye, p0)) < 0) {
        normal = {-normal[0], -normal[1], -normal[2]}; // the side facing the eye
      }
      const double shade = kAmbient + kKeyLight * std::max(0.0, Dot(normal, key)) +
                           kFillLight * std::max(0.0, Dot(normal, fill));
      if (const auto triangle =
              ScreenTriangle(size, Project(camera, p0), Project(camera, p1), Project(camera, p2),
                             {base[0] * shade, base[1] * shade, base[2] * shade})) {
        triangles.push_back(*triangle);
      }
    }
  }
  return triangles;
}

// The triad's arrows, over everything, anti-aliased with the faces.
void AddTriadArrows(std::vector<TScreenLine> &lines, const TTriad &triad, const TCamera &camera,
                    int scale) {
  for (int axis = 0; axis < 3; ++axis) {
    const auto tip = TriadTip(triad, camera, axis);
    const TColour colour = {kAxisColours[axis][0] / 255.0, kAxisColours[axis][1] / 255.0,
                            kAxisColours[axis][2] / 255.0};
    lines.push_back(ScreenLine({triad.OriginX * kSupersample, triad.OriginY * kSupersample, 1},
                               {tip[0] * kSupersample, tip[1] * kSupersample, 1},
                               kSupersample * 0.7 * scale, colour, false));
  }
}

// The axes' names just beyond the arrows' tips, on the finished picture.
void DrawTriadNames(TImage &image, const TTriad &triad, const TCamera &camera, int scale) {
  static constexpr const char *kAxisNames[3] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    const auto tip = TriadTip(triad, camera, axis);
    const double dx = tip[0] - triad.OriginX;
    const double dy = tip[1] - triad.OriginY;
    const double length = std::max(1e-9, std::hypot(dx, dy));
    const double reach = kCapHeight * scale * 0.9;
    const double x = tip[0] + dx / length * reach - kGlyphWidth * scale / 2.0;
    const double y = tip[1] + dy / length * reach - kCapHeight * scale / 2.0;
    DrawText(image, {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), scale},
             kAxisNames[axis], kAxisColours[axis]);
  }
}

// Pictures smaller than these have no caption, notes at the top and legend,
// or no footer: their words would cover the shape.
constexpr int kCaptionMinSize = 160;
constexpr int kFooterMinSize = 240;

// The words of a picture, laid out: the caption (and the notes, when there
// are faces to draw) at the top left, the legend at the top right, the
// footer at the bottom right, and the notes in the middle when there is
// nothing else to see. The lines at the top make a band the shape keeps out
// of, and as high a one at the bottom keeps it in the middle.
class TWords {
public:
  TWords(const TShapeMesh &mesh, const TRenderOptions &options, int size)
      : size_(size), scale_(FontScale(size)), margin_(4 * scale_),
        legend_(mesh, scale_, size >= kCaptionMinSize), middle_(mesh.Faces.empty()) {
    const int topWidth = size - 2 * margin_ - legend_.Width();
    if (size >= kCaptionMinSize) {
      top_ = Wrapped(options.Caption, scale_, topWidth);
    }
    if (middle_) {
      notes_ = Wrapped(options.Notes, scale_, size - 2 * margin_);
    } else if (size >= kCaptionMinSize) {
      for (std::string &line : Wrapped(options.Notes, scale_, topWidth)) {
        top_.push_back(std::move(line));
      }
    }
    const auto triadWidth = static_cast<int>(2 * TriadPlace(size).OriginX);
    if (size >= kFooterMinSize) {
      bottom_ = Wrapped(options.Footer, scale_, size - 2 * margin_ - triadWidth);
    }
    const std::size_t lines = std::max({top_.size(), legend_.Lines(), bottom_.size()});
    // In a picture too small for its words, the shape keeps the middle half.
    band_ = lines == 0
                ? 0
                : std::min(size / 4, margin_ + static_cast<int>(lines) * kLineAdvance * scale_);
  }

  // Height of the band at the top, in pixels.
  int Band() const { return band_; }

  void Draw(TImage &image) const {
    legend_.Draw(image);
    const int line = kLineAdvance * scale_;
    for (std::size_t i = 0; i < top_.size(); ++i) {
      DrawText(image, {margin_, margin_ + static_cast<int>(i) * line, scale_}, top_[i],
               kTextColour);
    }
    // The footer's last line stands on the bottom margin.
    const int footerTop =
        size_ - margin_ - kCapHeight * scale_ - static_cast<int>(bottom_.size() - 1) * line;
    for (std::size_t i = 0; i < bottom_.size(); ++i) {
      DrawText(image,
               {size_ - margin_ - TextWidth(bottom_[i], scale_),
                footerTop + static_cast<int>(i) * line, scale_},
               bottom_[i], kTextColour);
    }
    const int notesTop = (size_ - static_cast<int>(notes_.size()) * line) / 2;
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      DrawText(image,
               {(size_ - TextWidth(notes_[i], scale_)) / 2, notesTop + static_cast<int>(i) * line,
                scale_},
               notes_[i], kTextColour);
    }
  }

private:
  int size_, scale_, margin_;
  TLegend legend_;
  bool middle_;
  std::vector<std::string> top_, bottom_, notes_;
  int band_ = 0;
};

} // namespace

TImage RenderShape(const TShapeMesh &mesh, const TRenderOptions &options) {
  const int size = options.Size;
  const int scale = FontScale(size);
  const TWords words(mesh, options, size);
  const TCamera camera = FrameShape(FramedPoints(mesh, options.TrueScale), size * kSupersample,
                                    words.Band() * kSupersample);

  // What is drawn into the samples, in the order drawn: the faces, the
  // cube's edges, the triad's arrows.
  const int samples = size * kSupersample;
  const std::vector<TScreenTriangle> triangles = ScreenFaces(mesh, camera, samples);
  std::vector<TScreenLine> lines;
  if (options.TrueScale) {
    AddCube(lines, camera, kSupersample * 0.5 * scale);
  }
  const TTriad triad = TriadPlace(size);
  AddTriadArrows(lines, triad, camera, scale);

  // Strip by strip of whole pixel rows: the background, then everything that
  // reaches the strip, in the same order for every strip, so that each
  // sample sees what a single pass over the whole picture would give it;
  // then the strip's pixels.
  TImage image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 3)};
  const std::size_t pixelRowBytes =
      static_cast<std::size_t>(samples) * kSupersample * (sizeof(TColour) + sizeof(double));
  const int stripRows =
      kSupersample *
      static_cast<int>(std::clamp<std::size_t>(kRenderStripBytes / pixelRowBytes, 1, size));
  TStrip strip{samples, 0, 0, {}, {}};
  strip.Colour.resize(static_cast<std::size_t>(stripRows) * samples);
  strip.InvDepth.resize(strip.Colour.size());
  const TColour background = {kBackground[0] / 255.0, kBackground[1] / 255.0,
                              kBackground[2] / 255.0};
  for (strip.Top = 0; strip.Top < samples; strip.Top += stripRows) {
    strip.Rows = std::min(stripRows, samples - strip.Top);
    const std::size_t used = static_cast<std::size_t>(strip.Rows) * samples;
    std::fill_n(strip.Colour.begin(), used, background);
    std::fill_n(strip.InvDepth.begin(), used, 0.0);
    for (const TScreenTriangle &triangle : triangles) {
      FillTriangle(strip, triangle);
    }
    for (const TScreenLine &line : lines) {
      DrawLine(strip, line);
    }
    Downsample(strip, image);
    if (options.Progress) {
      options.Progress(static_cast<double>(strip.Top + strip.Rows) / samples);
    }
  }

  DrawTriadNames(image, triad, camera, scale);
  words.Draw(image);
  return image;
}

} // namespace lumivex::host
