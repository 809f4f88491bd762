// uMeshLibrary: lumivex_mesh.h's functions over lumivex-host's own record
// handling - PrepareRecord, MeshFromRecord, ShapeNotes, UnitColour, UnitName and
// the settings warning - so that a host in another language draws exactly the
// faces lumivex-host writes, and nothing of it is written twice.
#include "lumivex_mesh.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivex/plugin.h"
#include "uMeshExport.h"
#include "uSettingsExplain.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"
#include "uToolInterface.h"
#include "uUnitColours.h"

namespace {

using namespace lumivex;
using namespace lumivex::shape;

// The key names as plain text (every key is ASCII) and their meanings, kept
// for as long as the library is loaded.
struct TSettingTexts {
  std::array<std::string, kSettingCount> Keys;
  std::array<std::string, kSettingCount> Meanings;
};
const TSettingTexts &SettingTexts() {
  static const TSettingTexts texts = [] {
    TSettingTexts out;
    for (int i = 0; i < kSettingCount; ++i) {
      out.Keys[i].assign(kSettings[i].Key.begin(), kSettings[i].Key.end());
      out.Meanings[i] = SettingMeaning(kSettings[i]);
    }
    return out;
  }();
  return texts;
}

// A mesh and everything its pointers point into.
struct TOwnedMesh {
  lumivex_mesh Public{};
  std::vector<double> Points;
  std::vector<std::int32_t> Corners;
  std::vector<std::int32_t> FaceUnits;
  std::vector<std::int32_t> Units;
  std::vector<std::int32_t> UnitFaces;
  std::vector<double> UnitColours;
  std::string Notes;
  std::string Warning;
};

// The settings path's UTF-16 units, up to its NUL.
std::u16string PathUnits(const std::uint16_t *path) {
  std::u16string text;
  for (const std::uint16_t *c = path; *c != 0; ++c) {
    text += static_cast<char16_t>(*c);
  }
  return text;
}

bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-16 text as UTF-8 to show, a surrogate that is not half of a pair as
// U+FFFD.
std::string ShownName(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10U) + (text[++i] - 0xDC00);
    } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6U));
      out += static_cast<char>(0x80 | (cp & 0x3FU));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12U));
      out += static_cast<char>(0x80 | ((cp >> 6U) & 0x3FU));
      out += static_cast<char>(0x80 | (cp & 0x3FU));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18U));
      out += static_cast<char>(0x80 | ((cp >> 12U) & 0x3FU));
      out += static_cast<char>(0x80 | ((cp >> 6U) & 0x3FU));
      out += static_cast<char>(0x80 | (cp & 0x3FU));
    }
  }
  return out;
}

// The settings file's bytes, read as lumivex-host reads them, and how the
// read went: nothing for no path. On Windows the path is the UTF-16 itself,
// whatever its units; on other systems a surrogate that is not half of a pair has no UTF-8
// spelling, and the plug-in reads no file there: nor does this.
std::optional<TSettingsRead> ReadSettingsFor(const std::uint16_t *path, std::string &bytes) {
  if (path == nullptr) {
    return std::nullopt;
  }
  const std::u16string text = PathUnits(path);
#if defined(_WIN32)
  return ReadSettingsBytes(std::filesystem::path(std::wstring(text.begin(), text.end())), bytes);
#else
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool paired =
        IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
    if (paired) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return TSettingsRead::NoFile;
    }
  }
  return ReadSettingsBytes(std::filesystem::path(text), bytes);
#endif
}

// The settings a run was given, as the notes and the warning need them: what
// the plug-in made of them, the file's name (none for no file) and the
// mistakes in it.
struct TRunSettings {
  TSettingsReport Report;
  std::optional<std::string> Name;
  std::vector<std::string> Mistakes;
};

