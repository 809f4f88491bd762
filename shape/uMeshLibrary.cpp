// uMeshLibrary: lumivex/shape.h's functions over lumivex-host's own run and
// record handling - the bounded settings reader, the one settings run
// (RunShape, ReadShapeRun: record, mesh, notes, mistakes, warning),
// PrepareRecord, UnitColour, UnitName, the settings table's words, the
// output formats and their writers (ShapeFile), the settings edit - so that
// a host in another language runs the plug-in, draws exactly the faces
// lumivex-host writes and writes its files, and nothing of it is written
// twice. Failures travel as TResult up to the C boundary, where they become
// a lumivex_result.
#include "lumivex/shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "lumivex/plugin.h"
#include "uMeshExport.h"
#include "uOutputFormats.h"
#include "uPrint3mf.h"
#include "uPrintOptions.h"
#include "uPrintSolids.h"
#include "uResult.h"
#include "uSettingsCopy.h"
#include "uSettingsEdit.h"
#include "uSettingsExplain.h"
#include "uShapeExport.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"
#include "uShapeRun.h"
#include "uToolInterface.h"
#include "uUnicodeText.h"
#include "uUnitColours.h"

namespace {

using namespace lumivex;
using namespace lumivex::shape;

static_assert(LUMIVEX_SETTING_PRESET == static_cast<int>(TSettingKind::Preset));
static_assert(LUMIVEX_SETTING_BOUNDED == static_cast<int>(TSettingKind::Bounded));
static_assert(LUMIVEX_SETTING_SWITCH == static_cast<int>(TSettingKind::Switch));

// The key names as plain text (every key is ASCII), their meanings and the
// output formats' texts, NUL-terminated, kept for as long as the library is
// loaded.
struct TTableTexts {
  std::array<std::string, kSettingCount> Keys;
  std::array<std::string, kSettingCount> Meanings;
  std::vector<std::array<std::string, 7>> Formats; // name, option, label, media type,
                                                   // extension, companion, help
};
const TTableTexts &TableTexts() {
  static const TTableTexts texts = [] {
    TTableTexts out;
    for (int i = 0; i < kSettingCount; ++i) {
      out.Keys[i].assign(kSettings[i].Key.begin(), kSettings[i].Key.end());
      out.Meanings[i] = SettingMeaning(kSettings[i]);
    }
    for (const TOutputFormat &f : OutputFormats()) {
      out.Formats.push_back({std::string(f.Name), std::string(f.Option), std::string(f.Label),
                             std::string(f.MediaType), std::string(f.Extension),
                             std::string(f.Companion), std::string(f.Help)});
    }
    return out;
  }();
  return texts;
}

// A shape and everything its pointers point into.
struct TOwnedShape {
  lumivex_shape Public{};
  TShapeMesh Mesh;
  TPanelConfig Config;      // the parameters the run used
  std::string SettingsName; // how the warning names the settings ("" for none)
  std::vector<double> Points;
  std::vector<std::int32_t> Corners;
  std::vector<std::int32_t> FaceUnits;
  std::vector<std::int32_t> Units;
  std::vector<std::int32_t> UnitFaces;
  std::vector<double> UnitColours;
  std::vector<std::int32_t> Values;
  std::string Notes;
  std::string Warning;
  std::string Settings;
};

// Bytes the library made.
struct TOwnedBytes {
  lumivex_bytes Public{};
  std::string Data;
};

// The message of the last failure on this thread: what a lumivex_result's
// message points at until the next call. A plain array: a thread-local
// object with a destructor would keep the library from being unloaded.
constexpr std::size_t kMessageMax = 4096;
thread_local std::array<char, kMessageMax> tMessage;

lumivex_result Done() {
  return {LUMIVEX_OK, ""};
}

// why, cut at a character's start to fit the message buffer ("..." then).
lumivex_result Failed(std::int32_t code, std::string_view why) {
  static constexpr std::string_view kCut = "\u2026";
  if (why.size() >= kMessageMax) {
    std::size_t keep = kMessageMax - 1 - kCut.size();
    while (keep > 0 && (static_cast<unsigned char>(why[keep]) & 0xC0U) == 0x80U) {
      --keep; // not inside a UTF-8 sequence
    }
    std::memcpy(tMessage.data(), why.data(), keep);
    std::memcpy(tMessage.data() + keep, kCut.data(), kCut.size());
    tMessage[keep + kCut.size()] = '\0';
  } else {
    std::memcpy(tMessage.data(), why.data(), why.size());
    tMessage[why.size()] = '\0';
  }
  return {code, tMessage.data()};
}

lumivex_result Failed(const TResult &failure) {
  static constexpr std::array<std::pair<TFailure, std::int32_t>, 7> kCodes = {{
      {TFailure::Failed, LUMIVEX_UNEXPECTED},
      {TFailure::InvalidArgument, LUMIVEX_INVALID_ARGUMENT},
      {TFailure::CannotRead, LUMIVEX_CANNOT_READ},
      {TFailure::OutOfRange, LUMIVEX_OUT_OF_RANGE},
      {TFailure::NothingToExport, LUMIVEX_NOTHING_TO_EXPORT},
      {TFailure::UnknownFormat, LUMIVEX_UNKNOWN_FORMAT},
      {TFailure::NoSuchKey, LUMIVEX_NO_SUCH_KEY},
  }};
  std::int32_t code = LUMIVEX_UNEXPECTED;
  for (const auto &[kind, number] : kCodes) {
    if (kind == failure.Kind()) {
      code = number;
    }
  }
  return Failed(code, failure.Error());
}

// The result of a call that threw: memory ran out, or something unforeseen.
lumivex_result Thrown() {
  try {
    throw;
  } catch (const std::bad_alloc &) {
    return {LUMIVEX_OUT_OF_MEMORY, "out of memory"};
  } catch (const std::exception &error) {
    return Failed(LUMIVEX_UNEXPECTED, error.what());
  } catch (...) {
    return {LUMIVEX_UNEXPECTED, "unexpected failure"};
  }
}

lumivex_result NullArgument(const char *what) {
  return {LUMIVEX_INVALID_ARGUMENT, what};
}

// Points the public shape at what out holds.
void Publish(TOwnedShape &out) {
  lumivex_shape &m = out.Public;
  m.point_count = static_cast<std::int32_t>(out.Points.size() / 3);
  m.points = out.Points.data();
  m.face_count = static_cast<std::int32_t>(out.FaceUnits.size());
  m.corners = out.Corners.data();
  m.face_units = out.FaceUnits.data();
  m.unit_count = static_cast<std::int32_t>(out.Units.size());
  m.units = out.Units.data();
  m.unit_faces = out.UnitFaces.data();
  m.unit_colours = out.UnitColours.data();
  std::memcpy(m.no_unit_colour, kNoUnitColour.data(), sizeof m.no_unit_colour);
  m.notes = out.Notes.c_str();
  m.warning = out.Warning.c_str();
  m.value_count = static_cast<std::int32_t>(out.Values.size());
  m.values = out.Values.data();
  m.settings = out.Settings.data();
  m.settings_size = out.Settings.size();
  m.internal = &out;
}

// The shape of a run as lumivex-host reads it: the faces with area over the
// points they use, renumbered in grid order, and what lumivex-host says
// about the settings and the shape. named: the warning names the settings
// (else only the mistakes are told).
std::unique_ptr<TOwnedShape> ShapeOf(TShapeRun &&run, const char *name, std::string_view settings) {
  auto out = std::make_unique<TOwnedShape>();
  out->Mesh = std::move(run.Mesh);
  out->Config = run.Settings.Config;
  out->SettingsName = name == nullptr ? "" : name;
  out->Settings.assign(settings);
  const TShapeMesh &mesh = out->Mesh;

  // Step 1: which grid points the faces use, and their new numbers.
  std::vector<std::int32_t> number(mesh.Points.size(), -1);
  for (const TMeshFace &face : mesh.Faces) {
    for (const int v : face.Corners()) {
      number[static_cast<std::size_t>(v)] = 0;
    }
  }
  std::int32_t used = 0;
  for (std::size_t i = 0; i < number.size(); ++i) {
    if (number[i] == 0) {
      number[i] = used++;
      out->Points.insert(out->Points.end(), mesh.Points[i].begin(), mesh.Points[i].end());
    }
  }

  // Step 2: the faces, corner by corner, in lumivex-host's order; a
  // triangle's fourth corner is -1.
  for (const TMeshFace &face : mesh.Faces) {
    for (const int v : face.Vertex) {
      out->Corners.push_back(v == kNoCorner ? -1 : number[static_cast<std::size_t>(v)]);
    }
    out->FaceUnits.push_back(face.Unit);
  }

  // Step 3: the units, their faces and colours.
  for (const TMeshUnit &unit : mesh.Units) {
    out->Units.push_back(unit.Number);
    out->UnitFaces.push_back(static_cast<std::int32_t>(unit.Faces));
    const std::array<double, 3> colour = UnitColour(static_cast<std::size_t>(unit.Number));
    out->UnitColours.insert(out->UnitColours.end(), colour.begin(), colour.end());
  }

  // Step 4: the run's words, and the values it used.
  for (const std::string &note : run.Notes) {
    out->Notes += note + '\n';
  }
  if (name != nullptr) {
    out->Warning = run.Warning.value_or("");
  }
  for (const std::string &mistake : run.Mistakes) {
    out->Warning += (out->Warning.empty() ? "" : "\n") + mistake;
  }
  for (const TKeyExplanation &key : run.Settings.Keys) {
    out->Values.push_back(key.Value);
  }
  out->Public.units_wanted = UnitsWanted(run.Settings.Config);
  Publish(*out);
  return out;
}

// Runs exec as lumivex-host does (RunShape) on the settings bytes as read
// says (nothing: no settings file; NoFile: a file that could not be read),
// named name in the warning, into *shape; CannotRead when the private copy
// could not be made.
lumivex_result Run(lumivex_plugin_exec exec, std::optional<TSettingsRead> read, std::string &bytes,
                   const char *name, lumivex_shape **shape) {
  std::optional<TShapeSettings> settings;
  std::optional<TSettingsCopy> copy;
  if (read) {
    settings = TShapeSettings{*read, {}, {}, name == nullptr ? "" : name};
  }
  if (read && *read != TSettingsRead::NoFile) {
    copy.emplace(*read, bytes);
    if (const TResult &copied = copy->Copied(); !copied) {
      std::string why = "cannot copy the settings";
      if (name != nullptr) {
        why += std::string(" ") + name;
      }
      return Failed(LUMIVEX_CANNOT_READ, why + ": " + copied.Error());
    }
    settings->Handed = copy->Where();
    settings->Bytes = bytes;
  }
  // A file that could not be read is no file to the plug-in either: it is
  // handed an empty name, as lumivex-host hands it a name where no file is.
  TShapeRun run = RunShape(exec, settings);
  copy.reset();
  *shape = &ShapeOf(std::move(run), name, bytes).release()->Public;
  return Done();
}

// Writes text to out as the C calls give texts: at most size bytes, cut to
// size - 1 and NUL-terminated (nothing when out is null or size 0); gives
// the text's whole length.
std::size_t CopyText(std::string_view text, char *out, std::size_t size) {
  if (out != nullptr && size > 0) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return text.size();
}

// The C print options as lumivex-host's (0: not given), checked.
TResultOf<TExportOptions> ExportOptions(const lumivex_print_options *options) {
  TExportOptions out;
  if (options == nullptr) {
    return out;
  }
  const auto given = [](double value) { return value != 0 ? std::optional(value) : std::nullopt; };
  out.Thickness = given(options->thickness);
  out.PrintSize = given(options->print_size);
  out.Filaments = given(options->filaments);
  out.Base = given(options->base);
  out.PictureSize = given(options->picture_size);
  out.TrueScale = options->true_scale != 0 ? std::optional(1.0) : std::nullopt;
  if (TResult checked = CheckExportOptions(out); !checked) {
    return checked;
  }
  return out;
}

// The texts of the print options' table, kept as long as the library is loaded.
const std::vector<std::array<std::string, 7>> &OptionTexts() {
  static const std::vector<std::array<std::string, 7>> texts = [] {
    std::vector<std::array<std::string, 7>> out;
    for (const TPrintOption &o : PrintOptions()) {
      out.push_back({std::string(o.Name), std::string(o.Option), std::string(o.DefaultWords),
                     std::string(o.Unit), std::string(o.Meaning), OptionHelp(o), ""});
    }
    return out;
  }();
  return texts;
}

// The file name an export is given: file_name, or "shape" and the format's
// extension.
std::string FileName(const TOutputFormat &format, const char *fileName) {
  return fileName != nullptr ? std::string(fileName) : "shape" + std::string(format.Extension);
}

// The name of the material file an OBJ file of that name names, as
// lumivex-host names it.
std::string MaterialFileName(const std::string &objName) {
  const TOutputFormat *companion = FindOutputFormat("mtl");
  std::filesystem::path path(std::u8string(objName.begin(), objName.end()));
  path.replace_extension(companion->Extension);
  const std::u8string name = path.filename().u8string();
  return {name.begin(), name.end()};
}

// Bytes as the interface gives them, into *file.
lumivex_result GiveBytes(std::string &&data, lumivex_bytes **file) {
  auto out = std::make_unique<TOwnedBytes>();
  out->Data = std::move(data);
  out->Public = {reinterpret_cast<const std::uint8_t *>(out->Data.data()), out->Data.size(),
                 out.get()};
  *file = &out.release()->Public;
  return Done();
}

} // namespace

