#include "studio_binding.h"

#include <emscripten/emscripten.h>
#include <sys/stat.h>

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
#include "uPrintOptions.h"
#include "uPrintSolids.h"
#include "uSettingsExplain.h"
#include "uToolInterface.h"
#include "uUnicodeText.h"
#include "uUnitColours.h"

namespace {

using nlohmann::json;
using namespace lumivex;
using namespace lumivex::shape;

// The module's in-memory file system makes / and /tmp writable by all, and
// /tmp without the sticky bit a system's /tmp has; the run's private copy
// of the settings refuses such folders, as lumivex-host does. As the module
// starts they get a system's modes: / only its owner's to write, /tmp's
// names only their owners' to remove.
[[gnu::constructor]] void SystemFolderModes() {
  ::chmod("/", 0755);
  ::chmod("/tmp", 01777);
}

std::string Dump(const json &value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Utf8(std::u16string_view text) {
  return Utf16ToUtf8Shown(text);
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
      {"printOption",
       {LUMIVEX_MEMBER(lumivex_print_option, name),
        LUMIVEX_MEMBER(lumivex_print_option, option),
        LUMIVEX_MEMBER(lumivex_print_option, kind),
        LUMIVEX_MEMBER(lumivex_print_option, min),
        LUMIVEX_MEMBER(lumivex_print_option, max),
        LUMIVEX_MEMBER(lumivex_print_option, default_value),
        LUMIVEX_MEMBER(lumivex_print_option, default_words),
        LUMIVEX_MEMBER(lumivex_print_option, unit),
        LUMIVEX_MEMBER(lumivex_print_option, meaning),
        LUMIVEX_MEMBER(lumivex_print_option, help),
        {"size", sizeof(lumivex_print_option)}}},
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
  // The files each print option shapes: the page offers those of the files
  // it downloads (not the picture's, which it draws itself).
  json shapes = json::object();
  for (const TPrintOption &option : PrintOptions()) {
    json formats = json::array();
    for (const std::string_view format : option.Shapes) {
      if (!format.empty()) {
        formats.push_back(format);
      }
    }
    shapes[std::string(option.Name)] = std::move(formats);
  }
  return Dump(
      {{"name", Utf8(nameText)},
       {"version", LUMIVEX_VERSION},
       {"section", Utf8(kSettingsSection)},
       {"accepted", std::move(accepted)},
       {"needsFaces", std::move(needsFaces)},
       {"columns", kColumnCount},
       {"background", {kBackground[0] / 255.0, kBackground[1] / 255.0, kBackground[2] / 255.0}},
       {"printShapes", std::move(shapes)},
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
  const TPrintOption *option = FindPrintOption(name);
  if (option == nullptr) {
    why = "no print option " + std::string(name);
    return why.c_str();
  }
  const TResultOf<double> read = ParseOptionText(*option, value);
  why = read ? std::string() : std::string(option->Option) + ": " + read.Error();
  return why.c_str();
}

} // extern "C"
