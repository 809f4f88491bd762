// lumivex_mesh's C interface against lumivex-host's own record handling,
// over runs of the built plug-in: the faces (every corner the same point, in
// the same order), units, colours, notes and warning a host in another
// language gets, and the edges of the interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lumivex/plugin.h"
#include "lumivex_mesh.h"
#include "support.h"
#include "uMeshExport.h"
#include "uPluginLoader.h"
#include "uSettingsExplain.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"
#include "uUnitColours.h"

namespace {

using namespace lumivex;
using namespace lumivex::host;
using namespace lumivex::shape;
using lumivex::test::TempDir;
using lumivex::test::TPathCell;

struct TMeshDeleter {
  void operator()(lumivex_mesh *mesh) const { lumivex_mesh_free(mesh); }
};
using TMeshPtr = std::unique_ptr<lumivex_mesh, TMeshDeleter>;

// What the settings file at path gives, as lumivex-host explains it.
TSettingsReport ExplainFile(const std::filesystem::path &path) {
  std::string bytes;
  const TSettingsRead read = ReadSettingsBytes(path, bytes);
  return ExplainSettingsBytes(read, bytes);
}

// One run of the plug-in on a record made by lumivex_record_prepare.
struct TRun {
  std::vector<std::uint8_t> Record;
  TMeshPtr Mesh;
};

TRun RunPlugin(const TLoadedPlugin &plugin, const TPathCell &path) {
  TRun run{std::vector<std::uint8_t>(lumivex_record_size()), nullptr};
  lumivex_record_prepare(run.Record.data());
  plugin.Exec()(path.Cell(), run.Record.data());
  run.Mesh.reset(lumivex_mesh_from_record(run.Record.data(), path.Text()));
  return run;
}

// The three doubles at got hold the same bits as want's.
template <class TThree> bool SameBits(const double *got, const TThree &want) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::bit_cast<std::uint64_t>(got[axis]) != std::bit_cast<std::uint64_t>(want[axis])) {
      return false;
    }
  }
  return true;
}

// Every face's corners as lumivex-host's mesh has them, point for point.
void ExpectSameMesh(const lumivex_mesh &got, const TShapeMesh &mesh, const std::string &label) {
  ASSERT_EQ(got.face_count, static_cast<std::int32_t>(mesh.Faces.size())) << label;
  std::vector<bool> used(static_cast<std::size_t>(got.point_count), false);
  for (std::size_t f = 0; f < mesh.Faces.size(); ++f) {
    EXPECT_EQ(got.face_units[f], mesh.Faces[f].Unit) << label << ", face " << f;
    for (std::size_t c = 0; c < 4; ++c) {
      const std::int32_t index = got.corners[4 * f + c];
      ASSERT_GE(index, 0) << label;
      ASSERT_LT(index, got.point_count) << label;
      used[static_cast<std::size_t>(index)] = true;
      const TDbl3D &want = mesh.Points[static_cast<std::size_t>(mesh.Faces[f].Vertex[c])];
      EXPECT_TRUE(SameBits(got.points + std::ptrdiff_t{3} * index, want))
          << label << ", face " << f << ", corner " << c;
    }
  }
  EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << label << ": loose points";
  ASSERT_EQ(got.unit_count, static_cast<std::int32_t>(mesh.Units.size())) << label;
  for (std::size_t u = 0; u < mesh.Units.size(); ++u) {
    EXPECT_EQ(got.units[u], mesh.Units[u].Number) << label;
    EXPECT_EQ(got.unit_faces[u], static_cast<std::int32_t>(mesh.Units[u].Faces)) << label;
    const auto colour = UnitColour(static_cast<std::size_t>(mesh.Units[u].Number));
    EXPECT_TRUE(SameBits(got.unit_colours + 3 * u, colour)) << label;
  }
}

