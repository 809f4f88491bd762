#include "uShapeNotes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>

#include "uOutputFormats.h"
#include "uToolInterface.h"

namespace lumivex::shape {

namespace {

// "4 x D x C x S = N columns": what one unit needs to be placed; the product
// is left out when it does not fit 64 bits.
std::string ColumnsNeeded(const TPanelConfig &config) {
  const std::uint64_t factors[] = {4, static_cast<std::uint64_t>(config.Dimension),
                                   static_cast<std::uint64_t>(config.Count),
                                   static_cast<std::uint64_t>(config.ColumnStep)};
  std::string text = "4";
  std::uint64_t product = 4;
  bool fits = true;
  for (std::size_t i = 1; i < std::size(factors); ++i) {
    const std::uint64_t f = factors[i];
    text += " x ";
    text += std::to_string(f);
    fits = fits && (f == 0 || product <= std::numeric_limits<std::uint64_t>::max() / f);
    product = fits ? product * f : 0;
  }
  if (fits) {
    text += " = ";
    text += std::to_string(product);
  }
  return text + " columns";
}

// "unit 2" or "units 0, 1 and 3".
std::string UnitList(const std::vector<std::int32_t> &units) {
  std::string text = units.size() == 1 ? "unit " : "units ";
  for (std::size_t i = 0; i < units.size(); ++i) {
    text += i == 0 ? "" : i + 1 == units.size() ? " and " : ", ";
    text += std::to_string(units[i]);
  }
  return text;
}

// Heights this close are one: the record's points differ in their last bits
// where they are meant to be one (as uShapeMesh takes them).
constexpr double kSameHeight = 1e-9;

// "z = 0 (50% of the height)", "z = -0.5 (25%) and 0.5 (75%)": each height
// with six significant digits and where it lies between low and high.
std::string HeightList(const std::vector<double> &heights, double low, double high) {
  std::ostringstream text;
  text.precision(6);
  text << "z = ";
  for (std::size_t i = 0; i < heights.size(); ++i) {
    text << (i == 0                    ? ""
             : i + 1 == heights.size() ? " and "
                                       : ", ")
         << heights[i] << " (" << std::lround((heights[i] - low) / (high - low) * 100.0) << "%"
         << (i == 0 ? " of the height)" : ")");
  }
  return text.str();
}

} // namespace

std::vector<double> PointContactHeights(const TShapeMesh &mesh) {
  struct TSpan {
    double Low;
    double High;
  };
  std::vector<TSpan> spans;
  for (const TMeshFace &face : mesh.Faces) {
    TSpan span{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const int v : face.Corners()) {
      span.Low = std::min(span.Low, mesh.Points[v][2]);
      span.High = std::max(span.High, mesh.Points[v][2]);
    }
    spans.push_back(span); // NaN corners cross nothing
  }
  std::vector<double> heights;
  if (spans.empty()) {
    return heights;
  }
  double lowest = spans[0].Low;
  double highest = spans[0].High;
  std::vector<double> bottoms;
  for (const TSpan &span : spans) {
    lowest = std::min(lowest, span.Low);
    highest = std::max(highest, span.High);
    bottoms.push_back(span.Low);
  }
  std::sort(bottoms.begin(), bottoms.end());
  for (std::size_t i = 0; i < bottoms.size(); ++i) {
    const double z = bottoms[i];
    if (z <= lowest + kSameHeight || z >= highest - kSameHeight ||
        (i > 0 && z <= bottoms[i - 1] + kSameHeight)) {
      continue;
    }
    const auto at = [z](double h) { return std::abs(h - z) <= kSameHeight; };
    bool crossed = false;
    bool below = false;     // a face that reaches z from below
    bool edgeBelow = false; // an edge at z of a face that reaches it from below
    bool edgeAbove = false;
    for (std::size_t f = 0; f < mesh.Faces.size() && !crossed; ++f) {
      const std::span<const int> v = mesh.Faces[f].Corners();
      bool edge = false;
      for (std::size_t k = 0; k < v.size(); ++k) {
        edge = edge || (at(mesh.Points[v[k]][2]) && at(mesh.Points[v[(k + 1) % v.size()]][2]));
      }
      crossed = spans[f].Low < z - kSameHeight && spans[f].High > z + kSameHeight;
      below = below || at(spans[f].High);
      edgeBelow = edgeBelow || (edge && spans[f].High <= z + kSameHeight);
      edgeAbove = edgeAbove || (edge && spans[f].Low >= z - kSameHeight);
    }
    // What lies below meets what lies above where both reach z: at points
    // when either side reaches it only at corners (and not at all when
    // nothing below reaches it, a gap, which these words do not describe).
    const bool points = !crossed && below && !(edgeBelow && edgeAbove);
    if (points) {
      heights.push_back(z);
    }
  }
  return heights;
}

int UnitsWanted(const TPanelConfig &config) {
  const std::optional<TLayoutPreset> preset = LayoutPreset(config.Preset);
  return preset ? preset->CentreCount : 0;
}

std::vector<std::string> ShapeNotes(const TPanelConfig &config, const TShapeMesh &mesh) {
  std::vector<std::string> notes;
  const int wanted = UnitsWanted(config);
  const auto placed = static_cast<int>(mesh.Units.size());
  if (!LayoutPreset(config.Preset)) {
    notes.push_back("no unit placed: PanelType " + std::to_string(config.Preset) +
                    " is no layout preset (0 to " + std::to_string(kPresetCount - 1) + ")");
  } else if (placed < wanted) {
    const std::string head =
        placed == 0 ? "no unit placed: "
                    : std::to_string(placed) + " of " + std::to_string(wanted) + " units placed: ";
    if (config.Dimension == 0) {
      notes.push_back(head + "PanelDimension 0 gives a unit no axis sets, so no quads");
    } else if (config.Count == 0) {
      notes.push_back(head + "PanelCount 0 gives a unit no quads");
    } else if (placed == 0) {
      notes.push_back(head + "a unit needs 4 x PanelDimension x PanelCount x PanelHeight = " +
                      ColumnsNeeded(config) + ", and the grid has " + std::to_string(kLastColumn));
    } else {
      // The next unit starts one step below the lowest column taken.
      const std::int64_t left =
          std::max<std::int64_t>(0, std::int64_t{mesh.LowestTakenColumn} - config.ColumnStep);
      notes.push_back(head + "each needs " + ColumnsNeeded(config) + " of the " +
                      std::to_string(kLastColumn) + ", and " + std::to_string(left) +
                      " were left after unit " + std::to_string(mesh.Units.back().Number));
    }
  }

  std::vector<std::int32_t> faceless;
  for (const TMeshUnit &unit : mesh.Units) {
    if (unit.Faces == 0) {
      faceless.push_back(unit.Number);
    }
  }
  if (!faceless.empty()) {
    std::string note =
        UnitList(faceless) + (faceless.size() == 1 ? " has" : " have") + " no faces with area";
    if (config.ColumnStep > 0 && kLastColumn % config.ColumnStep != 0) {
      note += ": PanelHeight " + std::to_string(config.ColumnStep) + " does not divide " +
              std::to_string(kLastColumn) +
              ", so the grid is filled in between other columns than "
              "the units'";
    }
    notes.push_back(note);
  }

  if (const std::vector<double> heights = PointContactHeights(mesh); !heights.empty()) {
    // Heights strictly between the lowest and the highest corner: a box of height.
    const std::optional<TBox> box = FaceBounds(mesh);
    notes.push_back("at " + HeightList(heights, box->Min[2], box->Max[2]) +
                    " the faces above meet those below only at single points: printed, the "
                    "shape stands on points there (slicers find an empty layer, and the part "
                    "above may come off)");
  }
  return notes;
}

std::optional<std::string> NothingToExport(std::string_view format, const TPanelConfig &config,
                                           const TShapeMesh &mesh) {
  const TOutputFormat *known = FindOutputFormat(format);
  if (!mesh.Faces.empty() || (known != nullptr && !known->NeedsFaces)) {
    return std::nullopt;
  }
  std::string why = "nothing to export: ";
  const std::vector<std::string> notes = ShapeNotes(config, mesh);
  if (notes.empty()) { // a record the plug-in never makes: units, all placed, without faces
    return why + (mesh.Units.empty() ? "no unit placed" : "no unit has a face with area");
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    why += (i == 0 ? "" : "; ") + notes[i];
  }
  return why;
}

std::string FacesWritten(const TShapeMesh &mesh) {
  return std::to_string(mesh.Faces.size()) +
         (mesh.Faces.empty() ? "" : " (each panel one face, seen from both sides)");
}

} // namespace lumivex::shape
