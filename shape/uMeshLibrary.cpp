// uMeshLibrary: lumivex_mesh.h's functions over lumivex-host's own run and
// record handling - the bounded settings reader, the one settings run
// (RunShape: record, mesh, notes, mistakes, warning), PrepareRecord,
// UnitColour, UnitName, the settings table's words, the output formats and
// the 3MF writer - so that a host in another language
// runs the plug-in and draws exactly the faces lumivex-host writes, and
// nothing of it is written twice.
#include "lumivex_mesh.h"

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
#include "uPrintSolids.h"
#include "uSettingsExplain.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"
#include "uShapeRun.h"
#include "uToolInterface.h"
#include "uUnitColours.h"

#if defined(_WIN32)
#include <fstream>
#include <random>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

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

// A mesh and everything its pointers point into.
struct TOwnedMesh {
  lumivex_mesh Public{};
  TShapeMesh Shape;
  std::vector<double> Points;
  std::vector<std::int32_t> Corners;
  std::vector<std::int32_t> FaceUnits;
  std::vector<std::int32_t> Units;
  std::vector<std::int32_t> UnitFaces;
  std::vector<double> UnitColours;
  std::vector<std::int32_t> Values;
  std::string Notes;
  std::string Warning;
  std::string Error;
  std::string Settings;
};

// Bytes and the text of why there are none.
struct TOwnedBytes {
  lumivex_bytes Public{};
  std::string Data;
  std::string Error;
};

#if !defined(_WIN32)
// The text of the C library's error number.
std::string ErrorText(int number) {
  return std::generic_category().message(number);
}
#endif

// A copy of settings bytes in a new folder only this user can enter (0700;
// on Windows one in the user's own temporary folder), for the plug-in to
// read; removed with the object. When none could be made Error() says why.
class TPrivateCopy {
public:
  explicit TPrivateCopy(std::string_view bytes) {
    try {
      Write(bytes);
    } catch (const std::exception &error) {
      error_ = error.what();
    }
    if (!error_.empty()) {
      Remove();
    }
  }
  ~TPrivateCopy() { Remove(); }
  TPrivateCopy(const TPrivateCopy &) = delete;
  TPrivateCopy &operator=(const TPrivateCopy &) = delete;

  const std::string &Error() const { return error_; }
  // The copy's path.
  const std::filesystem::path &Where() const { return copy_; }

private:
  void Write(std::string_view bytes) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
      error_ = "no temporary folder: " + ec.message();
      return;
    }
#if defined(_WIN32)
    constexpr int kFolderNameTries = 64; // names tried before giving up
    std::random_device device;
    for (int i = 0; i < kFolderNameTries && folder_.empty(); ++i) {
      const std::string name = "lumivex-" + std::to_string(device()) + std::to_string(device());
      if (std::filesystem::create_directory(base / name, ec)) {
        folder_ = base / name;
      } else if (ec) {
        break;
      }
    }
    if (folder_.empty()) {
      error_ = "cannot make a folder in the temporary folder: " + ec.message();
      return;
    }
    copy_ = folder_ / "settings.ini";
    std::ofstream out(copy_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      error_ = "cannot write the private copy of the settings";
      return;
    }
#else
    std::string pattern = (base / "lumivex-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error_ = "cannot make a folder in " + base.string() + ": " + ErrorText(errno);
      return;
    }
    folder_ = pattern;
    copy_ = folder_ / "settings.ini";
    const int fd = ::open(copy_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
      error_ = "cannot write the private copy of the settings: " + ErrorText(errno);
      return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        error_ = "cannot write the private copy of the settings: " + ErrorText(errno);
        ::close(fd);
        return;
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
      error_ = "cannot write the private copy of the settings: " + ErrorText(errno);
      return;
    }
#endif
    const std::u16string units = copy_.u16string();
    if (units.size() > LUMIVEX_SETTINGS_PATH_MAX) {
      error_ = "the private copy of the settings has a path of " + std::to_string(units.size()) +
               " UTF-16 units, more than the plug-in's " +
               std::to_string(LUMIVEX_SETTINGS_PATH_MAX);
      return;
    }
  }

  void Remove() {
    std::error_code ignored;
    if (!folder_.empty()) {
      std::filesystem::remove_all(folder_, ignored);
      folder_.clear();
    }
  }

  std::filesystem::path folder_;
  std::filesystem::path copy_;
  std::string error_;
};