extern "C" {

LUMIVEX_SHAPE_API int32_t lumivex_shape_interface_version(void) {
  return LUMIVEX_SHAPE_INTERFACE_VERSION;
}

LUMIVEX_SHAPE_API size_t lumivex_record_size(void) {
  return LUMIVEX_GRID_MIN_SIZE;
}

LUMIVEX_SHAPE_API void lumivex_record_prepare(void *record) {
  if (record != nullptr) {
    PrepareRecord(static_cast<std::uint8_t *>(record)); // in place: nothing to allocate
  }
}

LUMIVEX_SHAPE_API int32_t lumivex_setting_count(void) {
  return kSettingCount;
}

LUMIVEX_SHAPE_API lumivex_result lumivex_setting_at(int32_t index, lumivex_setting *setting) {
  if (setting == nullptr) {
    return NullArgument("no setting to fill");
  }
  if (index < 0 || index >= kSettingCount) {
    return Failed(LUMIVEX_OUT_OF_RANGE, "no settings key number " + std::to_string(index) +
                                            " (there are " + std::to_string(kSettingCount) + ")");
  }
  const TSetting &s = kSettings[index];
  try {
    const TTableTexts &texts = TableTexts();
    const auto at = static_cast<std::size_t>(index);
    *setting = {texts.Keys[at].c_str(),
                s.Default,
                s.Min,
                s.Max,
                s.UsefulMax,
                texts.Meanings[at].c_str(),
                static_cast<std::int32_t>(s.Kind),
                s.Title};
  } catch (...) {
    return Thrown();
  }
  return Done();
}

// A key, then its value: the order of lumivex_setting_at and of the settings file.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
LUMIVEX_SHAPE_API size_t lumivex_setting_describe(int32_t index, int32_t value, char *text,
                                                  size_t size) {
  const char *words = nullptr;
  if (index >= 0 && index < kSettingCount) {
    const TSetting &s = kSettings[index];
    if (s.Describe != nullptr && value >= s.Min && value <= s.Max) {
      words = s.Describe(value);
    }
  }
  return CopyText(words == nullptr ? "" : words, text, size);
}

LUMIVEX_SHAPE_API int32_t lumivex_preset_count(void) {
  return kPresetCount;
}

LUMIVEX_SHAPE_API lumivex_result lumivex_preset_at(int32_t type, lumivex_preset *preset) {
  if (preset == nullptr) {
    return NullArgument("no preset to fill");
  }
  const std::optional<TLayoutPreset> layout = LayoutPreset(type);
  if (!layout) {
    return Failed(LUMIVEX_OUT_OF_RANGE, "PanelType " + std::to_string(type) +
                                            " is no preset (the presets are 0 to " +
                                            std::to_string(kPresetCount - 1) + ")");
  }
  *preset = {};
  preset->units = layout->CentreCount;
  preset->radius = layout->Radius;
  for (int i = 0; i < layout->CentreCount; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      preset->centres[i][axis] = layout->Centres[i][axis];
    }
  }
  preset->where = layout->Where;
  return Done();
}

