#include "studio_binding.h"

#include <emscripten/emscripten.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumivex/plugin.h"
#include "lumivex/shape.h"
#include "uOutputFormats.h"
#include "uPrint3mf.h"
#include "uPrintSolids.h"
#include "uSettingsExplain.h"
#include "uToolInterface.h"
#include "uUnicodeText.h"
#include "uUnitColours.h"

namespace {

using nlohmann::json;
using namespace lumivex;
using namespace lumivex::shape;

std::string Dump(const json &value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Utf8(std::u16string_view text) {
  return Utf16ToUtf8Shown(text);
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

// Where each member of the interface's records lies, for the page's code to
// read them out of the module's memory: record name -> member -> offset, and
// each record's size.
#define LUMIVEX_MEMBER(record, member)                                                             \
  { #member, offsetof(record, member) }
json LayoutJson() {
  return {
      {"result",
       {LUMIVEX_MEMBER(lumivex_result, code),
        LUMIVEX_MEMBER(lumivex_result, message),
        {"size", sizeof(lumivex_result)}}},
      {"bytes",
       {LUMIVEX_MEMBER(lumivex_bytes, data),
        LUMIVEX_MEMBER(lumivex_bytes, size),
        {"size", sizeof(lumivex_bytes)}}},
      {"setting",
       {LUMIVEX_MEMBER(lumivex_setting, key),
        LUMIVEX_MEMBER(lumivex_setting, default_value),
        LUMIVEX_MEMBER(lumivex_setting, min),
        LUMIVEX_MEMBER(lumivex_setting, max),
        LUMIVEX_MEMBER(lumivex_setting, useful_max),
        LUMIVEX_MEMBER(lumivex_setting, meaning),
        LUMIVEX_MEMBER(lumivex_setting, kind),
        LUMIVEX_MEMBER(lumivex_setting, title),
        {"size", sizeof(lumivex_setting)}}},
      {"preset",
       {LUMIVEX_MEMBER(lumivex_preset, units),
        LUMIVEX_MEMBER(lumivex_preset, radius),
        LUMIVEX_MEMBER(lumivex_preset, where),
        {"size", sizeof(lumivex_preset)}}},
      {"format",
       {LUMIVEX_MEMBER(lumivex_format, name),
        LUMIVEX_MEMBER(lumivex_format, option),
        LUMIVEX_MEMBER(lumivex_format, label),
        LUMIVEX_MEMBER(lumivex_format, media_type),
        LUMIVEX_MEMBER(lumivex_format, extension),
        LUMIVEX_MEMBER(lumivex_format, companion),
        LUMIVEX_MEMBER(lumivex_format, mesh),
        LUMIVEX_MEMBER(lumivex_format, help),
        {"size", sizeof(lumivex_format)}}},
      {"printOptions",
       {LUMIVEX_MEMBER(lumivex_print_options, thickness),
        LUMIVEX_MEMBER(lumivex_print_options, print_size),
        LUMIVEX_MEMBER(lumivex_print_options, filaments),
        LUMIVEX_MEMBER(lumivex_print_options, base),
        {"size", sizeof(lumivex_print_options)}}},
      {"shape",
       {LUMIVEX_MEMBER(lumivex_shape, point_count),
        LUMIVEX_MEMBER(lumivex_shape, points),
        LUMIVEX_MEMBER(lumivex_shape, face_count),
        LUMIVEX_MEMBER(lumivex_shape, corners),
        LUMIVEX_MEMBER(lumivex_shape, face_units),
        LUMIVEX_MEMBER(lumivex_shape, unit_count),
        LUMIVEX_MEMBER(lumivex_shape, units),
        LUMIVEX_MEMBER(lumivex_shape, unit_faces),
        LUMIVEX_MEMBER(lumivex_shape, unit_colours),
        LUMIVEX_MEMBER(lumivex_shape, no_unit_colour),
        LUMIVEX_MEMBER(lumivex_shape, units_wanted),
        LUMIVEX_MEMBER(lumivex_shape, notes),
        LUMIVEX_MEMBER(lumivex_shape, warning),
        LUMIVEX_MEMBER(lumivex_shape, value_count),
        LUMIVEX_MEMBER(lumivex_shape, values),
        {"size", sizeof(lumivex_shape)}}},
  };
}
#undef LUMIVEX_MEMBER

std::string ExtrasJson() {
  const std::uint16_t *name = PluginNameKV7();
  std::u16string nameText;
  for (std::size_t i = 0; name[i] != 0; ++i) {
    nameText += static_cast<char16_t>(name[i]);
  }
  json accepted = json::object();
  for (const TSetting &setting : kSettings) {
    accepted[Utf8(setting.Key)] = AcceptedRange(setting);
  }
  // The record's JSON is worth a download even when no face is drawn; the
  // files of the mesh are refused then, as lumivex-host refuses them.
  json needsFaces = json::object();
  for (const TOutputFormat &format : OutputFormats()) {
    needsFaces[std::string(format.Name)] = format.Name != "json";
  }
  return Dump(
      {{"name", Utf8(nameText)},
       {"version", LUMIVEX_VERSION},
       {"section", Utf8(kSettingsSection)},
       {"accepted", std::move(accepted)},
       {"needsFaces", std::move(needsFaces)},
       {"columns", kColumnCount},
       {"background", {kBackground[0] / 255.0, kBackground[1] / 255.0, kBackground[2] / 255.0}},
       {"printOptions", PrintOptionsJson()},
       {"footingMargin", kBaseMargin},
       {"layout", LayoutJson()}});
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char *studio_extras() {
  static const std::string extras = ExtrasJson();
  return extras.c_str();
}

EMSCRIPTEN_KEEPALIVE lumivex_plugin_exec studio_plugin_exec() {
  return &PluginExecKV7;
}

EMSCRIPTEN_KEEPALIVE const char *studio_explain(const char *settings, int size) {
  static std::string explained;
  const std::size_t bytes = size < 0 ? 0 : static_cast<std::size_t>(size);
  const bool bounded = bytes > kSettingsReadMax;
  const std::string_view read(settings, bounded ? kSettingsReadMax : bytes);
  const TSettingsReport report =
      ExplainSettingsBytes(bounded ? TSettingsRead::Bounded : TSettingsRead::Whole, read);
  json explanations = json::array();
  for (const TKeyExplanation &key : report.Keys) {
    explanations.push_back({{"key", key.Key},
                            {"text", key.RawText},
                            {"value", key.Value},
                            {"why", key.Why},
                            {"note", key.Note}});
  }
  explained = Dump({{"explanations", std::move(explanations)},
                    {"explainText", FormatExplanations(report.Keys)}});
  return explained.c_str();
}

EMSCRIPTEN_KEEPALIVE const char *studio_print_check(const char *name, const char *value) {
  static std::string why;
  why = "no print option " + std::string(name);
  for (const TPrintOption &option : PrintOptions()) {
    if (std::string_view(option.Name) == name) {
      why = CheckPrintOption(option, value);
    }
  }
  return why.c_str();
}

} // extern "C"
