// uMeshLibrary: lumivex_mesh.h's functions over lumivex-host's own record
// handling - NewRecord, MeshFromRecord, ShapeNotes, UnitColour, UnitName and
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
#include "uBuildShape.h"
#include "uMeshExport.h"
#include "uPanelConfig.h"
#include "uPanelUnit.h"
#include "uSettingsExplain.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"
#include "uUnitColours.h"

namespace {

using namespace lumivex;
using namespace lumivex::host;

// What each key means, in the words of the README's settings table, by key.
struct TMeaning {
  std::u16string_view Key;
  const char *Text;
};
constexpr TMeaning kMeanings[] = {
    {u"PanelType", "layout preset: how many units there are, how large, and where they sit; any "
                   "other number places no unit"},
    {u"PanelDimension", "axis sets per unit: rings around z, then x, then y"},
    {u"PanelCount", "panel quads per axis set, spread evenly over a full turn"},
    {u"PanelHeight", "column step: grid columns from one quad edge to the next"},
    {u"PanelTwisted", "0 flat; any other integer turns each quad's lower edge one step"},
};

// Where each preset's units sit, in the words of the README's preset table,
// by PanelType.
constexpr const char *kPresetPlaces[] = {
    "centred at the origin",
    "side by side on x",
    "on the diagonal x = y",
    "in a row on x",
    "at the corners of a triangle with a lower side 1 wide",
    "in a row on x",
    "at the corners of a square",
};

// The key names as plain text (every key is ASCII), kept for as long as the
// library is loaded.
const std::array<std::string, kSettingCount> &KeyNames() {
  static const std::array<std::string, kSettingCount> names = [] {
    std::array<std::string, kSettingCount> out;
    for (int i = 0; i < kSettingCount; ++i) {
      out[i].assign(kSettings[i].Key.begin(), kSettings[i].Key.end());
    }
    return out;
  }();
  return names;
}

// The largest value of key with which a unit can still be placed.
std::int32_t UsefulMax(const TSetting &setting) {
  if (setting.Key == u"PanelType") {
    std::int32_t last = 0;
    while (LayoutPreset(last + 1)) {
      ++last;
    }
    return last;
  }
  if (setting.Key == u"PanelCount" || setting.Key == u"PanelHeight") {
    return kMaxUnitQuads; // a unit takes 4 x D x C x S columns of the 256
  }
  if (setting.Key == u"PanelTwisted") {
    return 1;
  }
  return setting.Max;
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

// The settings path as the file system's path; nothing for none, or for
// UTF-16 that is no text.
std::optional<std::filesystem::path> SettingsPath(const std::uint16_t *path) {
  if (path == nullptr) {
    return std::nullopt;
  }
  std::u16string text;
  for (const std::uint16_t *c = path; *c != 0; ++c) {
    text += static_cast<char16_t>(*c);
  }
  return std::filesystem::path(text);
}

// The settings a run was given, as the notes and the warning need them: what
// the plug-in made of them and the file's name (none for no file).
struct TRunSettings {
  TSettingsReport Report;
  std::optional<std::string> Name;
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
  if (record == nullptr) {
    return;
  }
  try {
    const std::vector<std::uint8_t> fresh = NewRecord();
    std::memcpy(record, fresh.data(), fresh.size());
  } catch (const std::exception &) {
    // No memory for lumivex-host's record: write the same bytes in place.
    std::memset(record, 0, LUMIVEX_GRID_MIN_SIZE);
    std::memset(static_cast<std::uint8_t *>(record) + LUMIVEX_GRID_GROUPS_OFFSET, 0xFF,
                LUMIVEX_GRID_GROUPS_END - LUMIVEX_GRID_GROUPS_OFFSET);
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
    *setting = {KeyNames()[static_cast<std::size_t>(index)].c_str(),
                s.Default,
                s.Min,
                s.Max,
                UsefulMax(s),
                ""};
  } catch (const std::exception &) {
    return 0;
  }
  for (const TMeaning &meaning : kMeanings) {
    if (meaning.Key == s.Key) {
      setting->meaning = meaning.Text;
    }
  }
  return 1;
}

LUMIVEX_MESH_API int32_t lumivex_preset_count(void) {
  std::int32_t count = 0;
  while (LayoutPreset(count)) {
    ++count;
  }
  return count;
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
  const auto known = static_cast<int32_t>(std::size(kPresetPlaces));
  preset->where = type < known ? kPresetPlaces[type] : "";
  return 1;
}

LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_from_record(const void *record,
                                                        const uint16_t *settings_path) {
  if (record == nullptr) {
    return nullptr;
  }
  return NewMesh(record, [settings_path] {
    const std::optional<std::filesystem::path> path = SettingsPath(settings_path);
    TRunSettings settings{ExplainSettings(path), std::nullopt};
    if (path) {
      const std::u8string name = path->u8string();
      settings.Name.emplace(name.begin(), name.end());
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
    TRunSettings out{
        ExplainSettingsBytes(read, std::string_view(settings == nullptr ? "" : settings,
                                                    settings == nullptr ? 0 : size)),
        std::nullopt};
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
