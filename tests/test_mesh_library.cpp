// lumivex_mesh's C interface against lumivex-host's own run and record
// handling, over runs of the built plug-in: the faces (every corner the same
// point, in the same order), units, colours, notes, warning and values a host
// in another language gets, the private copy the plug-in reads, the tables,
// the 3MF file, and the edges of the interface.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumivex/plugin.h"
#include "lumivex_mesh.h"
#include "support.h"
#include "uMeshExport.h"
#include "uOutputFormats.h"
#include "uPluginLoader.h"
#include "uPrint3mf.h"
#include "uPrintSolids.h"
#include "uSettingsExplain.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"
#include "uUnicodeText.h"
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

struct TBytesDeleter {
  void operator()(lumivex_bytes *bytes) const { lumivex_bytes_free(bytes); }
};
using TBytesPtr = std::unique_ptr<lumivex_bytes, TBytesDeleter>;

// lumivex_mesh_run of the settings file at path (none: no file).
TMeshPtr RunPlugin(const TLoadedPlugin &plugin, const std::optional<std::filesystem::path> &path) {
  return TMeshPtr(lumivex_mesh_run(plugin.Exec(), path ? path->c_str() : nullptr));
}

// The values of a mesh, in the table's order.
std::vector<std::int32_t> Values(const lumivex_mesh &mesh) {
  return {mesh.values, mesh.values + mesh.value_count};
}

// The values lumivex-host's explanation gives.
std::vector<std::int32_t> Values(const TSettingsReport &report) {
  std::vector<std::int32_t> out;
  for (const TKeyExplanation &key : report.Keys) {
    out.push_back(key.Value);
  }
  return out;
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
      if (c == 3 && mesh.Faces[f].Vertex[3] == kNoCorner) {
        EXPECT_EQ(index, -1) << label << ", face " << f << ": a triangle's fourth corner";
        continue;
      }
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
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  const TempDir dir;
  // Steps that divide 256 and steps that do not (the record's earlier
  // contents then reach the faces), units that do not all fit, none at all;
  // two quads per turn (twisted: triangles).
  const int cases[][3] = {{1, 8, 2},  {2, 5, 1}, {3, 3, 4},   {1, 16, 3}, {2, 7, 5},
                          {1, 33, 2}, {0, 8, 2}, {1, 100, 2}, {1, 2, 2}};
  for (int preset = -1; preset <= 7; ++preset) {
    for (int twisted = 0; twisted < 2; ++twisted) {
      for (const auto &[dimension, count, step] : cases) {
        const std::string text = "[Setup]\nPanelType=" + std::to_string(preset) +
                                 "\nPanelDimension=" + std::to_string(dimension) +
                                 "\nPanelCount=" + std::to_string(count) +
                                 "\nPanelHeight=" + std::to_string(step) +
                                 "\nPanelTwisted=" + std::to_string(twisted) + "\n";
        const auto file = dir.Write("shape.ini", text);
        const TMeshPtr run = RunPlugin(plugin, file);
        ASSERT_NE(run, nullptr) << text;
        EXPECT_STREQ(run->error, "") << text;

        // What lumivex-host does with the same file.
        const TPathCell path(file);
        std::vector<std::uint8_t> record = NewRecord();
        plugin.Exec()(path.Cell(), record.data());
        const TShapeMesh mesh = MeshFromRecord(record.data());
        ExpectSameMesh(*run, mesh, text);
        const TSettingsReport report = ExplainFile(file);
        std::string notes;
        for (const std::string &note : ShapeNotes(report.Config, mesh)) {
          notes += note + '\n';
        }
        EXPECT_EQ(run->notes, notes) << text;
        EXPECT_STREQ(run->warning, "") << text;
        EXPECT_EQ(Values(*run), Values(report)) << text;
        EXPECT_EQ(run->values[0], preset) << text;
        EXPECT_EQ(run->units_wanted, UnitsWanted(report.Config)) << text;

        // The same bytes made in memory give the same shape and words.
        const TMeshPtr fromText(
            lumivex_mesh_run_text(plugin.Exec(), text.data(), text.size(), "shape.ini"));
        ASSERT_NE(fromText, nullptr) << text;
        ExpectSameMesh(*fromText, mesh, text + " (in memory)");
        EXPECT_STREQ(fromText->notes, run->notes) << text;
        EXPECT_EQ(Values(*fromText), Values(report)) << text;
      }
    }
  }
}