LUMIVEX_SHAPE_API void lumivex_bytes_free(lumivex_bytes *bytes) {
  if (bytes != nullptr) {
    delete static_cast<TOwnedBytes *>(bytes->internal);
  }
}

LUMIVEX_SHAPE_API lumivex_result lumivex_settings_set(const char *settings, size_t size,
                                                      const char *key, const char *value,
                                                      lumivex_bytes **edited) {
  if ((settings == nullptr && size != 0) || key == nullptr || value == nullptr ||
      edited == nullptr) {
    return NullArgument("a settings text, a key, a value and a place for the text are needed");
  }
  try {
    TResultOf<std::string> text =
        SetSettingsValue(std::string_view(settings == nullptr ? "" : settings, size), key, value);
    if (!text) {
      return Failed(text.Failure());
    }
    return GiveBytes(std::move(text.Value()), edited);
  } catch (...) {
    return Thrown();
  }
}

LUMIVEX_SHAPE_API int32_t lumivex_format_count(void) {
  return static_cast<std::int32_t>(OutputFormats().size());
}

LUMIVEX_SHAPE_API lumivex_result lumivex_format_at(int32_t index, lumivex_format *format) {
  if (format == nullptr) {
    return NullArgument("no format to fill");
  }
  if (index < 0 || index >= lumivex_format_count()) {
    return Failed(LUMIVEX_OUT_OF_RANGE, "no format number " + std::to_string(index) +
                                            " (there are " +
                                            std::to_string(lumivex_format_count()) + ")");
  }
  try {
    const auto at = static_cast<std::size_t>(index);
    const std::array<std::string, 7> &t = TableTexts().Formats[at];
    *format = {t[0].c_str(),
               t[1].c_str(),
               t[2].c_str(),
               t[3].c_str(),
               t[4].c_str(),
               t[5].c_str(),
               OutputFormats()[at].Mesh ? 1 : 0,
               t[6].c_str()};
  } catch (...) {
    return Thrown();
  }
  return Done();
}

