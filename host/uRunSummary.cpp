#include "uRunSummary.h"

#include <cstdio>

#include "uShapeNotes.h"
#include "uUnicodeText.h"
#include "uUtf8Text.h"

namespace lumivex::host {

using namespace lumivex::shape;

namespace {

std::string FormatPoint(const TDbl3D &p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", p[0], p[1], p[2]);
  return text;
}

} // namespace

std::string DisplayName(const std::uint16_t *name) {
  if (name == nullptr) {
    return "(none)";
  }
  std::string out;
  for (std::size_t i = 0; name[i] != 0 && i < 256; ++i) {
    out += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  }
  return out;
}

std::string UnitsPlaced(const TShapeMesh &mesh) {
  std::string text = std::to_string(mesh.Units.size());
  for (std::size_t i = 0; i < mesh.Units.size(); ++i) {
    text += (i == 0 ? " (" : ", ") + std::string("unit ") + std::to_string(mesh.Units[i].Number) +
            ": " + std::to_string(mesh.Units[i].Faces) + " faces";
  }
  return text + (mesh.Units.empty() ? "" : ")");
}

void Summarise(std::ostream &out, const std::filesystem::path &plugin, const std::string &name,
               const std::optional<std::string> &settings, const TShapeMesh &mesh,
               const std::vector<std::string> &notes) {
  out << "plug-in:          " << ShownText(PathToUtf8(plugin)) << '\n';
  out << "display name:     " << ShownText(name) << '\n';
  out << "settings:         " << (settings ? ShownText(*settings) : "none") << '\n';
  out << "units placed:     " << UnitsPlaced(mesh) << '\n';
  out << "faces with area:  " << FacesWritten(mesh) << '\n';
  if (const auto box = FaceBounds(mesh)) {
    out << "bounding box:     " << FormatPoint(box->Min) << " to " << FormatPoint(box->Max) << '\n';
  } else {
    out << "bounding box:     empty\n";
  }
  for (const std::string &note : notes) {
    out << "note:             " << note << '\n';
  }
}

std::vector<std::string> Caption(const std::optional<std::filesystem::path> &settings,
                                 const TSettingsReport &report, const TShapeMesh &mesh) {
  const std::string file =
      !settings ? "no settings file: defaults" : ShownText(PathToUtf8(settings->filename()));
  const int wanted = UnitsWanted(report.Config);
  const auto placed = static_cast<int>(mesh.Units.size());
  std::string units = placed == 0
                          ? "no unit placed"
                          : std::to_string(placed) + (placed == 1 ? " unit" : " units") + " placed";
  if (placed > 0 && placed < wanted) {
    units = std::to_string(placed) + " of " + std::to_string(wanted) + " units placed";
  }
  return {file, units};
}

std::vector<std::string> Footer(bool trueScale, const TSettingsReport &report) {
  const lumivex::TPanelConfig &c = report.Config;
  return {"preset " + std::to_string(c.Preset) + ", " + std::to_string(c.Dimension) +
          (c.Dimension == 1 ? " axis set" : " axis sets") + " of " + std::to_string(c.Count) +
          " quads, step " + std::to_string(c.ColumnStep) + ", " + (c.Twisted ? "twisted" : "flat") +
          (trueScale ? ", true scale" : "")};
}

void Wrote(std::ostream &out, const std::string &what, const std::string &file) {
  out << "wrote " << what << ':' << std::string(11 - what.size(), ' ') << ShownText(file) << '\n';
}

} // namespace lumivex::host