TEST(MeshLibrary, FacesUnitsAndNotesAreLumivexHosts) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Ok()) << plugin.Error();
  const TempDir dir;
  // Steps that divide 256 and steps that do not (the record's earlier
  // contents then reach the faces), units that do not all fit, none at all.
  const int cases[][3] = {{1, 8, 2}, {2, 5, 1},  {3, 3, 4}, {1, 16, 3},
                          {2, 7, 5}, {1, 33, 2}, {0, 8, 2}, {1, 100, 2}};
  for (int preset = -1; preset <= 7; ++preset) {
    for (int twisted = 0; twisted < 2; ++twisted) {
      for (const auto &[dimension, count, step] : cases) {
        const std::string text = "[Setup]\nPanelType=" + std::to_string(preset) +
                                 "\nPanelDimension=" + std::to_string(dimension) +
                                 "\nPanelCount=" + std::to_string(count) +
                                 "\nPanelHeight=" + std::to_string(step) +
                                 "\nPanelTwisted=" + std::to_string(twisted) + "\n";
        const auto file = dir.Write("shape.ini", text);
        const TPathCell path(file);
        const TRun run = RunPlugin(plugin, path);
        ASSERT_NE(run.Mesh, nullptr) << text;

        // What lumivex-host does with the same record.
        std::vector<std::uint8_t> record = NewRecord();
        plugin.Exec()(path.Cell(), record.data());
        ASSERT_EQ(run.Record, record) << text << "the record is not made as lumivex-host makes it";
        const TShapeMesh mesh = MeshFromRecord(record.data());
        ExpectSameMesh(*run.Mesh, mesh, text);
        std::string notes;
        for (const std::string &note : ShapeNotes(ExplainFile(file).Config, mesh)) {
          notes += note + '\n';
        }
        EXPECT_EQ(run.Mesh->notes, notes) << text;
        EXPECT_STREQ(run.Mesh->warning, "") << text;
      }
    }
  }
}

TEST(MeshLibrary, SettingsWarningsAreLumivexHosts) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Ok()) << plugin.Error();
  const TempDir dir;
  // Each file with the mistakes told after lumivex-host's warning, if any.
  const std::pair<std::filesystem::path, std::string> files[] = {
      {dir.Write("other.ini", "[Other]\nPanelType=3\n"), ""},
      {dir.Write("nokeys.ini", "[Setup]\nColour=3\n"), "\nColour is not a key of [Setup]"},
      {dir.Write("alike.ini", "[Set up]\nPanelType=3\n"),
       "\nsection [Set up] looks like [Setup], but only [Setup] is read"},
      {dir.Write("typo.ini", "[Setup]\nPanelTyp=3\nPanelDimension=4\n"),
       "PanelTyp is not a key; did you mean PanelType?\n"
       "PanelDimension=4 is out of range (accepted: 0 to 3); the plug-in uses 1"},
      {dir.Path() / "missing.ini", ""},
      {dir.Path(), ""}};
  for (const auto &[file, mistakes] : files) {
    const TRun run = RunPlugin(plugin, TPathCell(file));
    ASSERT_NE(run.Mesh, nullptr);
    const auto name = file.u8string();
    const std::string want =
        SettingsWarning(ExplainFile(file), std::string(name.begin(), name.end())).value_or("");
    EXPECT_EQ(run.Mesh->warning, want + mistakes) << file;

    // The same words from the bytes a host read itself, named as it names them.
    std::string bytes;
    if (ReadSettingsBytes(file, bytes) != TSettingsRead::NoFile) {
      const TMeshPtr mesh(lumivex_mesh_from_settings(run.Record.data(), bytes.data(), bytes.size(),
                                                     0, "settings.ini"));
      ASSERT_NE(mesh, nullptr);
      EXPECT_EQ(mesh->warning,
                SettingsWarning(ExplainFile(file), "settings.ini").value_or("") + mistakes)
          << file;
    }
  }
  // No settings file: the defaults, and nothing to warn about.
  const TRun none = RunPlugin(plugin, TPathCell());
  ASSERT_NE(none.Mesh, nullptr);
  EXPECT_STREQ(none.Mesh->warning, "");
  EXPECT_EQ(none.Mesh->unit_count, 1);
}

