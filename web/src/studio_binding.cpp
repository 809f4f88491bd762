#include "studio_binding.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivex/plugin.h"
#include "uBuildShape.h"
#include "uMeshExport.h"
#include "uPanelConfig.h"
#include "uPanelUnit.h"
#include "uPrivateProfile.h"
#include "uSettingsExplain.h"
#include "uShapeMesh.h"
#include "uShapeRender.h"

namespace {

using nlohmann::json;
using namespace lumivex;
using namespace lumivex::host;

// The settings file of every run, in the module's in-memory file system.
constexpr std::string_view kSettingsFolder = "/studio";
constexpr std::string_view kSettingsPath = "/studio/settings.ini";

// Everything a run leaves for the page to read.
struct TStudio {
  alignas(8) std::uint8_t Record[LUMIVEX_GRID_MIN_SIZE];
  TShapeMesh Mesh;
  std::vector<double> Points;
  std::vector<std::int32_t> Triangles;
  std::string Report;
  std::string About;
  std::string Export;
  std::string ExportError;
};

TStudio &Studio() {
  static TStudio studio{};
  return studio;
}

std::string Dump(const json &value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Utf8(std::u16string_view text) {
  return Utf16ToUtf8(text).value_or(std::string());
}

// The colour of a unit: the one lumivex-host's picture gives it - the
// palette entry of the unit's position among the units placed. Every colour
// the page shows comes from here.
std::array<double, 3> StudioUnitColour(const TShapeMesh &mesh, std::int32_t unit) {
  const auto position = std::lower_bound(mesh.Units.begin(), mesh.Units.end(), unit);
  return UnitColour(static_cast<std::size_t>(position - mesh.Units.begin()));
}

// Index of unit among mesh.Units.
std::int32_t UnitIndex(const TShapeMesh &mesh, std::int32_t unit) {
  return static_cast<std::int32_t>(std::lower_bound(mesh.Units.begin(), mesh.Units.end(), unit) -
                                   mesh.Units.begin());
}

bool WriteSettingsFile(std::string_view bytes) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(kSettingsFolder), error);
  std::ofstream out{std::filesystem::path(kSettingsPath), std::ios::binary | std::ios::trunc};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// 4 x dimension x count x step, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> ColumnsNeeded(const TPanelConfig &config) {
  const std::uint64_t perStep = std::uint64_t{4} * static_cast<std::uint64_t>(config.Dimension) *
                                static_cast<std::uint64_t>(config.Count);
  const auto step = static_cast<std::uint64_t>(config.ColumnStep);
  if (perStep != 0 && step > std::numeric_limits<std::uint64_t>::max() / perStep) {
    return std::nullopt;
  }
  return perStep * step;
}

// The units that took columns in a run on the settings file: the distinct
// group numbers of a record that held only canary bytes before. (On a zeroed
// record, as the page draws, group 0 and "no unit" look alike.)
std::size_t UnitsTakingColumns() {
  constexpr std::uint8_t kCanary = 0xA5;
  alignas(8) static std::uint8_t record[LUMIVEX_GRID_MIN_SIZE];
  std::memset(record, kCanary, sizeof record);
  std::vector<std::uint16_t> path(kSettingsPath.begin(), kSettingsPath.end());
  path.push_back(0);
  const std::uint16_t *cell = path.data();
  PluginExecKV7(&cell, record);
  std::int32_t untouched;
  std::memset(&untouched, kCanary, sizeof untouched);
  std::vector<std::int32_t> groups(LUMIVEX_GRID_COLUMNS);
  std::memcpy(groups.data(), record + LUMIVEX_GRID_GROUPS_OFFSET, groups.size() * sizeof groups[0]);
  std::erase(groups, untouched);
  std::sort(groups.begin(), groups.end());
  return static_cast<std::size_t>(std::unique(groups.begin(), groups.end()) - groups.begin());
}

std::string Units(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " unit" : " units");
}