// Fills mesh from the record as lumivex-host reads it: the faces with area
// over the points they use, renumbered in grid order.
void FillMesh(TOwnedMesh &out, const std::uint8_t *record, const TRunSettings &settings) {
  const TShapeMesh mesh = MeshFromRecord(record);

  // Step 1: which grid points the faces use, and their new numbers.
  std::vector<std::int32_t> number(mesh.Points.size(), -1);
  for (const TMeshFace &face : mesh.Faces) {
    for (const int v : face.Vertex) {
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

  // Step 2: the faces, corner by corner, in lumivex-host's order.
  for (const TMeshFace &face : mesh.Faces) {
    for (const int v : face.Vertex) {
      out.Corners.push_back(number[static_cast<std::size_t>(v)]);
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

  // Step 4: what lumivex-host says about the settings and the shape.
  const TSettingsReport &report = settings.Report;
  for (const std::string &note : ShapeNotes(report.Config, mesh)) {
    out.Notes += note + '\n';
  }
  if (settings.Name) {
    out.Warning = SettingsWarning(report, *settings.Name).value_or("");
  }
  for (const std::string &mistake : settings.Mistakes) {
    out.Warning += (out.Warning.empty() ? "" : "\n") + mistake;
  }

  lumivex_mesh &m = out.Public;
  m.point_count = used;
  m.points = out.Points.data();
  m.face_count = static_cast<std::int32_t>(out.FaceUnits.size());
  m.corners = out.Corners.data();
  m.face_units = out.FaceUnits.data();
  m.unit_count = static_cast<std::int32_t>(out.Units.size());
  m.units = out.Units.data();
  m.unit_faces = out.UnitFaces.data();
  m.unit_colours = out.UnitColours.data();
  std::memcpy(m.no_unit_colour, kNoUnitColour.data(), sizeof m.no_unit_colour);
  m.units_wanted = UnitsWanted(report.Config);
  m.notes = out.Notes.c_str();
  m.warning = out.Warning.c_str();
  m.internal = &out;
}

// A new mesh of record and settings; null when memory runs out.
template <typename TSettingsOf> lumivex_mesh *NewMesh(const void *record, TSettingsOf settingsOf) {
  auto *mesh = new (std::nothrow) TOwnedMesh;
  if (mesh == nullptr) {
    return nullptr;
  }
  try {
    FillMesh(*mesh, static_cast<const std::uint8_t *>(record), settingsOf());
  } catch (const std::exception &) {
    delete mesh;
    return nullptr;
  }
  return &mesh->Public;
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
    const TSettingTexts &texts = SettingTexts();
    const auto at = static_cast<std::size_t>(index);
    *setting = {texts.Keys[at].c_str(),    s.Default, s.Min, s.Max, s.UsefulMax,
                texts.Meanings[at].c_str()};
  } catch (const std::exception &) {
    return 0;
  }
  return 1;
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

LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_from_record(const void *record,
                                                        const uint16_t *settings_path) {
  if (record == nullptr) {
    return nullptr;
  }
  return NewMesh(record, [settings_path] {
    std::string bytes;
    const std::optional<TSettingsRead> read = ReadSettingsFor(settings_path, bytes);
    TRunSettings settings{ExplainSettingsBytes(read, bytes), std::nullopt,
                          SettingsMistakes(read, bytes)};
    if (settings_path != nullptr) {
      settings.Name = ShownName(PathUnits(settings_path));
    }
    return settings;
  });
}

LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_from_settings(const void *record, const char *settings,
                                                          size_t size, int bounded,
                                                          const char *settings_name) {
  if (record == nullptr || (settings == nullptr && size != 0)) {
    return nullptr;
  }
  return NewMesh(record, [=] {
    const std::optional<TSettingsRead> read =
        settings == nullptr
            ? std::nullopt
            : std::optional(bounded != 0 ? TSettingsRead::Bounded : TSettingsRead::Whole);
    const std::string_view bytes(settings == nullptr ? "" : settings,
                                 settings == nullptr ? 0 : size);
    TRunSettings out{ExplainSettingsBytes(read, bytes), std::nullopt,
                     SettingsMistakes(read, bytes)};
    if (settings_name != nullptr) {
      out.Name = settings_name;
    }
    return out;
  });
}

LUMIVEX_MESH_API void lumivex_mesh_free(lumivex_mesh *mesh) {
  if (mesh != nullptr) {
    delete static_cast<TOwnedMesh *>(mesh->internal);
  }
}

LUMIVEX_MESH_API size_t lumivex_unit_name(int32_t unit, char *name, size_t size) {
  try {
    const std::string text = UnitName(unit);
    if (name != nullptr && size > 0) {
      const std::size_t n = std::min(text.size(), size - 1);
      std::memcpy(name, text.data(), n);
      name[n] = '\0';
    }
    return text.size();
  } catch (const std::exception &) {
    return 0;
  }
}

} // extern "C"