// Any UTF-16 path gives a mesh: a surrogate that is not half of a pair names
// no file the plug-in can read on Linux, and the warning says so with
// U+FFFD in its place; a pair is a character like any other.
TEST(MeshLibrary, AnyUtf16PathGivesAMesh) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Ok()) << plugin.Error();
  const TempDir dir;
  const std::u16string folder = dir.Path().u16string() + u"/";
  dir.Write("pair-\xF0\x9F\x98\x80.ini", "[Setup]\nPanelType=3\n"); // U+1F600
  struct Case {
    std::u16string Name;
    std::string Shown; // the name in the warning, as UTF-8; "" for no warning
    int Units;
  };
  const Case cases[] = {
      {u"high-\xD83D.ini", "high-\xEF\xBF\xBD.ini", 1},
      {u"low-\xDE00.ini", "low-\xEF\xBF\xBD.ini", 1},
      {u"swapped-\xDE00\xD83D.ini", "swapped-\xEF\xBF\xBD\xEF\xBF\xBD.ini", 1},
      {u"last-\xD83D", "last-\xEF\xBF\xBD", 1},
      {u"pair-\xD83D\xDE00.ini", "", 3},
  };
  for (const Case &c : cases) {
    const TRun run = RunPlugin(plugin, TPathCell(folder + c.Name));
    ASSERT_NE(run.Mesh, nullptr) << c.Shown;
    EXPECT_EQ(run.Mesh->unit_count, c.Units) << c.Shown;
    if (c.Shown.empty()) {
      EXPECT_STREQ(run.Mesh->warning, "");
    } else {
      const std::string warning = run.Mesh->warning;
      EXPECT_NE(warning.find(c.Shown), std::string::npos) << warning;
      EXPECT_EQ(warning.rfind("cannot read the settings file ", 0), 0U) << warning;
    }
  }
}

// The add-on's report takes the warning as it is: a flood of mistakes is
// summed up, a long name shortened and control characters written out there
// already, for every front end.
TEST(MeshLibrary, TheWarningIsShortAndSafe) {
  std::vector<std::uint8_t> record(lumivex_record_size());
  lumivex_record_prepare(record.data());
  std::string many = "[Setup]\nPanelType=1\n";
  for (int i = 0; i < 1000; ++i) {
    many += "Bad" + std::to_string(i) + "=1\n";
  }
  struct Case {
    const char *Name;
    std::string Bytes;
    const char *SettingsName;
    std::vector<std::string> Lines; // the warning's lines; "*" for one not compared
  };
  const Case cases[] = {
      {"a thousand unknown keys", many, "many.ini",
       [] {
         std::vector<std::string> lines;
         for (int i = 0; i < 20; ++i) {
           lines.push_back("Bad" + std::to_string(i) + " is not a key of [Setup]");
         }
         lines.emplace_back("and 980 more mistakes");
         return lines;
       }()},
      {"a key of 2 MiB",
       "[Setup]\nPanelType=1\nPanelT" + std::string(2U << 20U, 'y') + "=1\n",
       "big.ini",
       {"\"PanelT" + std::string(58, 'y') +
        "\xE2\x80\xA6\" (2097158 bytes) is not a key of [Setup]"}},
      {"escapes in a key, a value and the name",
       "[Setup]\n\x1b[2J=1\nPanelType=\a\n",
       "odd\x1b]0;x\a.ini",
       {"\\x1b[2J is not a key of [Setup]",
        "PanelType=\\a is not a number (accepted: any integer); the plug-in uses 0"}},
      {"escapes in the name of a file without [Setup]",
       "[Other]\n",
       "odd\x1b]0;x\a.ini",
       {"the settings file odd\\x1b]0;x\\a.ini has no [Setup] section: the plug-in's defaults "
        "apply"}},
  };
  for (const Case &c : cases) {
    const TMeshPtr mesh(lumivex_mesh_from_settings(record.data(), c.Bytes.data(), c.Bytes.size(), 0,
                                                   c.SettingsName));
    ASSERT_NE(mesh, nullptr) << c.Name;
    const std::string warning = mesh->warning;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= warning.size();) {
      const std::size_t end = std::min(warning.find('\n', at), warning.size());
      lines.push_back(warning.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(lines, c.Lines) << c.Name;
    EXPECT_LE(warning.size(), 4096U) << c.Name;
    EXPECT_EQ(std::count_if(warning.begin(), warning.end(),
                            [](char ch) {
                              const auto byte = static_cast<unsigned char>(ch);
                              return (byte < 0x20 && ch != '\n') || byte == 0x7F;
                            }),
              0)
        << c.Name;
  }
}

TEST(MeshLibrary, NotesComeFromTheBytesHandedOver) {
  // The notes describe the bytes the host read, whatever the record says:
  // a record of the defaults with settings asking for more units than fit.
  std::vector<std::uint8_t> record(lumivex_record_size());
  lumivex_record_prepare(record.data());
  const std::string wide = "[Setup]\nPanelType=6\nPanelCount=100\n";
  const TMeshPtr mesh(
      lumivex_mesh_from_settings(record.data(), wide.data(), wide.size(), 0, "wide.ini"));
  ASSERT_NE(mesh, nullptr);
  const TShapeMesh shape = MeshFromRecord(record.data());
  std::string notes;
  for (const std::string &note :
       ShapeNotes(ExplainSettingsBytes(TSettingsRead::Whole, wide).Config, shape)) {
    notes += note + '\n';
  }
  EXPECT_EQ(mesh->notes, notes);
  EXPECT_NE(notes, "");

  // A reading cut at the bound loses its last line, as the plug-in's does:
  // the last key is not read and the file counts as setting none.
  const std::string cut = "[Setup]\nPanelType=3";
  const TMeshPtr bounded(
      lumivex_mesh_from_settings(record.data(), cut.data(), cut.size(), 1, "cut.ini"));
  ASSERT_NE(bounded, nullptr);
  EXPECT_EQ(bounded->warning,
            SettingsWarning(ExplainSettingsBytes(TSettingsRead::Bounded, cut), "cut.ini"));

  // No settings: no warning; no record or a size without bytes: no mesh.
  const TMeshPtr none(lumivex_mesh_from_settings(record.data(), nullptr, 0, 0, nullptr));
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none->warning, "");
  EXPECT_EQ(lumivex_mesh_from_settings(nullptr, wide.data(), wide.size(), 0, "x"), nullptr);
  EXPECT_EQ(lumivex_mesh_from_settings(record.data(), nullptr, 4, 0, "x"), nullptr);
  EXPECT_EQ(lumivex_mesh_interface_version(), LUMIVEX_MESH_INTERFACE_VERSION);
}