// Why the preset's units do not all show; empty when they do. withFaces is
// the number of units that have a face with area.
std::string MissingUnits(const TPanelConfig &config, std::size_t withFaces) {
  const std::optional<TLayoutPreset> preset = LayoutPreset(config.Preset);
  if (!preset) {
    return "No unit is placed: PanelType " + std::to_string(config.Preset) +
           " is no layout preset (0 to 6 are).";
  }
  const auto units = static_cast<std::size_t>(preset->CentreCount);
  if (withFaces >= units) {
    return {};
  }
  if (config.Dimension == 0) {
    return "No unit is placed: PanelDimension 0 gives a unit no ring of quads.";
  }
  if (config.Count == 0) {
    return "No unit is placed: PanelCount 0 puts no quad in a ring.";
  }
  const std::size_t fit = UnitsTakingColumns();
  std::ostringstream why;
  if (fit < units) {
    why << (fit == 0 ? std::string("No unit fits")
                     : std::to_string(fit) + " of the preset's " + Units(units) + " fit")
        << ": a unit takes 4 \u00d7 PanelDimension \u00d7 PanelCount \u00d7 PanelHeight = 4 \u00d7 "
        << config.Dimension << " \u00d7 " << config.Count << " \u00d7 " << config.ColumnStep;
    if (const std::optional<std::uint64_t> needed = ColumnsNeeded(config)) {
      why << " = " << *needed;
    }
    why << " columns of the grid's " << kFirstColumn
        << (fit > 0 ? ", and the units before it took the rest." : ".");
  }
  if (withFaces < fit) {
    why << (fit < units ? " " : "")
        << (fit == 1 ? std::string("The unit that fits has")
                     : "The " + Units(fit) + " that fit have")
        << " no face with area";
    const std::int32_t step = config.ColumnStep;
    if (kFirstColumn % step != 0) {
      why << ": PanelHeight " << step << " does not divide " << kFirstColumn
          << ", and the grid is then interpolated between the columns 0, " << step << ", "
          << 2 * std::int64_t{step} << ", \u2026 that no unit wrote";
    }
    why << '.';
  }
  return why.str();
}

json Vector(const TVec3 &v) {
  return json::array({v[0], v[1], v[2]});
}

std::string ReportJson(const TShapeMesh &mesh) {
  const std::vector<TKeyExplanation> keys =
      ExplainSettings(std::filesystem::path(std::string(kSettingsPath)));
  TPanelConfig config;
  json explanations = json::array();
  for (int i = 0; i < kSettingCount; ++i) {
    const TKeyExplanation &key = keys[static_cast<std::size_t>(i)];
    Settings[i].Store(config, key.Value);
    explanations.push_back({{"key", key.Key},
                            {"text", key.RawText},
                            {"value", key.Value},
                            {"why", key.Why},
                            {"note", key.Note}});
  }
  json units = json::array();
  for (const std::int32_t unit : mesh.Units) {
    const std::array<double, 3> colour = StudioUnitColour(mesh, unit);
    units.push_back({{"group", unit}, {"colour", {colour[0], colour[1], colour[2]}}});
  }
  const std::optional<TLayoutPreset> preset = LayoutPreset(config.Preset);
  json bounds = nullptr;
  if (const std::optional<TBox> box = FaceBounds(mesh)) {
    bounds = {{"min", Vector(box->Min)}, {"max", Vector(box->Max)}};
  }
  return Dump({{"explanations", std::move(explanations)},
               {"explainText", FormatExplanations(keys)},
               {"header", {{"kind", mesh.Kind}, {"rows", mesh.Rows}, {"columns", mesh.Columns}}},
               {"units", std::move(units)},
               {"presetUnits", preset ? preset->CentreCount : 0},
               {"faces", mesh.Faces.size()},
               {"bounds", std::move(bounds)},
               {"missing", MissingUnits(config, mesh.Units.size())}});
}

std::string AboutJson() {
  const std::uint16_t *name = PluginNameKV7();
  std::u16string nameText;
  for (std::size_t i = 0; name[i] != 0; ++i) {
    nameText += static_cast<char16_t>(name[i]);
  }
  json settings = json::array();
  for (const TSetting &setting : Settings) {
    settings.push_back({{"key", Utf8(setting.Key)},
                        {"default", setting.Default},
                        {"min", setting.Min},
                        {"max", setting.Max}});
  }
  json presets = json::array();
  for (std::int32_t type = 0;; ++type) {
    const std::optional<TLayoutPreset> preset = LayoutPreset(type);
    if (!preset) {
      break;
    }
    presets.push_back({{"type", type}, {"units", preset->CentreCount}, {"radius", preset->Radius}});
  }
  return Dump(
      {{"name", Utf8(nameText)},
       {"version", LUMIVEX_VERSION},
       {"section", Utf8(kSettingsSection)},
       {"settings", std::move(settings)},
       {"presets", std::move(presets)},
       {"columns", kFirstColumn},
       {"maxUnitQuads", kMaxUnitQuads},
       {"background", {kBackground[0] / 255.0, kBackground[1] / 255.0, kBackground[2] / 255.0}}});
}