TEST(MeshLibrary, SettingsWarningsAreLumivexHosts) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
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
    const TMeshPtr run = RunPlugin(plugin, file);
    ASSERT_NE(run, nullptr);
    const auto name = file.u8string();
    const std::string want =
        SettingsWarning(ExplainFile(file), std::string(name.begin(), name.end())).value_or("");
    EXPECT_EQ(run->warning, want + mistakes) << file;
    EXPECT_STREQ(run->error, "") << file;

    // The same words from the bytes a host read itself, named as it names them.
    std::string bytes;
    if (ReadSettingsBytes(file, bytes) != TSettingsRead::NoFile) {
      const TPathCell path(file);
      std::vector<std::uint8_t> record(lumivex_record_size());
      lumivex_record_prepare(record.data());
      EXPECT_EQ(record, NewRecord()) << "the record is not made as lumivex-host makes it";
      plugin.Exec()(path.Cell(), record.data());
      const TMeshPtr mesh(
          lumivex_mesh_from_settings(record.data(), bytes.data(), bytes.size(), 0, "settings.ini"));
      ASSERT_NE(mesh, nullptr);
      EXPECT_EQ(mesh->warning,
                SettingsWarning(ExplainFile(file), "settings.ini").value_or("") + mistakes)
          << file;
    }
  }
  // No settings file: the defaults, and nothing to warn about.
  const TMeshPtr none = RunPlugin(plugin, std::nullopt);
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none->warning, "");
  EXPECT_EQ(none->unit_count, 1);
  EXPECT_EQ(Values(*none), Values(ExplainSettingsBytes(TSettingsRead::NoFile, "")));
}

// What the fake plug-in below saw: the path it was handed, the mode of the
// folder holding it and the bytes in it.
struct TSeen {
  std::u16string Path;
  mode_t FolderMode = 0;
  std::string Bytes;
  bool Called = false;
};
TSeen gSeen;
PluginExecKV7Fn gRealExec = nullptr;

// Notes what it is handed, then runs the real plug-in.
void SeeingExec(const std::uint16_t *const *cell, void *grid) {
  gSeen = {};
  gSeen.Called = true;
  if (cell != nullptr && *cell != nullptr) {
    for (const std::uint16_t *c = *cell; *c != 0; ++c) {
      gSeen.Path += static_cast<char16_t>(*c);
    }
    const std::filesystem::path path(gSeen.Path);
    struct stat folder {};
    if (::stat(path.parent_path().c_str(), &folder) == 0) {
      gSeen.FolderMode = folder.st_mode & 07777;
    }
    std::string bytes;
    if (ReadSettingsBytes(path, bytes) != TSettingsRead::NoFile) {
      gSeen.Bytes = bytes;
    }
  }
  gRealExec(cell, grid);
}