// Points the public mesh at what out holds.
void Publish(TOwnedMesh &out) {
  lumivex_mesh &m = out.Public;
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
  m.error = out.Error.c_str();
  m.settings = out.Settings.data();
  m.settings_size = out.Settings.size();
  m.internal = &out;
}

// Fills mesh from a run as lumivex-host reads it: the faces with area over
// the points they use, renumbered in grid order, and what lumivex-host says
// about the settings and the shape. named: the warning names the settings
// (else only the mistakes are told).
void FillMesh(TOwnedMesh &out, TShapeRun &&run, bool named) {
  out.Shape = std::move(run.Mesh);
  const TShapeMesh &mesh = out.Shape;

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
      out.Points.insert(out.Points.end(), mesh.Points[i].begin(), mesh.Points[i].end());
    }
  }

  // Step 2: the faces, corner by corner, in lumivex-host's order; a
  // triangle's fourth corner is -1.
  for (const TMeshFace &face : mesh.Faces) {
    for (const int v : face.Vertex) {
      out.Corners.push_back(v == kNoCorner ? -1 : number[static_cast<std::size_t>(v)]);
    }
    out.FaceUnits.push_back(face.Unit);
  }

  // Step 3: the units, their faces and colours.
  for (const TMeshUnit &unit : mesh.Units) {
    out.Units.push_back(unit.Number);
    out.UnitFaces.push_back(static_cast<std::int32_t>(unit.Faces));
    const std::array<double, 3> colour = UnitColour(static_cast<std::size_t>(unit.Number));
    out.UnitColours.insert(out.UnitColours.end(), colour.begin(), colour.end());
  }

  // Step 4: the run's words, and the values it used.
  for (const std::string &note : run.Notes) {
    out.Notes += note + '\n';
  }
  if (named) {
    out.Warning = run.Warning.value_or("");
  }
  for (const std::string &mistake : run.Mistakes) {
    out.Warning += (out.Warning.empty() ? "" : "\n") + mistake;
  }
  for (const TKeyExplanation &key : run.Settings.Keys) {
    out.Values.push_back(key.Value);
  }
  out.Public.units_wanted = UnitsWanted(run.Settings.Config);
  Publish(out);
}

// A new mesh of a run; null when memory runs out.
template <typename TRunOf> lumivex_mesh *NewMesh(TRunOf runOf, bool named) {
  auto *mesh = new (std::nothrow) TOwnedMesh;
  if (mesh == nullptr) {
    return nullptr;
  }
  try {
    FillMesh(*mesh, runOf(), named);
  } catch (const std::exception &) {
    delete mesh;
    return nullptr;
  }
  return &mesh->Public;
}

// What a host that ran the plug-in itself has: the finished record and the
// settings bytes as read says (nothing: no settings file), as RunShape
// tells of a run. The record is the host's, so the plug-in is not run here.
TShapeRun RunOfRecord(const std::uint8_t *record, std::optional<TSettingsRead> read,
                      std::string_view bytes, const char *name) {
  TShapeRun run;
  run.Record.assign(record, record + LUMIVEX_GRID_MIN_SIZE);
  run.Mesh = MeshFromRecord(run.Record.data());
  run.Settings = ExplainSettingsBytes(read, bytes);
  run.Mistakes = SettingsMistakes(read, bytes);
  run.Warning = SettingsWarning(run.Settings, name == nullptr ? "" : name);
  run.Notes = ShapeNotes(run.Settings.Config, run.Mesh);
  return run;
}