using TWriter = bool (*)(const TShapeMesh &, const std::filesystem::path &, std::string &);

struct TExportFormat {
  const char *Path;
  TWriter Write;
};

constexpr TExportFormat kExportFormats[] = {
    {"/studio/shape.obj", WriteObj},
    {"/studio/shape.ply", WritePly},
    {"/studio/shape.stl", WriteStl},
    {"/studio/shape.json", WriteJson},
};

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char *studio_about() {
  TStudio &studio = Studio();
  if (studio.About.empty()) {
    studio.About = AboutJson();
  }
  return studio.About.c_str();
}

EMSCRIPTEN_KEEPALIVE int studio_run(const char *settings, int size, int fill) {
  TStudio &studio = Studio();
  if (size < 0 || !WriteSettingsFile(std::string_view(settings, static_cast<std::size_t>(size)))) {
    return 0;
  }
  std::memset(studio.Record, fill & 0xFF, sizeof studio.Record);
  std::vector<std::uint16_t> path(kSettingsPath.begin(), kSettingsPath.end());
  path.push_back(0);
  const std::uint16_t *cell = path.data();
  PluginExecKV7(&cell, studio.Record);

  studio.Mesh = MeshFromRecord(studio.Record);
  const TShapeMesh &mesh = studio.Mesh;
  studio.Points.clear();
  for (const TVec3 &p : mesh.Points) {
    studio.Points.insert(studio.Points.end(), p.begin(), p.end());
  }
  studio.Triangles.clear();
  for (const TMeshFace &face : mesh.Faces) {
    for (const std::array<int, 3> &triangle : FaceTriangles(face)) {
      studio.Triangles.insert(studio.Triangles.end(), triangle.begin(), triangle.end());
      studio.Triangles.push_back(UnitIndex(mesh, face.Unit));
    }
  }
  studio.Report = ReportJson(mesh);
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char *studio_report() {
  return Studio().Report.c_str();
}

EMSCRIPTEN_KEEPALIVE const double *studio_points() {
  return Studio().Points.data();
}

EMSCRIPTEN_KEEPALIVE int studio_point_count() {
  return static_cast<int>(Studio().Points.size() / 3);
}

EMSCRIPTEN_KEEPALIVE const std::int32_t *studio_triangles() {
  return Studio().Triangles.data();
}

EMSCRIPTEN_KEEPALIVE int studio_triangle_count() {
  return static_cast<int>(Studio().Triangles.size() / 4);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t *studio_record() {
  return Studio().Record;
}

EMSCRIPTEN_KEEPALIVE int studio_record_size() {
  return LUMIVEX_GRID_MIN_SIZE;
}

EMSCRIPTEN_KEEPALIVE int studio_export(int format) {
  TStudio &studio = Studio();
  studio.Export.clear();
  studio.ExportError.clear();
  if (format < 0 || format >= static_cast<int>(std::size(kExportFormats))) {
    studio.ExportError = "no export format " + std::to_string(format);
    return -1;
  }
  const TExportFormat &chosen = kExportFormats[format];
  if (!chosen.Write(studio.Mesh, chosen.Path, studio.ExportError)) {
    return -1;
  }
  std::ifstream in(chosen.Path, std::ios::binary);
  studio.Export.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::error_code ignored;
  std::filesystem::remove(chosen.Path, ignored);
  return static_cast<int>(studio.Export.size());
}

EMSCRIPTEN_KEEPALIVE const char *studio_export_data() {
  return Studio().Export.data();
}

EMSCRIPTEN_KEEPALIVE const char *studio_export_error() {
  return Studio().ExportError.c_str();
}

} // extern "C"