LUMIVEX_SHAPE_API int32_t lumivex_print_option_count(void) {
  return static_cast<std::int32_t>(PrintOptions().size());
}

LUMIVEX_SHAPE_API lumivex_result lumivex_print_option_at(int32_t index,
                                                         lumivex_print_option *option) {
  if (option == nullptr) {
    return NullArgument("no print option to fill");
  }
  if (index < 0 || index >= lumivex_print_option_count()) {
    return Failed(LUMIVEX_OUT_OF_RANGE, "no print option number " + std::to_string(index) +
                                            " (there are " +
                                            std::to_string(lumivex_print_option_count()) + ")");
  }
  try {
    const auto at = static_cast<std::size_t>(index);
    const TPrintOption &o = PrintOptions()[at];
    const std::array<std::string, 7> &t = OptionTexts()[at];
    static_assert(LUMIVEX_OPTION_REAL == static_cast<int>(TOptionKind::Real));
    static_assert(LUMIVEX_OPTION_WHOLE == static_cast<int>(TOptionKind::Whole));
    static_assert(LUMIVEX_OPTION_SWITCH == static_cast<int>(TOptionKind::Switch));
    *option = {t[0].c_str(), t[1].c_str(), static_cast<std::int32_t>(o.Kind),
               o.Min,        o.Max,        o.Default,
               t[2].c_str(), t[3].c_str(), t[4].c_str(),
               t[5].c_str()};
  } catch (...) {
    return Thrown();
  }
  return Done();
}