TEST(MeshLibrary, TablesAndEdges) {
  // The settings table as the plug-in reads it, each key with its meaning
  // and the largest value that still places a unit: the last preset, every
  // axis set, and 4 x 1 x 64 x 1 or 4 x 1 x 1 x 64 columns of the 256.
  const std::int32_t usefulMax[] = {6, 3, 64, 64, 1};
  ASSERT_EQ(lumivex_setting_count(), kSettingCount);
  for (int i = 0; i < kSettingCount; ++i) {
    lumivex_setting s{};
    ASSERT_EQ(lumivex_setting_at(i, &s), 1);
    const std::string key(kSettings[i].Key.begin(), kSettings[i].Key.end());
    EXPECT_EQ(s.key, key);
    EXPECT_EQ(s.default_value, kSettings[i].Default) << key;
    EXPECT_EQ(s.min, kSettings[i].Min) << key;
    EXPECT_EQ(s.max, kSettings[i].Max) << key;
    EXPECT_EQ(s.useful_max, usefulMax[i]) << key;
    EXPECT_EQ(s.meaning, SettingMeaning(kSettings[i])) << key;
  }
  lumivex_setting s{};
  EXPECT_EQ(lumivex_setting_at(-1, &s), 0);
  EXPECT_EQ(lumivex_setting_at(kSettingCount, &s), 0);
  EXPECT_EQ(lumivex_setting_at(0, nullptr), 0);

  ASSERT_EQ(lumivex_preset_count(), 7);
  lumivex_preset p{};
  ASSERT_EQ(lumivex_preset_at(4, &p), 1);
  EXPECT_EQ(p.units, 3);
  EXPECT_EQ(p.radius, 0.4921875);
  EXPECT_EQ(p.centres[3][0], 0.0);
  EXPECT_STREQ(p.where, "at the corners of a triangle with a lower side 1 wide");
  EXPECT_EQ(lumivex_preset_at(7, &p), 0);
  EXPECT_EQ(lumivex_preset_at(-1, &p), 0);

  // Unit names as the exports write them, cut to the caller's buffer.
  char name[8];
  EXPECT_EQ(lumivex_unit_name(12, name, sizeof name), 7U);
  EXPECT_STREQ(name, UnitName(12).c_str());
  EXPECT_EQ(lumivex_unit_name(-1, name, 4), 7U);
  EXPECT_STREQ(name, "no-");
  EXPECT_EQ(lumivex_unit_name(3, nullptr, 0), 6U);

  EXPECT_EQ(lumivex_mesh_from_record(nullptr, nullptr), nullptr);
  lumivex_mesh_free(nullptr);
  lumivex_record_prepare(nullptr);
}

} // namespace
