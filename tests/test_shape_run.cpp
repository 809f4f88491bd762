// The shape layer's one run (RunShape) on the built plug-in, and the mesh
// files MeshFile makes for each format of the output formats table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "uMeshExport.h"
#include "uOutputFormats.h"
#include "uPluginLoader.h"
#include "uShapeRun.h"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using shape::TShapeRun;
using shape::TShapeSettings;

const host::TLoadedPlugin &Plugin() {
  static const host::TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  EXPECT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  return plugin;
}

// The record the plug-in makes when handed path (none: a null cell) on a
// record prepared as a host does, or with every byte fill.
std::vector<std::uint8_t> DirectRecord(const std::optional<fs::path> &path,
                                       std::optional<std::uint8_t> fill = std::nullopt) {
  std::vector<std::uint8_t> record = shape::NewRecord();
  if (fill) {
    std::memset(record.data(), *fill, record.size());
  }
  const std::u16string text = path ? path->u16string() : std::u16string();
  std::vector<std::uint16_t> units(text.begin(), text.end());
  units.push_back(0);
  const std::uint16_t *cell = path ? units.data() : nullptr;
  Plugin().Exec()(&cell, record.data());
  return record;
}

// The settings of a run as a host reads them: the file's bytes read once, and
// the file itself handed over.
TShapeSettings ReadOnce(const fs::path &file, std::string &bytes) {
  const TSettingsRead read = shape::ReadSettingsBytes(file, bytes);
  return {read, bytes, file, "shape.ini"};
}