// The plug-in reads a private copy of the bytes read once: in a folder only
// this user can enter, gone after the run; a file that cannot be read, a
// FIFO (never waited for) or a folder reaches the plug-in as no file at all,
// and the words say why; any name, however spelt, is read and told as given.
TEST(MeshLibrary, ThePlugInReadsAPrivateCopy) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  gRealExec = plugin.Exec();
  const TempDir dir;
  const std::string three = "[Setup]\nPanelType=3\n";
  const auto fifo = dir.Path() / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::filesystem::path File;
    bool Copied; // the plug-in is handed a copy (else no file)
    int Units;
    std::string Warning; // the start of the warning
  };
  const Case cases[] = {
      {dir.Write("three.ini", three), true, 3, ""},
      {dir.Write("pair-\xF0\x9F\x98\x80.ini", three), true, 3, ""},                     // U+1F600
      {dir.Write("latin-\xE9.ini", three), false, 1, "cannot read the settings file "}, // not UTF-8
      {dir.Write("empty.ini", ""), true, 1, "the settings file "},
      {dir.Path() / "missing.ini", false, 1, "cannot read the settings file "},
      {fifo, false, 1, "cannot read the settings file "},
      {dir.Path(), false, 1, "cannot read the settings file "},
  };
  for (const Case &c : cases) {
    const std::string name = c.File.string();
    const TMeshPtr mesh(lumivex_mesh_run(SeeingExec, name.c_str()));
    ASSERT_NE(mesh, nullptr) << name;
    ASSERT_TRUE(gSeen.Called) << name;
    EXPECT_STREQ(mesh->error, "") << name;
    EXPECT_EQ(mesh->unit_count, c.Units) << name;
    const std::string warning = mesh->warning;
    EXPECT_EQ(warning.rfind(c.Warning, 0), 0U) << name << ": " << warning;
    if (!c.Warning.empty()) {
      // The name as every message shows it (bytes that are not UTF-8 as U+FFFD).
      EXPECT_NE(warning.find(ShownText(name)), std::string::npos) << warning;
    }
    if (!c.Copied) {
      EXPECT_TRUE(gSeen.Path.empty()) << name;
      continue;
    }
    const std::filesystem::path seen(gSeen.Path);
    EXPECT_NE(seen, c.File) << name;
    EXPECT_EQ(gSeen.FolderMode, 0700U) << name;
    std::string bytes;
    ReadSettingsBytes(c.File, bytes);
    EXPECT_EQ(gSeen.Bytes, bytes) << name;
    EXPECT_EQ(std::string(mesh->settings, mesh->settings_size), bytes) << name;
    EXPECT_FALSE(std::filesystem::exists(seen.parent_path())) << name << ": the copy is left";
  }

  // Bytes made in memory: a copy too, and none of the caller's memory kept.
  std::string text = three;
  const TMeshPtr mesh(lumivex_mesh_run_text(SeeingExec, text.data(), text.size(), nullptr));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(gSeen.Bytes, three);
  text.assign(text.size(), 'x');
  EXPECT_EQ(mesh->unit_count, 3);
  EXPECT_STREQ(mesh->warning, "");

  // No folder for the copy: no run, and the error says why.
  const char *saved = std::getenv("TMPDIR");
  const std::string savedText = saved == nullptr ? "" : saved;
  ASSERT_EQ(::setenv("TMPDIR", (dir.Path() / "no-such-folder").c_str(), 1), 0);
  gSeen = {};
  const TMeshPtr noCopy(lumivex_mesh_run(SeeingExec, cases[0].File.c_str()));
  if (saved == nullptr) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", savedText.c_str(), 1);
  }
  ASSERT_NE(noCopy, nullptr);
  EXPECT_FALSE(gSeen.Called);
  EXPECT_EQ(
      std::string(noCopy->error).rfind("cannot copy the settings " + cases[0].File.string(), 0), 0U)
      << noCopy->error;
  EXPECT_EQ(noCopy->face_count, 0);
  EXPECT_EQ(noCopy->value_count, 0);
  EXPECT_EQ(lumivex_mesh_run(nullptr, nullptr), nullptr);
  EXPECT_EQ(lumivex_mesh_run_text(SeeingExec, nullptr, 3, nullptr), nullptr);
}

