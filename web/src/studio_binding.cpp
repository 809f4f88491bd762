#include "studio_binding.h"

#include <emscripten/emscripten.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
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
#include "uPrint3mf.h"
#include "uPrintSolids.h"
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

// The print options as lumivex-host takes them: name (its option without
// "--"), kind ("real" millimetres or a "whole" number), the accepted range,
// the default (null: none, the option not given), unit and meaning.
struct TPrintOption {
  const char *Name;
  const char *Kind;
  double Min;
  double Max;
  std::optional<double> Default;
  const char *Unit;
  const char *Meaning;
};

const std::array<TPrintOption, 4> &PrintOptions() {
  static const std::array<TPrintOption, 4> options = {{
      {"thickness", "real", kMinThickness, kMaxThickness, TPrintSize{}.Thickness, "mm",
       "thickness of every printed panel"},
      {"print-size", "real", kMinPrintSize, kMaxPrintSize, TPrintSize{}.LargestSide, "mm",
       "length of the printed shape's largest side"},
      {"filaments", "whole", 1, static_cast<double>(kMaxFilaments), std::nullopt, "",
       "number of extruders (filaments) the units go to; one per unit by default; unit i (from "
       "0) prints with extruder i mod N + 1"},
      {"base", "real", kMinBase, kMaxBase, std::nullopt, "mm",
       "thickness of a footing plate under the shape, 2 mm wider than its footprint, in the "
       "first unit's colour: it joins the units and gives the fins a footing; none by default"},
  }};
  return options;
}

// A figure as lumivex-host's messages write it: "0.2", "100".
std::string Figure(double value) {
  std::string out = std::to_string(value);
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.') {
    out.pop_back();
  }
  return out;
}

// lumivex-host's words on an option's value: "" when it takes it.
std::string CheckPrintOption(const TPrintOption &option, const std::string &value) {
  std::string why;
  if (std::string_view(option.Kind) == "whole") {
    int number = 0;
    const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error == std::errc::invalid_argument ||
        at != value.data() + value.size()) {
      why = value + " is not a number";
    } else if (error == std::errc::result_out_of_range || number < option.Min ||
               number > option.Max) {
      why = value + " is not from " + Figure(option.Min) + " to " + Figure(option.Max);
    }
  } else {
    // Emscripten's library has no from_chars for doubles: strtod, held to
    // the same characters (no blanks, names or hexadecimal).
    const char *begin = value.c_str() + (value.rfind('+', 0) == 0 ? 1 : 0);
    char *at = nullptr;
    errno = 0;
    const double mm = std::strtod(begin, &at);
    const bool outOfRange = errno == ERANGE;
    if (value.empty() || at == begin || at != value.c_str() + value.size() ||
        (begin != value.c_str() && (*begin == '-' || *begin == '+')) ||
        value.find_first_not_of("0123456789.+-eE") != std::string::npos) {
      why = value + " is not a number of millimetres";
    } else if (outOfRange || !std::isfinite(mm) || mm < option.Min || mm > option.Max) {
      why = value + " mm is not from " + Figure(option.Min) + " to " + Figure(option.Max) + " mm";
    }
  }
  return why.empty() ? why : "--" + std::string(option.Name) + ": " + why;
}

json PrintOptionsJson() {
  json options = json::array();
  for (const TPrintOption &option : PrintOptions()) {
    options.push_back({{"name", option.Name},
                       {"option", "--" + std::string(option.Name)},
                       {"kind", option.Kind},
                       {"min", option.Min},
                       {"max", option.Max},
                       {"default", option.Default ? json(*option.Default) : json(nullptr)},
                       {"unit", option.Unit},
                       {"meaning", option.Meaning}});
  }
  return options;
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
       {"noUnitColour", Triple(kNoUnitColour)},
       {"printOptions", PrintOptionsJson()},
       {"footingMargin", kBaseMargin}});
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

EMSCRIPTEN_KEEPALIVE const char *studio_print_check(const char *name, const char *value) {
  TStudio &studio = Studio();
  studio.ExportError = "no print option " + std::string(name);
  for (const TPrintOption &option : PrintOptions()) {
    if (std::string_view(option.Name) == name) {
      studio.ExportError = CheckPrintOption(option, value);
    }
  }
  return studio.ExportError.c_str();
}

EMSCRIPTEN_KEEPALIVE int studio_export(const char *format, const char *materialFile,
                                       double thickness, double printSize, int filaments,
                                       double base) {
  TStudio &studio = Studio();
  studio.ExportError.clear();
  TPrintSize size;
  size.Thickness = thickness != 0 ? thickness : size.Thickness;
  size.LargestSide = printSize != 0 ? printSize : size.LargestSide;
  std::optional<std::string> bytes;
  if (std::string_view(format) == "3mf") {
    bytes = ThreeMfFile(studio.Run.Mesh, size,
                        TThreeMfOptions{static_cast<std::size_t>(std::max(filaments, 0)), base});
  } else if (std::string_view(format) == "stl" && thickness != 0) {
    bytes = SolidStlFile(studio.Run.Mesh, size);
  } else {
    bytes = MeshFile(format, studio.Run.Mesh, materialFile);
  }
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