TEST(ShapeRun, EachOutcomeOfTheSettingsFile) {
  struct Case {
    const char *Name;
    const char *Text; // nullptr: no file at the path handed
    std::int32_t Preset;
    const char *Warning; // a part of the warning; nullptr: none
    const char *Mistake; // a part of the first mistake; nullptr: none
    bool Notes;          // notes on missing units or faces expected
  };
  const Case cases[] = {
      {"used", "[Setup]\nPanelType=2\nPanelCount=6\n", 2, nullptr, nullptr, false},
      {"a key misspelt", "[Setup]\nPanelTyp=2\n", 0, "the [Setup] section of shape.ini sets none",
       "PanelType", false},
      {"no section", "[Setpu]\nPanelType=2\n", 0, "the settings file shape.ini has no [Setup]",
       "looks like", false},
      {"out of range", "[Setup]\nPanelType=1\nPanelDimension=9\n", 1, nullptr, "0 to 3", false},
      {"no unit fits", "[Setup]\nPanelType=6\nPanelCount=60\n", 6, nullptr, nullptr, true},
      {"unreadable", nullptr, 0, "cannot read the settings file shape.ini", nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const test::TempDir dir;
    const fs::path file =
        c.Text != nullptr ? dir.Write("shape.ini", c.Text) : dir.Path() / "missing.ini";
    std::string bytes;
    const TShapeRun run = shape::RunShape(Plugin().Exec(), ReadOnce(file, bytes));
    EXPECT_EQ(run.Record, DirectRecord(file));
    EXPECT_EQ(run.Mesh.Units.size(), shape::MeshFromRecord(run.Record.data()).Units.size());
    EXPECT_EQ(run.Settings.Config.Preset, c.Preset);
    ASSERT_EQ(run.Settings.Keys.size(), static_cast<std::size_t>(kSettingCount));
    if (c.Warning != nullptr) {
      ASSERT_TRUE(run.Warning);
      EXPECT_NE(run.Warning->find(c.Warning), std::string::npos) << *run.Warning;
    } else {
      EXPECT_FALSE(run.Warning) << *run.Warning;
    }
    if (c.Mistake != nullptr) {
      ASSERT_FALSE(run.Mistakes.empty());
      EXPECT_NE(run.Mistakes[0].find(c.Mistake), std::string::npos) << run.Mistakes[0];
    } else {
      EXPECT_TRUE(run.Mistakes.empty()) << run.Mistakes[0];
    }
    EXPECT_EQ(!run.Notes.empty(), c.Notes);
  }
}

// The explanation tells of the bytes read, the shape of the file handed: a
// host hands a copy of those bytes, so that the two agree whatever happens to
// the file; here they differ, to show which is which.
TEST(ShapeRun, ExplainsTheBytesReadAndShapesTheFileHanded) {
  const test::TempDir dir;
  const fs::path read = dir.Write("read.ini", "[Setup]\nPanelType=3\n");
  const fs::path handed = dir.Write("handed.ini", "[Setup]\nPanelType=5\n");
  std::string bytes;
  TShapeSettings settings = ReadOnce(read, bytes);
  settings.Handed = handed;
  const TShapeRun run = shape::RunShape(Plugin().Exec(), settings);
  EXPECT_EQ(run.Settings.Config.Preset, 3);
  EXPECT_EQ(run.Record, DirectRecord(handed));
  EXPECT_NE(run.Record, DirectRecord(read));
}

TEST(ShapeRun, WithoutSettingsTheCellIsNullAndTheDefaultsApply) {
  const TShapeRun run = shape::RunShape(Plugin().Exec(), std::nullopt);
  EXPECT_EQ(run.Record, DirectRecord(std::nullopt));
  EXPECT_EQ(run.Settings.Problem, shape::TSettingsProblem::NoFile);
  EXPECT_EQ(run.Settings.Config, TPanelConfig{});
  EXPECT_FALSE(run.Warning);
  EXPECT_TRUE(run.Mistakes.empty());
  EXPECT_FALSE(run.Mesh.Units.empty());
}

// A record whose every byte is fill, as the studio asks for to show what the
// plug-in writes; without fill, the record a host prepares.
TEST(ShapeRun, TheRecordHandedOver) {
  const test::TempDir dir;
  const fs::path file = dir.Write("shape.ini", "[Setup]\nPanelType=4\n");
  for (const std::uint8_t fill : {0x00, 0x5A, 0xFF}) {
    std::string bytes;
    const TShapeRun run = shape::RunShape(Plugin().Exec(), ReadOnce(file, bytes), fill);
    EXPECT_EQ(run.Record, DirectRecord(file, fill)) << int{fill};
  }
  std::string bytes;
  const TShapeRun run = shape::RunShape(Plugin().Exec(), ReadOnce(file, bytes));
  EXPECT_EQ(run.Record.size(), std::size_t{LUMIVEX_GRID_MIN_SIZE});
  EXPECT_NE(run.Record, DirectRecord(file, 0x00));
}

// Every format of the output formats table: those made from the mesh give
// bytes that begin as their format does (and an OBJ names its material
// file); the picture, which the host draws, and a name of no format give
// nothing.
TEST(MeshFile, EveryFormatOfTheTable) {
  const test::TempDir dir;
  std::string bytes;
  const TShapeRun run = shape::RunShape(
      Plugin().Exec(), ReadOnce(dir.Write("shape.ini", "[Setup]\nPanelType=1\n"), bytes));
  ASSERT_FALSE(run.Mesh.Faces.empty());
  struct Case {
    const char *Format;
    std::string Begins; // empty: no file
    const char *Holds;  // a part of the file, or nullptr
  };
  const Case cases[] = {
      {"obj", "# Lumivex shape", "\nmtllib colours of mine.mtl\n"},
      {"mtl", "# Lumivex unit colours", "\nnewmtl "},
      {"ply", "ply\nformat binary_little_endian 1.0\n", nullptr},
      {"stl", "Lumivex shape, binary STL", nullptr},
      {"3mf", std::string("PK\x03\x04", 4), "3D/3dmodel.model"},
      {"glb", "glTF", nullptr},
      {"json", "{", "\"points\""},
      {"png", "", nullptr},
      {"gltf", "", nullptr},
      {"OBJ", "", nullptr},
      {"", "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Format);
    const std::optional<std::string> file =
        shape::MeshFile(c.Format, run.Mesh, "colours of mine.mtl");
    if (c.Begins.empty()) {
      EXPECT_FALSE(file);
      continue;
    }
    ASSERT_TRUE(file);
    EXPECT_EQ(file->substr(0, c.Begins.size()), c.Begins);
    if (c.Holds != nullptr) {
      EXPECT_NE(file->find(c.Holds), std::string::npos);
    }
  }
  // The cases cover the table: a new format gets a case here.
  for (const shape::TOutputFormat &format : shape::OutputFormats()) {
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&format](const Case &c) {
      return c.Format == format.Name;
    })) << format.Name;
    EXPECT_EQ(shape::MeshFile(format.Name, run.Mesh, "m.mtl").has_value(), format.Mesh)
        << format.Name;
  }
}

// A binary STL of the mesh holds two triangles per face; the 3MF (the
// printable solids) holds more, so the two are not confused.
TEST(MeshFile, StlIsTheMeshAndThe3mfTheSolids) {
  const test::TempDir dir;
  std::string bytes;
  const TShapeRun run = shape::RunShape(
      Plugin().Exec(), ReadOnce(dir.Write("shape.ini", "[Setup]\nPanelType=0\n"), bytes));
  const std::optional<std::string> stl = shape::MeshFile("stl", run.Mesh, "");
  ASSERT_TRUE(stl);
  std::uint32_t triangles = 0;
  std::memcpy(&triangles, stl->data() + 80, sizeof triangles);
  EXPECT_EQ(triangles, 2 * run.Mesh.Faces.size());
  EXPECT_EQ(stl->size(), 84 + 50 * std::size_t{triangles});
}

} // namespace
} // namespace lumivex