// Bytes beyond the plug-in's bound are cut where it cuts a longer file: the
// line they end in is lost, and the warning says the file sets nothing.
TEST(MeshLibrary, BytesBeyondTheBoundAreCutAsTheFileIs) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  std::string text(static_cast<std::size_t>(kSettingsReadMax) - 20, ';');
  text += "\n[Setup]\nPanelType=3\n"; // its last line runs over the bound
  const TMeshPtr mesh(lumivex_mesh_run_text(plugin.Exec(), text.data(), text.size(), "big.ini"));
  ASSERT_NE(mesh, nullptr);
  const std::string_view kept(text.data(), static_cast<std::size_t>(kSettingsReadMax));
  const TSettingsReport report = ExplainSettingsBytes(TSettingsRead::Bounded, kept);
  EXPECT_EQ(Values(*mesh), Values(report));
  EXPECT_EQ(mesh->unit_count, 1);
  EXPECT_EQ(std::string_view(mesh->settings, mesh->settings_size), kept);
  EXPECT_EQ(mesh->warning, SettingsWarning(report, "big.ini").value_or(""));
  EXPECT_NE(std::string(mesh->warning), "");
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
  const std::int32_t kinds[] = {LUMIVEX_SETTING_PRESET, LUMIVEX_SETTING_BOUNDED,
                                LUMIVEX_SETTING_BOUNDED, LUMIVEX_SETTING_BOUNDED,
                                LUMIVEX_SETTING_SWITCH};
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
    EXPECT_EQ(s.kind, kinds[i]) << key;
    EXPECT_STREQ(s.title, kSettings[i].Title) << key;
  }
  lumivex_setting s{};
  EXPECT_EQ(lumivex_setting_at(-1, &s), 0);
  EXPECT_EQ(lumivex_setting_at(kSettingCount, &s), 0);
  EXPECT_EQ(lumivex_setting_at(0, nullptr), 0);

  // Every preset whole: its units, radius, every centre and the zeros after.
  ASSERT_EQ(lumivex_preset_count(), kPresetCount);
  lumivex_preset p{};
  for (std::int32_t type = 0; type < kPresetCount; ++type) {
    std::memset(&p, 0x7F, sizeof p); // what the call does not write shows
    ASSERT_EQ(lumivex_preset_at(type, &p), 1) << type;
    const TLayoutPreset want = *LayoutPreset(type);
    EXPECT_EQ(p.units, want.CentreCount) << type;
    EXPECT_EQ(p.radius, want.Radius) << type;
    EXPECT_STREQ(p.where, want.Where) << type;
    for (int i = 0; i < 4; ++i) {
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(p.centres[i][axis], i < want.CentreCount ? want.Centres[i][axis] : 0.0)
            << "preset " << type << ", centre " << i << ", axis " << axis;
      }
    }
  }
  ASSERT_EQ(lumivex_preset_at(4, &p), 1);
  EXPECT_EQ(p.units, 3);
  EXPECT_EQ(p.radius, 0.4921875);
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

  lumivex_mesh_free(nullptr);
  lumivex_bytes_free(nullptr);
  EXPECT_EQ(lumivex_mesh_print(nullptr, nullptr), nullptr);
  lumivex_record_prepare(nullptr);
}