LUMIVEX_SHAPE_API lumivex_result lumivex_print_options_check(const lumivex_print_options *options) {
  try {
    const TResultOf<TExportOptions> checked = ExportOptions(options);
    return checked ? Done() : Failed(checked.Failure());
  } catch (...) {
    return Thrown();
  }
}

LUMIVEX_SHAPE_API lumivex_result lumivex_shape_run(lumivex_plugin_exec exec,
                                                   const char *settings_path,
                                                   lumivex_shape **shape) {
  if (exec == nullptr || shape == nullptr) {
    return NullArgument("a plug-in's entry point and a place for the shape are needed");
  }
  try {
    std::string bytes;
    std::optional<TSettingsRead> read;
    if (settings_path != nullptr) {
      try {
#if defined(_WIN32)
        const std::filesystem::path path(
            std::u8string(reinterpret_cast<const char8_t *>(settings_path)));
#else
        const std::filesystem::path path(settings_path); // the bytes as they are
#endif
        read = ReadSettingsBytes(path, bytes);
      } catch (const std::system_error &) {
        // A name that is not UTF-8 has no UTF-16 spelling: the plug-in,
        // whose paths are UTF-16, could not read it either.
        read = TSettingsRead::NoFile;
        bytes.clear();
      }
    }
    return Run(exec, read, bytes, settings_path, shape);
  } catch (...) {
    return Thrown();
  }
}

