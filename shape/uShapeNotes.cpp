#include "uShapeNotes.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>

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

} // namespace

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