// A value's words are those lumivex-host's explanation gives beside it, for
// every key at the ends of its range and around its useful end; a value out
// of range, or no such key, has none; the words are cut to the buffer.
TEST(MeshLibrary, ValueWordsAreTheExplanations) {
  for (int i = 0; i < kSettingCount; ++i) {
    const TSetting &s = kSettings[i];
    const std::string key(s.Key.begin(), s.Key.end());
    for (const std::int64_t wide :
         {std::int64_t{s.Min}, std::int64_t{s.Min} + 1, std::int64_t{-1}, std::int64_t{0},
          std::int64_t{1}, std::int64_t{3}, std::int64_t{s.Default}, std::int64_t{s.UsefulMax},
          std::int64_t{s.UsefulMax} + 1, std::int64_t{s.Max}}) {
      if (wide < s.Min || wide > s.Max) {
        continue;
      }
      const auto value = static_cast<std::int32_t>(wide);
      const std::string text = "[Setup]\n" + key + "=" + std::to_string(value) + "\n";
      const TSettingsReport report = ExplainSettingsBytes(TSettingsRead::Whole, text);
      const std::string want = report.Keys[static_cast<std::size_t>(i)].Note;
      char words[128];
      std::memset(words, 'x', sizeof words);
      EXPECT_EQ(lumivex_setting_describe(i, value, words, sizeof words), want.size())
          << key << "=" << value;
      EXPECT_EQ(std::string(words), want) << key << "=" << value;
    }
  }
  struct Case {
    std::int32_t Index;
    std::int32_t Value;
    std::size_t Size; // of the buffer
    std::size_t Length;
    const char *Words;
  };
  const Case cases[] = {
      {4, 0, 64, 4, "flat"},
      {4, -7, 64, 7, "twisted"},
      {0, kPresetCount, 64, 33, "no such preset: no unit is placed"},
      {0, -1, 8, 33, "no such"},
      {0, 2, 64, 0, ""},
      {3, 0, 64, 0, ""}, // out of range: PanelHeight starts at 1
      {3, 3, 64, 57, "does not divide 256: the top columns are not interpolated"},
      {3, 4, 64, 0, ""},
      {1, 2, 64, 0, ""}, // a key without words
      {-1, 0, 64, 0, ""},
      {kSettingCount, 0, 64, 0, ""},
  };
  for (const Case &c : cases) {
    char words[64];
    std::memset(words, 'x', sizeof words);
    EXPECT_EQ(lumivex_setting_describe(c.Index, c.Value, words, c.Size), c.Length)
        << c.Index << " " << c.Value;
    EXPECT_STREQ(words, c.Words) << c.Index << " " << c.Value;
  }
  EXPECT_EQ(lumivex_setting_describe(4, 1, nullptr, 0), 7U);
}

// The output formats are the shape layer's table, row by row and in order.
TEST(MeshLibrary, FormatsAreTheOutputTable) {
  const auto formats = OutputFormats();
  ASSERT_EQ(lumivex_format_count(), static_cast<std::int32_t>(formats.size()));
  for (std::size_t i = 0; i < formats.size(); ++i) {
    lumivex_format f{};
    ASSERT_EQ(lumivex_format_at(static_cast<std::int32_t>(i), &f), 1);
    const TOutputFormat &want = formats[i];
    EXPECT_EQ(f.name, want.Name);
    EXPECT_EQ(f.option, want.Option) << want.Name;
    EXPECT_EQ(f.label, want.Label) << want.Name;
    EXPECT_EQ(f.media_type, want.MediaType) << want.Name;
    EXPECT_EQ(f.extension, want.Extension) << want.Name;
    EXPECT_EQ(f.companion, want.Companion) << want.Name;
    EXPECT_EQ(f.mesh, want.Mesh ? 1 : 0) << want.Name;
    EXPECT_EQ(f.help, want.Help) << want.Name;
  }
  lumivex_format f{};
  EXPECT_EQ(lumivex_format_at(-1, &f), 0);
  EXPECT_EQ(lumivex_format_at(lumivex_format_count(), &f), 0);
  EXPECT_EQ(lumivex_format_at(0, nullptr), 0);
}

