#include "studio_binding.h"

#include <emscripten/emscripten.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivex/plugin.h"
#include "uMeshExport.h"
#include "uOutputFormats.h"
#include "uPrivateProfile.h"
#include "uSettingsExplain.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"
#include "uShapeRun.h"
#include "uToolInterface.h"
#include "uUnicodeText.h"
#include "uUnitColours.h"

namespace {

using nlohmann::json;
using namespace lumivex;
using namespace lumivex::shape;

// The settings file of every run, in the module's in-memory file system.
constexpr std::string_view kSettingsFolder = "/studio";
constexpr std::string_view kSettingsPath = "/studio/settings.ini";

// Everything a run leaves for the page to read.
struct TStudio {
  TShapeRun Run;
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
  return Utf16ToUtf8Shown(text);
}

bool WriteSettingsFile(std::string_view bytes) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(kSettingsFolder), error);
  std::ofstream out{std::filesystem::path(kSettingsPath), std::ios::binary | std::ios::trunc};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// A colour's red, green and blue from 0 to 1.
json Triple(const std::array<double, 3> &v) {
  return json::array({v[0], v[1], v[2]});
}

// A point.
json Triple(const TDbl3D &v) {
  return json::array({v[0], v[1], v[2]});
}

std::string ReportJson(const TShapeRun &run) {
  const TShapeMesh &mesh = run.Mesh;
  const TSettingsReport &settings = run.Settings;
  json explanations = json::array();
  for (const TKeyExplanation &key : settings.Keys) {
    explanations.push_back({{"key", key.Key},
                            {"text", key.RawText},
                            {"value", key.Value},
                            {"why", key.Why},
                            {"note", key.Note}});
  }
  // Each unit the group numbers show, in the colour lumivex-host gives it
  // by its number: the faces' shade and the legend's swatch.
  json units = json::array();
  for (const TMeshUnit &unit : mesh.Units) {
    const auto number = static_cast<std::size_t>(unit.Number);
    const TRgb swatch = UnitColourRgb(number);
    units.push_back({{"group", unit.Number},
                     {"faces", unit.Faces},
                     {"colour", Triple(UnitColour(number))},
                     {"swatch", {swatch[0], swatch[1], swatch[2]}}});
  }
  json bounds = nullptr;
  if (const std::optional<TBox> box = FaceBounds(mesh)) {
    bounds = {{"min", Triple(box->Min)}, {"max", Triple(box->Max)}};
  }
  return Dump({{"explanations", std::move(explanations)},
               {"explainText", FormatExplanations(settings.Keys)},
               {"header", {{"kind", mesh.Kind}, {"rows", mesh.Rows}, {"columns", mesh.Columns}}},
               {"units", std::move(units)},
               {"unitsWanted", UnitsWanted(settings.Config)},
               {"faces", mesh.Faces.size()},
               {"bounds", std::move(bounds)},
               {"notes", run.Notes},
               {"mistakes", run.Mistakes},
               {"warning", run.Warning ? json(*run.Warning) : json(nullptr)}});
}

// A setting's kind as the page names its control.
const char *KindName(TSettingKind kind) {
  switch (kind) {
  case TSettingKind::Preset:
    return "preset";
  case TSettingKind::Bounded:
    return "bounded";
  case TSettingKind::Switch:
    return "switch";
  }
  return "bounded";
}

// The files the page can download, from the output formats table: those the
// module writes (not the picture, which the page draws itself), each with the
// format written beside it; the record's JSON is worth a download even when
// no face is drawn, a mesh file of no face is not.
json FormatsJson() {
  json formats = json::array();
  for (const TOutputFormat &format : OutputFormats()) {
    if (!format.Mesh) {
      continue;
    }
    formats.push_back({{"name", format.Name},
                       {"label", format.Label},
                       {"mediaType", format.MediaType},
                       {"extension", format.Extension},
                       {"companion", format.Companion},
                       {"needsFaces", format.Name != "json"}});
  }
  return formats;
}

std::string AboutJson() {
  const std::uint16_t *name = PluginNameKV7();
  std::u16string nameText;
  for (std::size_t i = 0; name[i] != 0; ++i) {
    nameText += static_cast<char16_t>(name[i]);
  }
  json settings = json::array();
  for (const TSetting &setting : kSettings) {
    settings.push_back({{"key", Utf8(setting.Key)},
                        {"kind", KindName(setting.Kind)},
                        {"title", setting.Title},
                        {"meaning", setting.Meaning},
                        {"accepted", AcceptedRange(setting)},
                        {"default", setting.Default},
                        {"min", setting.Min},
                        {"max", setting.Max},
                        {"usefulMax", setting.UsefulMax}});
  }
  json presets = json::array();
  for (std::int32_t type = 0; type < kPresetCount; ++type) {
    // Every type below kPresetCount is a preset: value() never throws here.
    const TLayoutPreset preset = LayoutPreset(type).value();
    presets.push_back({{"type", type},
                       {"units", preset.CentreCount},
                       {"radius", preset.Radius},
                       {"where", preset.Where}});
  }
  return Dump(
      {{"name", Utf8(nameText)},
       {"version", LUMIVEX_VERSION},
       {"section", Utf8(kSettingsSection)},
       {"settings", std::move(settings)},
       {"presets", std::move(presets)},
       {"formats", FormatsJson()},
       {"columns", kColumnCount},
       {"background", {kBackground[0] / 255.0, kBackground[1] / 255.0, kBackground[2] / 255.0}},
       {"noUnitColour", Triple(kNoUnitColour)}});
}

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
  // The bytes as the plug-in reads them (bounded), from the file it is handed.
  std::string bytes;
  const TSettingsRead read = ReadSettingsBytes(std::filesystem::path(kSettingsPath), bytes);
  const TShapeSettings handed{read, bytes, std::filesystem::path(kSettingsPath), "settings.ini"};
  studio.Run = RunShape(&PluginExecKV7, handed,
                        fill < 0 ? std::nullopt : std::optional<std::uint8_t>(fill & 0xFF));
  const TShapeMesh &mesh = studio.Run.Mesh;
  studio.Points.clear();
  for (const TDbl3D &p : mesh.Points) {
    studio.Points.insert(studio.Points.end(), p.begin(), p.end());
  }
  studio.Triangles.clear();
  for (const TMeshFace &face : mesh.Faces) {
    for (const std::array<int, 3> &triangle : FaceTriangles(face)) {
      studio.Triangles.insert(studio.Triangles.end(), triangle.begin(), triangle.end());
      studio.Triangles.push_back(face.Unit);
    }
  }
  studio.Report = ReportJson(studio.Run);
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
  return Studio().Run.Record.data();
}

EMSCRIPTEN_KEEPALIVE int studio_record_size() {
  return LUMIVEX_GRID_MIN_SIZE;
}

EMSCRIPTEN_KEEPALIVE int studio_export(const char *format, const char *materialFile) {
  TStudio &studio = Studio();
  studio.ExportError.clear();
  std::optional<std::string> bytes = MeshFile(format, studio.Run.Mesh, materialFile);
  if (!bytes) {
    studio.Export.clear();
    studio.ExportError = "no export format " + std::string(format);
    return -1;
  }
  studio.Export = std::move(*bytes);
  return static_cast<int>(studio.Export.size());
}

EMSCRIPTEN_KEEPALIVE const char *studio_export_data() {
  return Studio().Export.data();
}

EMSCRIPTEN_KEEPALIVE const char *studio_export_error() {
  return Studio().ExportError.c_str();
}

} // extern "C"