LUMIVEX_SHAPE_API lumivex_result lumivex_shape_run_text(lumivex_plugin_exec exec,
                                                        const char *settings, size_t size,
                                                        const char *settings_name,
                                                        lumivex_shape **shape) {
  if (exec == nullptr || shape == nullptr || (settings == nullptr && size != 0)) {
    return NullArgument(
        "a plug-in's entry point, the settings' bytes and a place for the shape are needed");
  }
  try {
    const bool bounded = size > kSettingsReadMax;
    std::string bytes(settings == nullptr ? "" : settings,
                      bounded ? static_cast<std::size_t>(kSettingsReadMax) : size);
    return Run(exec, bounded ? TSettingsRead::Bounded : TSettingsRead::Whole, bytes, settings_name,
               shape);
  } catch (...) {
    return Thrown();
  }
}

LUMIVEX_SHAPE_API lumivex_result lumivex_shape_from_record(const void *record, const char *settings,
                                                           size_t size, int32_t bounded,
                                                           const char *settings_name,
                                                           lumivex_shape **shape) {
  if (record == nullptr || shape == nullptr || (settings == nullptr && size != 0)) {
    return NullArgument("a record, the settings' bytes and a place for the shape are needed");
  }
  try {
    const std::string_view bytes(settings == nullptr ? "" : settings, size);
    std::optional<TShapeSettings> read;
    if (settings != nullptr) {
      read = TShapeSettings{bounded != 0 ? TSettingsRead::Bounded : TSettingsRead::Whole,
                            bytes,
                            {},
                            settings_name == nullptr ? "" : settings_name};
    }
    const auto *at = static_cast<const std::uint8_t *>(record);
    TShapeRun run = ReadShapeRun({at, at + LUMIVEX_GRID_MIN_SIZE}, read);
    *shape = &ShapeOf(std::move(run), settings_name, bytes).release()->Public;
    return Done();
  } catch (...) {
    return Thrown();
  }
}

LUMIVEX_SHAPE_API void lumivex_shape_free(lumivex_shape *shape) {
  if (shape != nullptr) {
    delete static_cast<TOwnedShape *>(shape->internal);
  }
}

// The format, then the file's name: the order of lumivex-host's options.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
LUMIVEX_SHAPE_API lumivex_result lumivex_shape_export(const lumivex_shape *shape,
                                                      const char *format, const char *file_name,
                                                      const lumivex_print_options *options,
                                                      lumivex_bytes **file) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  if (shape == nullptr || shape->internal == nullptr || format == nullptr || file == nullptr) {
    return NullArgument("a shape, a format and a place for the file are needed");
  }
  try {
    const TOutputFormat *known = FindOutputFormat(format);
    if (known == nullptr) {
      std::string names;
      for (const TOutputFormat &f : OutputFormats()) {
        names += (names.empty() ? "" : ", ") + std::string(f.Name);
      }
      return Failed(LUMIVEX_UNKNOWN_FORMAT,
                    "no such format: " + ShownText(format) + " (the formats are " + names + ")");
    }
    const TResultOf<TExportOptions> given = ExportOptions(options);
    if (!given) {
      return Failed(given.Failure());
    }
    const auto &owned = *static_cast<const TOwnedShape *>(shape->internal);
    // A file that would hold nothing is refused, as lumivex-host refuses it.
    if (const std::optional<std::string> why =
            NothingInFile(*known, owned.Config, owned.Mesh, given.Value())) {
      return Failed(LUMIVEX_NOTHING_TO_EXPORT, *why);
    }
    const std::string material =
        known->Companion.empty() ? std::string() : MaterialFileName(FileName(*known, file_name));
    if (std::any_of(material.begin(), material.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
      return Failed(LUMIVEX_INVALID_ARGUMENT,
                    ShownText(file_name) + ": an OBJ names its material file on one line, and "
                                           "this name holds a control character");
    }
    TResultOf<std::string> bytes = ShapeFile(*known, owned.Mesh, given.Value(), material);
    if (!bytes) {
      return Failed(bytes.Failure());
    }
    return GiveBytes(std::move(bytes.Value()), file);
  } catch (...) {
    return Thrown();
  }
}

LUMIVEX_SHAPE_API size_t lumivex_unit_name(int32_t unit, char *name, size_t size) {
  try {
    return CopyText(UnitName(unit), name, size);
  } catch (const std::exception &) {
    return 0;
  }
}

} // extern "C"