// The 3MF file is lumivex-host's, byte for byte, for the defaults and for
// sizes given; a size out of range or an option not made yet gives no bytes
// and a reason.
TEST(MeshLibrary, PrintIsLumivexHosts3mf) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  const std::string text = "[Setup]\nPanelType=4\nPanelCount=12\nPanelTwisted=1\n";
  const TMeshPtr mesh(lumivex_mesh_run_text(plugin.Exec(), text.data(), text.size(), nullptr));
  ASSERT_NE(mesh, nullptr);
  const TMeshPtr other(lumivex_mesh_run_text(plugin.Exec(), nullptr, 0, nullptr));
  ASSERT_NE(other, nullptr);
  const TempDir dir;
  std::vector<std::uint8_t> record = NewRecord();
  const TPathCell path(dir.Write("print.ini", text));
  plugin.Exec()(path.Cell(), record.data());
  const TShapeMesh shape = MeshFromRecord(record.data());

  struct Case {
    std::optional<lumivex_print_options> Options;
    TPrintSize Size;       // the size lumivex-host prints with
    TThreeMfOptions Print; // and the rest of its options
    std::string Error;     // the start of the reason for no bytes; "" for bytes
  };
  const Case cases[] = {
      {std::nullopt, {}, {}, ""},
      {lumivex_print_options{0, 0, 0, 0}, {}, {}, ""},
      {lumivex_print_options{2.5, 0, 0, 0}, {2.5, 80.0}, {}, ""},
      {lumivex_print_options{0, 150, 0, 0}, {1.2, 150.0}, {}, ""},
      {lumivex_print_options{kMinThickness, kMaxPrintSize, 0, 0},
       {kMinThickness, kMaxPrintSize},
       {},
       ""},
      {lumivex_print_options{0, 0, 2, 0}, {}, {2, 0.0}, ""},
      {lumivex_print_options{0, 0, 1, 1.5}, {}, {1, 1.5}, ""},
      {lumivex_print_options{0, 0, kMaxFilaments, kMaxBase}, {}, {kMaxFilaments, kMaxBase}, ""},
      {lumivex_print_options{0.05, 0, 0, 0}, {}, {}, "the thickness 0.05 mm is out of range"},
      {lumivex_print_options{std::nan(""), 0, 0, 0},
       {},
       {},
       "the thickness nan mm is out of range"},
      {lumivex_print_options{0, -5, 0, 0}, {}, {}, "the print size -5 mm is out of range"},
      {lumivex_print_options{0, 20000, 0, 0}, {}, {}, "the print size 20000 mm is out of range"},
      {lumivex_print_options{0, 0, -1, 0}, {}, {}, "-1 filaments is out of range"},
      {lumivex_print_options{0, 0, kMaxFilaments + 1, 0}, {}, {}, "65 filaments is out of range"},
      {lumivex_print_options{0, 0, 0, 0.1}, {}, {}, "the footing 0.1 mm is out of range"},
      {lumivex_print_options{0, 0, 0, std::nan("")}, {}, {}, "the footing nan mm is out of range"},
  };
  for (const Case &c : cases) {
    const std::string label = c.Error.empty() ? std::to_string(c.Size.Thickness) + " mm, " +
                                                    std::to_string(c.Size.LargestSide) + " mm"
                                              : c.Error;
    const TBytesPtr bytes(lumivex_mesh_print(mesh.get(), c.Options ? &*c.Options : nullptr));
    ASSERT_NE(bytes, nullptr) << label;
    const std::string error = bytes->error;
    if (!c.Error.empty()) {
      EXPECT_EQ(error.rfind(c.Error, 0), 0U) << label << ": " << error;
      EXPECT_EQ(bytes->size, 0U) << label;
      continue;
    }
    EXPECT_EQ(error, "") << label;
    const std::string want = ThreeMfFile(shape, c.Size, c.Print);
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(bytes->data), bytes->size), want) << label;
  }
  // Each mesh prints its own shape.
  const TBytesPtr mine(lumivex_mesh_print(mesh.get(), nullptr));
  const TBytesPtr theirs(lumivex_mesh_print(other.get(), nullptr));
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(std::string(reinterpret_cast<const char *>(mine->data), mine->size),
            std::string(reinterpret_cast<const char *>(theirs->data), theirs->size));
  // A shape without a face with area has nothing to print: no bytes, and why,
  // as lumivex-host refuses it.
  for (const std::string none : {"[Setup]\nPanelCount=0\n", "[Setup]\nPanelType=9\n"}) {
    const TMeshPtr empty(lumivex_mesh_run_text(plugin.Exec(), none.data(), none.size(), nullptr));
    ASSERT_NE(empty, nullptr) << none;
    const TBytesPtr nothing(lumivex_mesh_print(empty.get(), nullptr));
    ASSERT_NE(nothing, nullptr) << none;
    EXPECT_EQ(nothing->size, 0U) << none;
    EXPECT_EQ(std::string(nothing->error).rfind("nothing to export: ", 0), 0U)
        << none << ": " << nothing->error;
  }
}

} // namespace