// Runs exec as lumivex-host does (RunShape) on the settings bytes as read
// says (nothing: no settings file; NoFile: a file that could not be read)
// and gives the mesh, named name in the warning; an empty mesh with the
// error when the private copy could not be made. Null when memory runs out.
lumivex_mesh *Run(lumivex_plugin_exec exec, std::optional<TSettingsRead> read, std::string &bytes,
                  const char *name) {
  try {
    std::optional<TShapeSettings> settings;
    std::optional<TPrivateCopy> copy;
    if (read) {
      settings = TShapeSettings{*read, {}, {}, name == nullptr ? "" : name};
    }
    if (read && *read != TSettingsRead::NoFile) {
      // When only the first kSettingsReadMax bytes count, the copy gets one
      // byte more: the plug-in then reads the copy up to the same bound,
      // finds it longer, and cuts its last line as it would the original's.
      const bool bounded = *read == TSettingsRead::Bounded;
      if (bounded) {
        bytes.push_back(' ');
      }
      copy.emplace(bytes);
      if (bounded) {
        bytes.pop_back();
      }
      if (!copy->Error().empty()) {
        auto out = std::make_unique<TOwnedMesh>();
        out->Error = "cannot copy the settings";
        if (name != nullptr) {
          out->Error += std::string(" ") + name;
        }
        out->Error += ": " + copy->Error();
        Publish(*out);
        return &out.release()->Public;
      }
      settings->Handed = copy->Where();
    }
    // A file that could not be read is no file to the plug-in either: it is
    // handed an empty name, as lumivex-host hands it a name where no file is.
    lumivex_mesh *mesh = NewMesh(
        [&] {
          if (settings) {
            settings->Bytes = bytes;
          }
          return RunShape(exec, settings);
        },
        name != nullptr);
    copy.reset();
    if (mesh != nullptr) {
      auto &owned = *static_cast<TOwnedMesh *>(mesh->internal);
      owned.Settings = std::move(bytes);
      Publish(owned);
    }
    return mesh;
  } catch (const std::exception &) {
    return nullptr;
  }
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

// The range of a print option in words, or "" when value lies in it.
std::string OutOfRange(const char *what, double value, double low, double high) {
  if (value >= low && value <= high) {
    return {};
  }
  char text[160];
  std::snprintf(text, sizeof text, "%s %g mm is out of range (accepted: %g to %g mm)", what, value,
                low, high);
  return text;
}

} // namespace

extern "C" {

LUMIVEX_MESH_API int32_t lumivex_mesh_interface_version(void) {
  return LUMIVEX_MESH_INTERFACE_VERSION;
}

LUMIVEX_MESH_API size_t lumivex_record_size(void) {
  return LUMIVEX_GRID_MIN_SIZE;
}

LUMIVEX_MESH_API void lumivex_record_prepare(void *record) {
  if (record != nullptr) {
    PrepareRecord(static_cast<std::uint8_t *>(record)); // in place: nothing to allocate
  }
}

LUMIVEX_MESH_API int32_t lumivex_setting_count(void) {
  return kSettingCount;
}

LUMIVEX_MESH_API int lumivex_setting_at(int32_t index, lumivex_setting *setting) {
  if (setting == nullptr || index < 0 || index >= kSettingCount) {
    return 0;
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
  } catch (const std::exception &) {
    return 0;
  }
  return 1;
}

// A key, then its value: the order of lumivex_setting_at and of the settings file.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
LUMIVEX_MESH_API size_t lumivex_setting_describe(int32_t index, int32_t value, char *text,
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

LUMIVEX_MESH_API int32_t lumivex_preset_count(void) {
  return kPresetCount;
}

LUMIVEX_MESH_API int lumivex_preset_at(int32_t type, lumivex_preset *preset) {
  const std::optional<TLayoutPreset> layout = LayoutPreset(type);
  if (preset == nullptr || !layout) {
    return 0;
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
  return 1;
}

LUMIVEX_MESH_API int32_t lumivex_format_count(void) {
  return static_cast<std::int32_t>(OutputFormats().size());
}

LUMIVEX_MESH_API int lumivex_format_at(int32_t index, lumivex_format *format) {
  if (format == nullptr || index < 0 || index >= lumivex_format_count()) {
    return 0;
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
  } catch (const std::exception &) {
    return 0;
  }
  return 1;
}

LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_run(lumivex_plugin_exec exec,
                                                const char *settings_path) {
  if (exec == nullptr) {
    return nullptr;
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
    return Run(exec, read, bytes, settings_path);
  } catch (const std::exception &) {
    return nullptr;
  }
}

LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_run_text(lumivex_plugin_exec exec, const char *settings,
                                                     size_t size, const char *settings_name) {
  if (exec == nullptr || (settings == nullptr && size != 0)) {
    return nullptr;
  }
  try {
    const bool bounded = size > kSettingsReadMax;
    std::string bytes(settings == nullptr ? "" : settings,
                      bounded ? static_cast<std::size_t>(kSettingsReadMax) : size);
    return Run(exec, bounded ? TSettingsRead::Bounded : TSettingsRead::Whole, bytes, settings_name);
  } catch (const std::exception &) {
    return nullptr;
  }
}

LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_from_settings(const void *record, const char *settings,
                                                          size_t size, int bounded,
                                                          const char *settings_name) {
  if (record == nullptr || (settings == nullptr && size != 0)) {
    return nullptr;
  }
  const std::optional<TSettingsRead> read =
      settings == nullptr
          ? std::nullopt
          : std::optional(bounded != 0 ? TSettingsRead::Bounded : TSettingsRead::Whole);
  const std::string_view bytes(settings == nullptr ? "" : settings, settings == nullptr ? 0 : size);
  return NewMesh(
      [&] {
        return RunOfRecord(static_cast<const std::uint8_t *>(record), read, bytes, settings_name);
      },
      settings_name != nullptr);
}

LUMIVEX_MESH_API void lumivex_mesh_free(lumivex_mesh *mesh) {
  if (mesh != nullptr) {
    delete static_cast<TOwnedMesh *>(mesh->internal);
  }
}

LUMIVEX_MESH_API lumivex_bytes *lumivex_mesh_print(const lumivex_mesh *mesh,
                                                   const lumivex_print_options *options) {
  if (mesh == nullptr || mesh->internal == nullptr) {
    return nullptr;
  }
  try {
    auto out = std::make_unique<TOwnedBytes>();
    TPrintSize size;
    TThreeMfOptions print;
    if (options != nullptr) {
      if (options->thickness != 0) {
        size.Thickness = options->thickness;
      }
      if (options->print_size != 0) {
        size.LargestSide = options->print_size;
      }
      out->Error = OutOfRange("the thickness", size.Thickness, kMinThickness, kMaxThickness);
      if (out->Error.empty()) {
        out->Error = OutOfRange("the print size", size.LargestSide, kMinPrintSize, kMaxPrintSize);
      }
      if (out->Error.empty() && options->filaments != 0) {
        if (options->filaments < 1 ||
            static_cast<std::size_t>(options->filaments) > kMaxFilaments) {
          out->Error = std::to_string(options->filaments) +
                       " filaments is out of range (accepted: 1 to " +
                       std::to_string(kMaxFilaments) + ")";
        }
        print.Filaments = static_cast<std::size_t>(options->filaments);
      }
      if (out->Error.empty() && options->base != 0) {
        out->Error = OutOfRange("the footing", options->base, kMinBase, kMaxBase);
        print.Base = options->base;
      }
    }
    const auto &owned = *static_cast<const TOwnedMesh *>(mesh->internal);
    if (out->Error.empty() && owned.Values.size() == static_cast<std::size_t>(kSettingCount)) {
      // A shape without a face with area has nothing to print, as lumivex-host refuses it.
      const TPanelConfig config(owned.Values[0], owned.Values[1], owned.Values[2], owned.Values[3],
                                owned.Values[4] != 0);
      out->Error = NothingToExport("3mf", config, owned.Shape).value_or("");
    } else if (out->Error.empty() && owned.Shape.Faces.empty()) {
      out->Error = "nothing to export: no face with area";
    }
    if (out->Error.empty()) {
      out->Data = ThreeMfFile(owned.Shape, size, print);
    }
    out->Public = {reinterpret_cast<const std::uint8_t *>(out->Data.data()), out->Data.size(),
                   out->Error.c_str(), out.get()};
    return &out.release()->Public;
  } catch (const std::exception &) {
    return nullptr;
  }
}

LUMIVEX_MESH_API void lumivex_bytes_free(lumivex_bytes *bytes) {
  if (bytes != nullptr) {
    delete static_cast<TOwnedBytes *>(bytes->internal);
  }
}

LUMIVEX_MESH_API size_t lumivex_unit_name(int32_t unit, char *name, size_t size) {
  try {
    return CopyText(UnitName(unit), name, size);
  } catch (const std::exception &) {
    return 0;
  }
}

} // extern "C"
