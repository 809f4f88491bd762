// The shape library's C interface (lumivex/shape.h) against lumivex-host's
// own run and record handling and against lumivex-host's files, over runs of
// the built plug-in: the faces (every corner the same point, in the same
// order), units, colours, notes, warning and values a host in another
// language gets, the private copy the plug-in reads, the tables, every
// export byte for byte, the settings edit as the plug-in reads it, and every
// failure's code and message, with nothing written where a call fails.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lumivex/plugin.h"
#include "lumivex/shape.h"
#include "support.h"
#include "uMeshExport.h"
#include "uOutputFormats.h"
#include "uPluginLoader.h"
#include "uPrint3mf.h"
#include "uPrintOptions.h"
#include "uPrintSolids.h"
#include "uPrivateProfile.h"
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

struct TShapeDeleter {
  void operator()(lumivex_shape *shape) const { lumivex_shape_free(shape); }
};
using TShapePtr = std::unique_ptr<lumivex_shape, TShapeDeleter>;

struct TBytesDeleter {
  void operator()(lumivex_bytes *bytes) const { lumivex_bytes_free(bytes); }
};
using TBytesPtr = std::unique_ptr<lumivex_bytes, TBytesDeleter>;

// What a failed call must leave in its out-pointer: this, untouched.
lumivex_shape *const kCanaryShape = reinterpret_cast<lumivex_shape *>(std::uintptr_t{0x5A5A5A50});
lumivex_bytes *const kCanaryBytes = reinterpret_cast<lumivex_bytes *>(std::uintptr_t{0xA5A5A5A0});

// The result's code and message, to compare and to show.
std::string Said(const lumivex_result &result) {
  return std::to_string(result.code) + ": " +
         (result.message == nullptr ? "(null)" : result.message);
}

// What the settings file at path gives, as lumivex-host explains it.
TSettingsReport ExplainFile(const std::filesystem::path &path) {
  std::string bytes;
  const TSettingsRead read = ReadSettingsBytes(path, bytes);
  return ExplainSettingsBytes(read, bytes);
}

// lumivex_shape_run of the settings file at path (none: no file), which must
// succeed.
TShapePtr RunPlugin(lumivex_plugin_exec exec, const std::optional<std::filesystem::path> &path) {
  lumivex_shape *shape = nullptr;
  const lumivex_result result = lumivex_shape_run(exec, path ? path->c_str() : nullptr, &shape);
  EXPECT_EQ(result.code, LUMIVEX_OK) << Said(result);
  EXPECT_STREQ(result.message, "");
  return TShapePtr(shape);
}

// lumivex_shape_run_text of text, which must succeed.
TShapePtr RunText(lumivex_plugin_exec exec, std::string_view text, const char *name) {
  lumivex_shape *shape = nullptr;
  const lumivex_result result =
      lumivex_shape_run_text(exec, text.data(), text.size(), name, &shape);
  EXPECT_EQ(result.code, LUMIVEX_OK) << Said(result);
  return TShapePtr(shape);
}

// lumivex_shape_from_record, which must succeed.
TShapePtr FromRecord(const void *record, const char *settings, std::size_t size, int bounded,
                     const char *name) {
  lumivex_shape *shape = nullptr;
  const lumivex_result result =
      lumivex_shape_from_record(record, settings, size, bounded, name, &shape);
  EXPECT_EQ(result.code, LUMIVEX_OK) << Said(result);
  return TShapePtr(shape);
}

std::string Text(const lumivex_bytes &bytes) {
  return {reinterpret_cast<const char *>(bytes.data), bytes.size};
}

// The values of a shape, in the table's order.
std::vector<std::int32_t> Values(const lumivex_shape &shape) {
  return {shape.values, shape.values + shape.value_count};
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
void ExpectSameMesh(const lumivex_shape &got, const TShapeMesh &mesh, const std::string &label) {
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
        const TShapePtr run = RunPlugin(plugin.Exec(), file);
        ASSERT_NE(run, nullptr) << text;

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
        const TShapePtr fromText = RunText(plugin.Exec(), text, "shape.ini");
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
    const TShapePtr run = RunPlugin(plugin.Exec(), file);
    ASSERT_NE(run, nullptr);
    const auto name = file.u8string();
    const std::string want =
        SettingsWarning(ExplainFile(file), std::string(name.begin(), name.end())).value_or("");
    EXPECT_EQ(run->warning, want + mistakes) << file;

    // The same words from the bytes a host read itself, named as it names them.
    std::string bytes;
    if (ReadSettingsBytes(file, bytes) != TSettingsRead::NoFile) {
      const TPathCell path(file);
      std::vector<std::uint8_t> record(lumivex_record_size());
      lumivex_record_prepare(record.data());
      EXPECT_EQ(record, NewRecord()) << "the record is not made as lumivex-host makes it";
      plugin.Exec()(path.Cell(), record.data());
      const TShapePtr shape =
          FromRecord(record.data(), bytes.data(), bytes.size(), 0, "settings.ini");
      ASSERT_NE(shape, nullptr);
      EXPECT_EQ(shape->warning,
                SettingsWarning(ExplainFile(file), "settings.ini").value_or("") + mistakes)
          << file;
    }
  }
  // No settings file: the defaults, and nothing to warn about.
  const TShapePtr none = RunPlugin(plugin.Exec(), std::nullopt);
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
    const TShapePtr shape = RunPlugin(SeeingExec, c.File);
    ASSERT_NE(shape, nullptr) << name;
    ASSERT_TRUE(gSeen.Called) << name;
    EXPECT_EQ(shape->unit_count, c.Units) << name;
    const std::string warning = shape->warning;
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
    EXPECT_EQ(std::string(shape->settings, shape->settings_size), bytes) << name;
    EXPECT_FALSE(std::filesystem::exists(seen.parent_path())) << name << ": the copy is left";
  }

  // Bytes made in memory: a copy too, and none of the caller's memory kept.
  std::string text = three;
  const TShapePtr shape = RunText(SeeingExec, text, nullptr);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(gSeen.Bytes, three);
  text.assign(text.size(), 'x');
  EXPECT_EQ(shape->unit_count, 3);
  EXPECT_STREQ(shape->warning, "");

  // No folder for the copy: no run, the result says why, and no shape.
  const char *saved = std::getenv("TMPDIR");
  const std::string savedText = saved == nullptr ? "" : saved;
  ASSERT_EQ(::setenv("TMPDIR", (dir.Path() / "no-such-folder").c_str(), 1), 0);
  gSeen = {};
  lumivex_shape *noCopy = kCanaryShape;
  const lumivex_result refused = lumivex_shape_run(SeeingExec, cases[0].File.c_str(), &noCopy);
  const std::string refusedWhy = refused.message; // until the next call
  lumivex_shape *noTextCopy = kCanaryShape;
  const lumivex_result refusedText =
      lumivex_shape_run_text(SeeingExec, three.data(), three.size(), "t.ini", &noTextCopy);
  if (saved == nullptr) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", savedText.c_str(), 1);
  }
  EXPECT_FALSE(gSeen.Called);
  EXPECT_EQ(refused.code, LUMIVEX_CANNOT_READ) << refusedWhy;
  EXPECT_EQ(refusedWhy.rfind("cannot copy the settings " + cases[0].File.string() + ": ", 0), 0U)
      << refusedWhy;
  EXPECT_EQ(noCopy, kCanaryShape);
  EXPECT_EQ(refusedText.code, LUMIVEX_CANNOT_READ) << Said(refusedText);
  EXPECT_EQ(std::string(refusedText.message).rfind("cannot copy the settings t.ini: ", 0), 0U)
      << refusedText.message;
  EXPECT_EQ(noTextCopy, kCanaryShape);
}

// Bytes beyond the plug-in's bound are cut where it cuts a longer file: the
// line they end in is lost, and the warning says the file sets nothing.
TEST(MeshLibrary, BytesBeyondTheBoundAreCutAsTheFileIs) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  std::string text(static_cast<std::size_t>(kSettingsReadMax) - 20, ';');
  text += "\n[Setup]\nPanelType=3\n"; // its last line runs over the bound
  const TShapePtr shape = RunText(plugin.Exec(), text, "big.ini");
  ASSERT_NE(shape, nullptr);
  const std::string_view kept(text.data(), static_cast<std::size_t>(kSettingsReadMax));
  const TSettingsReport report = ExplainSettingsBytes(TSettingsRead::Bounded, kept);
  EXPECT_EQ(Values(*shape), Values(report));
  EXPECT_EQ(shape->unit_count, 1);
  EXPECT_EQ(std::string_view(shape->settings, shape->settings_size), kept);
  EXPECT_EQ(shape->warning, SettingsWarning(report, "big.ini").value_or(""));
  EXPECT_NE(std::string(shape->warning), "");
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
    const TShapePtr shape =
        FromRecord(record.data(), c.Bytes.data(), c.Bytes.size(), 0, c.SettingsName);
    ASSERT_NE(shape, nullptr) << c.Name;
    const std::string warning = shape->warning;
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
  const TShapePtr shape = FromRecord(record.data(), wide.data(), wide.size(), 0, "wide.ini");
  ASSERT_NE(shape, nullptr);
  const TShapeMesh mesh = MeshFromRecord(record.data());
  std::string notes;
  for (const std::string &note :
       ShapeNotes(ExplainSettingsBytes(TSettingsRead::Whole, wide).Config, mesh)) {
    notes += note + '\n';
  }
  EXPECT_EQ(shape->notes, notes);
  EXPECT_NE(notes, "");

  // A reading cut at the bound loses its last line, as the plug-in's does:
  // the last key is not read and the file counts as setting none.
  const std::string cut = "[Setup]\nPanelType=3";
  const TShapePtr bounded = FromRecord(record.data(), cut.data(), cut.size(), 1, "cut.ini");
  ASSERT_NE(bounded, nullptr);
  EXPECT_EQ(bounded->warning,
            SettingsWarning(ExplainSettingsBytes(TSettingsRead::Bounded, cut), "cut.ini"));

  // No settings: no warning.
  const TShapePtr none = FromRecord(record.data(), nullptr, 0, 0, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none->warning, "");
  EXPECT_EQ(lumivex_shape_interface_version(), LUMIVEX_SHAPE_INTERFACE_VERSION);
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
    ASSERT_EQ(lumivex_setting_at(i, &s).code, LUMIVEX_OK);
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

  // Every preset whole: its units, radius, every centre and the zeros after.
  ASSERT_EQ(lumivex_preset_count(), kPresetCount);
  lumivex_preset p{};
  for (std::int32_t type = 0; type < kPresetCount; ++type) {
    std::memset(&p, 0x7F, sizeof p); // what the call does not write shows
    ASSERT_EQ(lumivex_preset_at(type, &p).code, LUMIVEX_OK) << type;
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
  ASSERT_EQ(lumivex_preset_at(4, &p).code, LUMIVEX_OK);
  EXPECT_EQ(p.units, 3);
  EXPECT_EQ(p.radius, 0.4921875);
  EXPECT_STREQ(p.where, "at the corners of a triangle with a lower side 1 wide");

  // Unit names as the exports write them, cut to the caller's buffer.
  char name[8];
  EXPECT_EQ(lumivex_unit_name(12, name, sizeof name), 7U);
  EXPECT_STREQ(name, UnitName(12).c_str());
  EXPECT_EQ(lumivex_unit_name(-1, name, 4), 7U);
  EXPECT_STREQ(name, "no-");
  EXPECT_EQ(lumivex_unit_name(3, nullptr, 0), 6U);

  // The colour of faces no unit took: one value, the 3MF's #8C8C8CFF among them.
  EXPECT_EQ(FaceColour(kNoUnit), kNoUnitColour);
  EXPECT_EQ(FaceColourRgb(kNoUnit), (TRgb{140, 140, 140}));
  EXPECT_EQ(FaceColourRgb(2), UnitColourRgb(2));

  lumivex_shape_free(nullptr);
  lumivex_bytes_free(nullptr);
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
    ASSERT_EQ(lumivex_format_at(static_cast<std::int32_t>(i), &f).code, LUMIVEX_OK);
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
}

// The 3MF file is lumivex-host's, byte for byte, for the defaults and for
// sizes given, at the ends of every range.
TEST(MeshLibrary, PrintIsLumivexHosts3mf) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  const std::string text = "[Setup]\nPanelType=4\nPanelCount=12\nPanelTwisted=1\n";
  const TShapePtr shape = RunText(plugin.Exec(), text, nullptr);
  ASSERT_NE(shape, nullptr);
  const TShapePtr other = RunText(plugin.Exec(), "", nullptr);
  ASSERT_NE(other, nullptr);
  const TempDir dir;
  std::vector<std::uint8_t> record = NewRecord();
  const TPathCell path(dir.Write("print.ini", text));
  plugin.Exec()(path.Cell(), record.data());
  const TShapeMesh mesh = MeshFromRecord(record.data());

  struct Case {
    std::optional<lumivex_print_options> Options;
    TPrintSize Size;       // the size lumivex-host prints with
    TThreeMfOptions Print; // and the rest of its options
  };
  const Case cases[] = {
      {std::nullopt, {}, {}},
      {lumivex_print_options{0, 0, 0, 0, 0, 0}, {}, {}},
      {lumivex_print_options{2.5, 0, 0, 0, 0, 0}, {2.5, 80.0}, {}},
      {lumivex_print_options{0, 150, 0, 0, 0, 0}, {1.2, 150.0}, {}},
      {lumivex_print_options{kMinThickness, kMaxPrintSize, 0, 0, 0, 0},
       {kMinThickness, kMaxPrintSize},
       {}},
      {lumivex_print_options{kMaxThickness, kMinPrintSize, 0, 0, 0, 0},
       {kMaxThickness, kMinPrintSize},
       {}},
      {lumivex_print_options{0, 0, 2, 0, 0, 0}, {}, {2, 0.0}},
      {lumivex_print_options{0, 0, 1, 1.5, 0, 0}, {}, {1, 1.5}},
      {lumivex_print_options{0, 0, kMaxFilaments, kMaxBase, 0, 0}, {}, {kMaxFilaments, kMaxBase}},
      {lumivex_print_options{0, 0, 0, kMinBase, 0, 0}, {}, {0, kMinBase}},
  };
  for (const Case &c : cases) {
    const std::string label =
        std::to_string(c.Size.Thickness) + " mm, " + std::to_string(c.Size.LargestSide) + " mm";
    lumivex_bytes *bytes = nullptr;
    const lumivex_result result = lumivex_shape_export(shape.get(), "3mf", nullptr,
                                                       c.Options ? &*c.Options : nullptr, &bytes);
    ASSERT_EQ(result.code, LUMIVEX_OK) << label << ": " << Said(result);
    const TBytesPtr owned(bytes);
    ASSERT_EQ(Text(*bytes), ThreeMfFile(mesh, c.Size, c.Print)) << label;
  }
  // Each shape prints its own.
  lumivex_bytes *mine = nullptr;
  lumivex_bytes *theirs = nullptr;
  ASSERT_EQ(lumivex_shape_export(shape.get(), "3mf", nullptr, nullptr, &mine).code, LUMIVEX_OK);
  ASSERT_EQ(lumivex_shape_export(other.get(), "3mf", nullptr, nullptr, &theirs).code, LUMIVEX_OK);
  const TBytesPtr ownedMine(mine);
  const TBytesPtr ownedTheirs(theirs);
  EXPECT_NE(Text(*mine), Text(*theirs));
  // Nor has a shape whose faces make no solid: scaled by 1e308, every
  // solid's arithmetic overflows. Scaled less, it prints.
  struct Scaled {
    double Scale;
    bool Prints;
  };
  static double scale = 1;
  static lumivex_plugin_exec real = nullptr;
  real = plugin.Exec();
  const lumivex_plugin_exec scaling = [](const std::uint16_t *const *cell, void *grid) {
    real(cell, grid);
    auto *bytes = static_cast<unsigned char *>(grid);
    for (std::size_t at = LUMIVEX_GRID_POINTS_OFFSET; at < LUMIVEX_GRID_POINTS_END;
         at += sizeof(double)) {
      double value = 0;
      std::memcpy(&value, bytes + at, sizeof value);
      value *= scale;
      std::memcpy(bytes + at, &value, sizeof value);
    }
  };
  for (const Scaled c : {Scaled{1e5, true}, Scaled{1e300, true}, Scaled{1e308, false}}) {
    scale = c.Scale;
    const TShapePtr big = RunText(scaling, "", nullptr);
    ASSERT_NE(big, nullptr) << c.Scale;
    ASSERT_GT(big->face_count, 0) << c.Scale;
    for (const char *format : {"3mf", "stl"}) {
      lumivex_print_options thick{};
      thick.thickness = 1.2;
      lumivex_bytes *printed = kCanaryBytes;
      const lumivex_result result =
          lumivex_shape_export(big.get(), format, nullptr, &thick, &printed);
      EXPECT_EQ(result.code, c.Prints ? LUMIVEX_OK : LUMIVEX_NOTHING_TO_EXPORT)
          << c.Scale << ", " << format << ": " << Said(result);
      EXPECT_EQ(std::string(result.message).rfind("nothing to export: ", 0) == 0, !c.Prints)
          << c.Scale << ", " << format << ": " << Said(result);
      if (c.Prints) {
        const TBytesPtr owned(printed);
      } else {
        EXPECT_EQ(printed, kCanaryBytes) << c.Scale << ", " << format;
      }
    }
  }
}

// A shell word for text.
std::string Quote(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// lumivex-host run on settings with args, quietly, in dir: its exit status
// and what it wrote on standard error.
std::pair<int, std::string> RunHost(const TempDir &dir, const std::filesystem::path &settings,
                                    const std::vector<std::string> &args) {
  std::string command = Quote(LUMIVEX_HOST_PATH) + " " + Quote(settings.string()) + " --plugin " +
                        Quote(test::PluginPath(LUMIVEX_PLUGIN_PATH).string()) + " --quiet";
  for (const std::string &arg : args) {
    command += " " + Quote(arg);
  }
  const auto err = dir.Path() / "stderr.txt";
  const int raw = std::system((command + " 2>" + Quote(err.string()) + " </dev/null").c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(err)};
}

// Export by format gives lumivex-host's files byte for byte: every format
// of the table that is made of the mesh, at the defaults and with every
// print option, an OBJ naming its material file after its own name.
TEST(MeshLibrary, ExportIsLumivexHostsFiles) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  const TempDir dir;
  struct Case {
    std::string Settings;
    std::vector<std::string> HostOptions; // lumivex-host's options beside the outputs
    lumivex_print_options Options;        // the same as the interface takes them
    std::string Stem;                     // the files' names without extension
  };
  const Case cases[] = {
      {"[Setup]\nPanelType=4\nPanelCount=12\nPanelTwisted=1\n", {}, {}, "shape"},
      {"[Setup]\nPanelType=1\nPanelDimension=2\n",
       {"--thickness", "2.5", "--print-size", "120"},
       {2.5, 120, 0, 0, 0, 0},
       "thick shape"},
      {"[Setup]\nPanelType=6\nPanelCount=5\nPanelHeight=4\n",
       {"--filaments", "2", "--base", "0.6", "--print-size", "50"},
       {0, 50, 2, 0.6, 0, 0},
       "base.v2"},
  };
  for (const Case &c : cases) {
    const auto settings = dir.Write("settings.ini", c.Settings);
    std::vector<std::string> args = c.HostOptions;
    std::vector<std::string> formats;
    for (const TOutputFormat &format : OutputFormats()) {
      if (format.Mesh && !format.Option.empty()) {
        formats.emplace_back(format.Name);
        args.push_back(std::string(format.Option));
        args.push_back((dir.Path() / (c.Stem + std::string(format.Extension))).string());
      }
      if (format.Mesh && format.Option.empty()) {
        formats.emplace_back(format.Name); // written beside another: the OBJ's materials
      }
    }
    const auto [status, err] = RunHost(dir, settings, args);
    ASSERT_EQ(status, 0) << err;
    const TShapePtr shape = RunText(plugin.Exec(), c.Settings, "settings.ini");
    ASSERT_NE(shape, nullptr);
    for (const std::string &name : formats) {
      const TOutputFormat &format = *FindOutputFormat(name);
      const std::string file = c.Stem + std::string(format.Extension);
      lumivex_bytes *bytes = nullptr;
      const lumivex_result result =
          lumivex_shape_export(shape.get(), name.c_str(), file.c_str(), &c.Options, &bytes);
      ASSERT_EQ(result.code, LUMIVEX_OK) << name << ": " << Said(result);
      const TBytesPtr owned(bytes);
      const std::string want = ReadFile(dir.Path() / file);
      ASSERT_FALSE(want.empty()) << file;
      EXPECT_TRUE(Text(*bytes) == want)
          << c.Stem << ": " << name << " differs from "
          << "lumivex-host's (" << bytes->size << " bytes, " << want.size() << " bytes)";
    }
  }

  // Without a name an OBJ names "shape.mtl", as lumivex-host's shape.obj does.
  const TShapePtr shape = RunText(plugin.Exec(), cases[0].Settings, nullptr);
  lumivex_bytes *bytes = nullptr;
  ASSERT_EQ(lumivex_shape_export(shape.get(), "obj", nullptr, nullptr, &bytes).code, LUMIVEX_OK);
  const TBytesPtr owned(bytes);
  EXPECT_EQ(Text(*bytes), ReadFile(dir.Path() / "shape.obj"));
}

// Every failure has its code and lumivex-host's words, and leaves the
// caller's memory as it was.
TEST(MeshLibrary, FailuresHaveACodeAndAReason) {
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  const std::string settings = "[Setup]\nPanelType=4\n";
  const TShapePtr shape = RunText(plugin.Exec(), settings, nullptr);
  const TShapePtr empty = RunText(plugin.Exec(), "[Setup]\nPanelCount=0\n", nullptr);
  const TShapePtr noPreset = RunText(plugin.Exec(), "[Setup]\nPanelType=9\n", nullptr);
  ASSERT_NE(shape, nullptr);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(noPreset, nullptr);
  std::vector<std::uint8_t> record(lumivex_record_size());
  lumivex_record_prepare(record.data());
  const auto options = [](double thickness, double size, std::int32_t filaments, double base) {
    return lumivex_print_options{thickness, size, filaments, base, 0, 0};
  };
  const lumivex_print_options thin = options(0.05, 0, 0, 0);
  const lumivex_print_options nanThick = options(std::nan(""), 0, 0, 0);
  const lumivex_print_options negative = options(0, -5, 0, 0);
  const lumivex_print_options huge = options(0, 20000, 0, 0);
  const lumivex_print_options noFilament = options(0, 0, -1, 0);
  const lumivex_print_options manyFilaments = options(0, 0, kMaxFilaments + 1, 0);
  const lumivex_print_options thinBase = options(0, 0, 0, 0.1);
  const lumivex_print_options nanBase = options(0, 0, 0, std::nan(""));
  struct TExportCase {
    const lumivex_shape *Shape;
    const char *Format;
    const char *FileName;
    const lumivex_print_options *Options;
    std::int32_t Code;
    std::string Message; // its start
  };
  const TExportCase exports[] = {
      {shape.get(), "off", nullptr, nullptr, LUMIVEX_UNKNOWN_FORMAT,
       "no such format: off (the formats are obj, ply, stl, 3mf, glb, png, json, mtl)"},
      {shape.get(), "OBJ", nullptr, nullptr, LUMIVEX_UNKNOWN_FORMAT, "no such format: OBJ"},
      {shape.get(), "", nullptr, nullptr, LUMIVEX_UNKNOWN_FORMAT, "no such format: "},
      {shape.get(), "3mf", nullptr, &thin, LUMIVEX_OUT_OF_RANGE,
       "--thickness: 0.05 mm is not from 0.3 to 100 mm"},
      {shape.get(), "obj", nullptr, &thin, LUMIVEX_OUT_OF_RANGE, "--thickness: 0.05 mm"},
      {shape.get(), "3mf", nullptr, &nanThick, LUMIVEX_OUT_OF_RANGE,
       "--thickness: nan mm is not from 0.3 to 100 mm"},
      {shape.get(), "stl", nullptr, &negative, LUMIVEX_OUT_OF_RANGE,
       "--print-size: -5 mm is not from 1 to 10000 mm"},
      {shape.get(), "3mf", nullptr, &huge, LUMIVEX_OUT_OF_RANGE,
       "--print-size: 20000 mm is not from 1 to 10000 mm"},
      {shape.get(), "3mf", nullptr, &noFilament, LUMIVEX_OUT_OF_RANGE,
       "--filaments: -1 is not from 1 to 64"},
      {shape.get(), "3mf", nullptr, &manyFilaments, LUMIVEX_OUT_OF_RANGE,
       "--filaments: 65 is not from 1 to 64"},
      {shape.get(), "3mf", nullptr, &thinBase, LUMIVEX_OUT_OF_RANGE,
       "--base: 0.1 mm is not from 0.2 to 10 mm"},
      {shape.get(), "3mf", nullptr, &nanBase, LUMIVEX_OUT_OF_RANGE,
       "--base: nan mm is not from 0.2 to 10 mm"},
      {shape.get(), "obj", "two\nlines.obj", nullptr, LUMIVEX_INVALID_ARGUMENT,
       "two\\nlines.obj: an OBJ names its material file on one line, and this name holds a "
       "control character"},
      {shape.get(), "png", nullptr, nullptr, LUMIVEX_UNKNOWN_FORMAT,
       "no PNG file is made of a mesh"},
      {empty.get(), "obj", nullptr, nullptr, LUMIVEX_NOTHING_TO_EXPORT, "nothing to export: "},
      {empty.get(), "3mf", nullptr, nullptr, LUMIVEX_NOTHING_TO_EXPORT, "nothing to export: "},
      {noPreset.get(), "stl", nullptr, nullptr, LUMIVEX_NOTHING_TO_EXPORT, "nothing to export: "},
      {nullptr, "obj", nullptr, nullptr, LUMIVEX_INVALID_ARGUMENT, "a shape, a format"},
      {shape.get(), nullptr, nullptr, nullptr, LUMIVEX_INVALID_ARGUMENT, "a shape, a format"},
  };
  for (const TExportCase &c : exports) {
    const std::string label =
        std::string(c.Format == nullptr ? "(null)" : c.Format) + ", " + c.Message;
    lumivex_bytes *bytes = kCanaryBytes;
    const lumivex_result result =
        lumivex_shape_export(c.Shape, c.Format, c.FileName, c.Options, &bytes);
    EXPECT_EQ(result.code, c.Code) << label << ": " << Said(result);
    EXPECT_EQ(std::string(result.message).rfind(c.Message, 0), 0U) << label << ": " << Said(result);
    EXPECT_EQ(std::string(result.message).find('\n'), std::string::npos) << label;
    EXPECT_EQ(bytes, kCanaryBytes) << label;
  }
  // No place for the bytes: refused, not written through.
  EXPECT_EQ(lumivex_shape_export(shape.get(), "obj", nullptr, nullptr, nullptr).code,
            LUMIVEX_INVALID_ARGUMENT);

  // Nothing to export: lumivex-host's own words for the same settings.
  const TempDir dir;
  const auto file = dir.Write("empty.ini", "[Setup]\nPanelCount=0\n");
  const auto out = (dir.Path() / "empty.obj").string();
  const auto [status, err] = RunHost(dir, file, {"--obj", out});
  EXPECT_EQ(status, 5);
  lumivex_bytes *bytes = kCanaryBytes;
  const lumivex_result none = lumivex_shape_export(empty.get(), "obj", nullptr, nullptr, &bytes);
  EXPECT_EQ(err, "lumivex-host: " + out + ": " + none.message +
                     " (--json and --png alone describe such a record)\n");
  // JSON describes such a record all the same.
  ASSERT_EQ(lumivex_shape_export(empty.get(), "json", nullptr, nullptr, &bytes).code, LUMIVEX_OK);
  lumivex_bytes_free(bytes);

  // The runs: no entry point, no bytes behind a size, no place for the shape.
  struct TRunCase {
    const char *Name;
    lumivex_result Result;
    lumivex_shape *Shape;
  };
  lumivex_shape *a = kCanaryShape;
  lumivex_shape *b = kCanaryShape;
  lumivex_shape *c = kCanaryShape;
  lumivex_shape *d = kCanaryShape;
  lumivex_shape *e = kCanaryShape;
  const TRunCase runs[] = {
      {"run without exec", lumivex_shape_run(nullptr, nullptr, &a), a},
      {"run without a place", lumivex_shape_run(plugin.Exec(), nullptr, nullptr), kCanaryShape},
      {"text without exec", lumivex_shape_run_text(nullptr, "", 0, nullptr, &b), b},
      {"text of null with a size", lumivex_shape_run_text(plugin.Exec(), nullptr, 3, nullptr, &c),
       c},
      {"record of null", lumivex_shape_from_record(nullptr, "", 0, 0, nullptr, &d), d},
      {"record with null settings and a size",
       lumivex_shape_from_record(record.data(), nullptr, 4, 0, nullptr, &e), e},
      {"record without a place",
       lumivex_shape_from_record(record.data(), nullptr, 0, 0, nullptr, nullptr), kCanaryShape},
  };
  for (const TRunCase &run : runs) {
    EXPECT_EQ(run.Result.code, LUMIVEX_INVALID_ARGUMENT) << run.Name << ": " << Said(run.Result);
    EXPECT_NE(std::string(run.Result.message), "") << run.Name;
    EXPECT_EQ(run.Shape, kCanaryShape) << run.Name;
  }

  // The tables: an index out of range, nothing to fill; the record untouched.
  std::array<unsigned char,
             sizeof(lumivex_setting) + sizeof(lumivex_preset) + sizeof(lumivex_format)>
      canary{};
  canary.fill(0xC3);
  lumivex_setting setting;
  lumivex_preset preset;
  lumivex_format format;
  std::memcpy(&setting, canary.data(), sizeof setting);
  std::memcpy(&preset, canary.data(), sizeof preset);
  std::memcpy(&format, canary.data(), sizeof format);
  // A message lives until the next call: each is read before the next.
  const auto expectOutOfRange = [](const lumivex_result &result, const std::string &message) {
    EXPECT_EQ(result.code, LUMIVEX_OUT_OF_RANGE) << Said(result);
    EXPECT_EQ(result.message, message);
  };
  expectOutOfRange(lumivex_setting_at(-1, &setting), "no settings key number -1 (there are 5)");
  expectOutOfRange(lumivex_setting_at(kSettingCount, &setting),
                   "no settings key number 5 (there are 5)");
  expectOutOfRange(lumivex_preset_at(kPresetCount, &preset),
                   "PanelType 7 is no preset (the presets are 0 to 6)");
  expectOutOfRange(lumivex_preset_at(-1, &preset),
                   "PanelType -1 is no preset (the presets are 0 to 6)");
  expectOutOfRange(lumivex_format_at(-1, &format), "no format number -1 (there are 8)");
  expectOutOfRange(lumivex_format_at(lumivex_format_count(), &format),
                   "no format number 8 (there are 8)");
  EXPECT_EQ(std::memcmp(&setting, canary.data(), sizeof setting), 0);
  EXPECT_EQ(std::memcmp(&preset, canary.data(), sizeof preset), 0);
  EXPECT_EQ(std::memcmp(&format, canary.data(), sizeof format), 0);
  EXPECT_EQ(lumivex_setting_at(0, nullptr).code, LUMIVEX_INVALID_ARGUMENT);
  EXPECT_EQ(lumivex_preset_at(0, nullptr).code, LUMIVEX_INVALID_ARGUMENT);
  EXPECT_EQ(lumivex_format_at(0, nullptr).code, LUMIVEX_INVALID_ARGUMENT);

  // A result that is done says nothing.
  lumivex_setting s{};
  const lumivex_result done = lumivex_setting_at(0, &s);
  EXPECT_EQ(done.code, LUMIVEX_OK);
  EXPECT_STREQ(done.message, "");
}

// Sets key to value in text with lumivex_settings_set, which must succeed.
std::string Edited(const std::string &text, const char *key, const char *value) {
  lumivex_bytes *bytes = nullptr;
  const lumivex_result result = lumivex_settings_set(text.data(), text.size(), key, value, &bytes);
  EXPECT_EQ(result.code, LUMIVEX_OK) << Said(result);
  if (result.code != LUMIVEX_OK) {
    return "(failed)";
  }
  const TBytesPtr owned(bytes);
  return Text(*bytes);
}

// The value the plug-in's lookup reads for key in text ("(none)" when the
// key has no line).
std::string ReadBack(const std::string &text, std::u16string_view key) {
  const std::array<std::u16string_view, 1> keys = {key};
  const TProfileText found = LookupProfileText(text, u"Setup", keys);
  return found.KeyFound[0] ? Utf16ToUtf8Shown(found.Values[0]) : "(none)";
}

// A key's value is set where the plug-in reads it, and everything else stays.
TEST(MeshLibrary, SettingsEditAsThePluginReads) {
  using test::Utf16BeWithBom;
  using test::Utf16LeWithBom;
  struct Case {
    const char *Name;
    std::string Text;
    const char *Key;
    const char *Value;
    std::string Want;
  };
  const Case cases[] = {
      {"the value replaced", "[Setup]\nPanelType=5\nPanelCount=4\n", "PanelType", "3",
       "[Setup]\nPanelType=3\nPanelCount=4\n"},
      // \x1f is no blank to the plug-in: that line is key "PanelType\x1f", so
      // PanelType gets a line of its own.
      {"a unit separator in the key", "[Setup]\nPanelType\x1f=5\n", "PanelType", "3",
       "[Setup]\nPanelType\x1f=5\nPanelType=3\n"},
      {"blanks the plug-in trims, another case, CR LF kept",
       "[Setup]\r\n \tpaneltype \v= \f5 \x1a\r\nPanelCount=2\r\n", "PANELTYPE", "3",
       "[Setup]\r\n \tpaneltype \v= \f3\r\nPanelCount=2\r\n"},
      {"the first occurrence", "[Setup]\nPanelType=1\nPanelType=2\n", "PanelType", "3",
       "[Setup]\nPanelType=3\nPanelType=2\n"},
      {"the first [Setup] only",
       "[Setup]\nPanelCount=4\n\n[Other]\nPanelType=1\n[SETUP]\nPanelType=2\n", "PanelType", "3",
       "[Setup]\nPanelCount=4\nPanelType=3\n\n[Other]\nPanelType=1\n[SETUP]\nPanelType=2\n"},
      {"a key before any section", "PanelType=1\n[Setup]\n", "PanelType", "3",
       "PanelType=1\n[Setup]\nPanelType=3\n"},
      {"a quoted value", "[Setup]\nPanelType=\"5\"\n", "PanelType", "3", "[Setup]\nPanelType=3\n"},
      {"a value that needs quotes", "[Setup]\nPanelType=5\n", "PanelType", "'6'",
       "[Setup]\nPanelType=\"'6'\"\n"},
      {"blanks at a value's ends", "[Setup]\n", "PanelType", " 6 ", "[Setup]\nPanelType=\" 6 \"\n"},
      {"an empty value", "[Setup]\nPanelType=5\n", "PanelType", "", "[Setup]\nPanelType=\n"},
      {"a NUL ends the key", std::string("[Setup]\nPanelType\0junk=5\n", 25), "PanelType", "3",
       std::string("[Setup]\nPanelType\0junk=3\n", 25)},
      {"the section's header as the plug-in reads it", "  [ setup ] more\nPanelType=1", "PanelType",
       "3", "  [ setup ] more\nPanelType=3"},
      {"added after the section's last line that is not blank",
       "[Setup]\nPanelCount=2\n\n\n[Next]\n", "PanelType", "3",
       "[Setup]\nPanelCount=2\nPanelType=3\n\n\n[Next]\n"},
      {"added after a last line without a line end", "[Setup]\nPanelCount=2", "PanelType", "3",
       "[Setup]\nPanelCount=2\nPanelType=3"},
      {"added after the header alone", "[Setup]", "PanelType", "3", "[Setup]\nPanelType=3"},
      {"lone CRs", "[Setup]\rPanelCount=2\r", "PanelType", "3",
       "[Setup]\rPanelCount=2\rPanelType=3\r"},
      {"a section that only looks like [Setup]", "[Set up]\nPanelType=1\n", "PanelType", "3",
       "[Set up]\nPanelType=1\n\n[Setup]\nPanelType=3\n"},
      {"no section, no line end", "; notes\r\n[Other]\r\nA=1", "PanelType", "3",
       "; notes\r\n[Other]\r\nA=1\r\n\r\n[Setup]\r\nPanelType=3\r\n"},
      {"an empty text", "", "PanelTwisted", "1", "[Setup]\nPanelTwisted=1\n"},
      {"UTF-16LE", Utf16LeWithBom(u"[Setup]\r\nPanelType=5\r\n"), "PanelType", "3",
       Utf16LeWithBom(u"[Setup]\r\nPanelType=3\r\n")},
      {"UTF-16BE, a key added", Utf16BeWithBom(u"[Setup]\nPanelCount=5\n"), "PanelType",
       "\xE2\x82\xAC", Utf16BeWithBom(u"[Setup]\nPanelCount=5\nPanelType=\u20AC\n")},
      {"UTF-16LE, the section added", Utf16LeWithBom(u"[Other]\n"), "PanelType", "4",
       Utf16LeWithBom(u"[Other]\n\n[Setup]\nPanelType=4\n")},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[Setup]\nPanelType=5\n", "PanelType",
       "\xCE\xA9", "\xEF\xBB\xBF[Setup]\nPanelType=\xCE\xA9\n"},
      {"code page 1252", "[Setup]\nPanelType=5\n", "PanelType", "\xE2\x82\xAC\xC3\xA9",
       "[Setup]\nPanelType=\x80\xE9\n"},
  };
  for (const Case &c : cases) {
    const std::string got = Edited(c.Text, c.Key, c.Value);
    EXPECT_EQ(got, c.Want) << c.Name;
    // Whatever the case, the plug-in's lookup reads the value back.
    const std::string key(c.Key);
    std::u16string wideKey(key.begin(), key.end());
    std::string want = c.Value;
    EXPECT_EQ(ReadBack(got, wideKey), want) << c.Name;
  }

  // The case from Blender: the plug-in itself reads PanelType 3 afterwards.
  const TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  ASSERT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  const std::string edited = Edited("[Setup]\nPanelType\x1f=5\n", "PanelType", "3");
  const TShapePtr shape = RunText(plugin.Exec(), edited, "edited.ini");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->values[0], 3);
  EXPECT_EQ(shape->unit_count, 3);
}

// An edit that cannot be made as the plug-in reads it is refused, and says why.
TEST(MeshLibrary, SettingsEditRefusals) {
  const std::string setup = "[Setup]\nPanelType=5\n";
  const std::string longValue(kProfileValueMax + 1, '7');
  struct Case {
    std::string Text;
    const char *Key;
    const char *Value;
    std::int32_t Code;
    std::string Message;
  };
  const Case cases[] = {
      {setup, "Colour", "3", LUMIVEX_NO_SUCH_KEY,
       "Colour is not a key of [Setup] (the keys are PanelType, PanelDimension, PanelCount, "
       "PanelHeight, PanelTwisted)"},
      {setup, "PanelType\x1f", "3", LUMIVEX_NO_SUCH_KEY,
       "PanelType\\x1f is not a key of [Setup] (the keys are PanelType, PanelDimension, "
       "PanelCount, PanelHeight, PanelTwisted)"},
      {setup, " PanelType", "3", LUMIVEX_NO_SUCH_KEY,
       " PanelType is not a key of [Setup] (the keys are PanelType, PanelDimension, PanelCount, "
       "PanelHeight, PanelTwisted)"},
      {setup, "PanelType", "3\n4", LUMIVEX_INVALID_ARGUMENT,
       "the value 3\\n4 holds a line break or NUL, which ends it for the plug-in"},
      {setup, "PanelType", "3\r", LUMIVEX_INVALID_ARGUMENT,
       "the value 3\\r holds a line break or NUL, which ends it for the plug-in"},
      {setup, "PanelType", "\xFF", LUMIVEX_INVALID_ARGUMENT, "the value \xEF\xBF\xBD is not UTF-8"},
      {setup, "PanelType", "\xCE\xA9", LUMIVEX_INVALID_ARGUMENT,
       "the value \xCE\xA9 has a character the settings text's encoding (code page 1252) cannot "
       "hold"},
      {setup, "PanelType", longValue.c_str(), LUMIVEX_INVALID_ARGUMENT,
       "the value " + longValue +
           " cannot be written so that the plug-in reads it back (at "
           "most 2047 characters)"},
  };
  for (const Case &c : cases) {
    lumivex_bytes *bytes = kCanaryBytes;
    const lumivex_result result =
        lumivex_settings_set(c.Text.data(), c.Text.size(), c.Key, c.Value, &bytes);
    EXPECT_EQ(result.code, c.Code) << c.Key << " " << Said(result);
    EXPECT_EQ(result.message, c.Message) << c.Key;
    EXPECT_EQ(bytes, kCanaryBytes) << c.Key;
  }
  lumivex_bytes *bytes = kCanaryBytes;
  EXPECT_EQ(lumivex_settings_set(nullptr, 3, "PanelType", "3", &bytes).code,
            LUMIVEX_INVALID_ARGUMENT);
  EXPECT_EQ(lumivex_settings_set(setup.data(), setup.size(), nullptr, "3", &bytes).code,
            LUMIVEX_INVALID_ARGUMENT);
  EXPECT_EQ(lumivex_settings_set(setup.data(), setup.size(), "PanelType", nullptr, &bytes).code,
            LUMIVEX_INVALID_ARGUMENT);
  EXPECT_EQ(bytes, kCanaryBytes);
  EXPECT_EQ(lumivex_settings_set(setup.data(), setup.size(), "PanelType", "3", nullptr).code,
            LUMIVEX_INVALID_ARGUMENT);
  // No text at all is an empty one.
  ASSERT_EQ(lumivex_settings_set(nullptr, 0, "PanelType", "3", &bytes).code, LUMIVEX_OK);
  EXPECT_EQ(Text(*bytes), "[Setup]\nPanelType=3\n");
  lumivex_bytes_free(bytes);
}

// The print options are uPrintOptions' table, row by row, and their check
// says what lumivex-host says of the same value on its command line.
TEST(MeshLibrary, PrintOptionsAreLumivexHostsOptions) {
  const auto options = PrintOptions();
  ASSERT_EQ(lumivex_print_option_count(), static_cast<std::int32_t>(options.size()));
  const char *const names[] = {
      "thickness", "print-size", "filaments",
      "base",      "size",       "true-scale"}; // the order of lumivex_print_options's fields
  for (std::size_t i = 0; i < options.size(); ++i) {
    lumivex_print_option o{};
    ASSERT_EQ(lumivex_print_option_at(static_cast<std::int32_t>(i), &o).code, LUMIVEX_OK);
    const TPrintOption &want = options[i];
    EXPECT_STREQ(o.name, names[i]);
    EXPECT_EQ(o.option, "--" + std::string(names[i]));
    EXPECT_EQ(o.kind, static_cast<std::int32_t>(want.Kind)) << o.name;
    EXPECT_EQ(o.min, want.Min) << o.name;
    EXPECT_EQ(o.max, want.Max) << o.name;
    EXPECT_EQ(o.default_value, want.Default) << o.name;
    EXPECT_EQ(o.default_words, want.DefaultWords) << o.name;
    EXPECT_EQ(o.unit, want.Unit) << o.name;
    EXPECT_EQ(o.meaning, want.Meaning) << o.name;
    EXPECT_EQ(o.help, OptionHelp(want)) << o.name;
  }
  lumivex_print_option canary;
  std::memset(&canary, 0xC3, sizeof canary);
  lumivex_print_option o = canary;
  const lumivex_result none = lumivex_print_option_at(6, &o);
  EXPECT_EQ(none.code, LUMIVEX_OUT_OF_RANGE);
  EXPECT_STREQ(none.message, "no print option number 6 (there are 6)");
  EXPECT_EQ(std::memcmp(&o, &canary, sizeof o), 0);
  EXPECT_EQ(lumivex_print_option_at(0, nullptr).code, LUMIVEX_INVALID_ARGUMENT);

  // The ranges' ends are in, a step beyond is out, with lumivex-host's words.
  const TempDir dir;
  const auto settings = dir.Write("s.ini", "[Setup]\n");
  struct Case {
    lumivex_print_options Options;
    std::vector<std::string> Host; // the same on lumivex-host's command line
  };
  const auto with = [](double thickness, double size, std::int32_t filaments, double base,
                       std::int32_t pixels) {
    return lumivex_print_options{thickness, size, filaments, base, pixels, 0};
  };
  const Case cases[] = {
      {with(0.2, 0, 0, 0, 0), {"--thickness", "0.2"}},
      {with(100, 10000, 0, 0, 0), {"--thickness", "100", "--print-size", "10000"}},
      {with(0, 1, 64, 10, 0), {"--print-size", "1", "--filaments", "64", "--base", "10"}},
      {with(0, 0, 1, 0.2, 16), {"--filaments", "1", "--base", "0.2", "--size", "16"}},
      {with(0, 0, 0, 0, 8192), {"--size", "8192"}},
      {with(0.19, 0, 0, 0, 0), {"--thickness", "0.19"}},
      {with(100.5, 0, 0, 0, 0), {"--thickness", "100.5"}},
      {with(0, 0.5, 0, 0, 0), {"--print-size", "0.5"}},
      {with(0, 10001, 0, 0, 0), {"--print-size", "10001"}},
      {with(0, 0, 65, 0, 0), {"--filaments", "65"}},
      {with(0, 0, -2, 0, 0), {"--filaments=-2"}},
      {with(0, 0, 0, 0.1, 0), {"--base", "0.1"}},
      {with(0, 0, 0, 10.5, 0), {"--base", "10.5"}},
      {with(0, 0, 0, 0, 15), {"--size", "15"}},
      {with(0, 0, 0, 0, 8193), {"--size", "8193"}},
      {with(0, 0, 0, 0, -800), {"--size=-800"}},
  };
  for (const Case &c : cases) {
    std::string label;
    for (const std::string &arg : c.Host) {
      label += arg + " ";
    }
    const lumivex_result result = lumivex_print_options_check(&c.Options);
    const std::string message = result.message;
    std::vector<std::string> args = c.Host;
    args.insert(args.end(), {"--3mf", (dir.Path() / "s.3mf").string()});
    const auto [status, err] = RunHost(dir, settings, args);
    if (status == 0) {
      EXPECT_EQ(result.code, LUMIVEX_OK) << label << message;
      EXPECT_EQ(message, "") << label;
    } else {
      EXPECT_EQ(result.code, LUMIVEX_OUT_OF_RANGE) << label;
      EXPECT_EQ("lumivex-host: " + message + " (see --help)\n", err) << label;
    }
  }
  EXPECT_EQ(lumivex_print_options_check(nullptr).code, LUMIVEX_OK);
}

// The library's private copy is lumivex-host's: a temporary folder that
// others could swap is refused by both, in the same words, and no run happens.
TEST(MeshLibrary, AnUnsafeTemporaryFolderIsRefusedAsByTheHost) {
  gSeen = {};
  const TempDir dir;
  const auto open = dir.Path() / "open";
  std::filesystem::create_directory(open);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0); // others may write, no sticky bit
  const auto settings = dir.Write("s.ini", "[Setup]\nPanelType=3\n");
  const char *saved = std::getenv("TMPDIR");
  const std::string savedText = saved == nullptr ? "" : saved;
  ASSERT_EQ(::setenv("TMPDIR", open.c_str(), 1), 0);
  lumivex_shape *shape = kCanaryShape;
  const std::string text = "[Setup]\nPanelType=3\n";
  const lumivex_result result =
      lumivex_shape_run_text(SeeingExec, text.data(), text.size(), "s.ini", &shape);
  const std::string message = result.message;
  const auto [status, err] = RunHost(dir, settings, {});
  if (saved == nullptr) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", savedText.c_str(), 1);
  }
  const std::string why =
      "others may write to the temporary folder " + open.string() + " and it has no sticky bit";
  EXPECT_EQ(result.code, LUMIVEX_CANNOT_READ) << message;
  EXPECT_EQ(message, "cannot copy the settings s.ini: " + why);
  EXPECT_EQ(shape, kCanaryShape);
  EXPECT_FALSE(gSeen.Called);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("cannot copy the settings file " + settings.string() + ": " + why),
            std::string::npos)
      << err;
}

// A message longer than the library keeps is cut at a character, and said so.
TEST(MeshLibrary, LongMessagesAreCutWhole) {
  const std::string setup = "[Setup]\n";
  const std::string key = "\xC3\xA9" + std::string(5000, 'k'); // a key no table holds
  lumivex_bytes *bytes = kCanaryBytes;
  const lumivex_result result =
      lumivex_settings_set(setup.data(), setup.size(), key.c_str(), "1", &bytes);
  EXPECT_EQ(result.code, LUMIVEX_NO_SUCH_KEY);
  const std::string message = result.message;
  EXPECT_LT(message.size(), 4096U);
  EXPECT_EQ(message.rfind("\xC3\xA9kkk", 0), 0U);
  EXPECT_EQ(message.substr(message.size() - 3), "\xE2\x80\xA6");
  EXPECT_EQ(bytes, kCanaryBytes);
}

// The lines of /proc/self/maps that name path.
std::vector<std::string> MappedLines(const std::filesystem::path &path) {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> lines;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(path.string()) != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The library can be closed after any call, a failure's message included: a
// front end (the Blender add-on) unloads it when it is disabled.
TEST(MeshLibrary, TheLibraryUnloadsAfterItsCalls) {
  const TempDir dir;
  const auto copy = dir.Path() / "lumivex_shape_copy.so";
  std::filesystem::copy_file(LUMIVEX_SHAPE_LIBRARY_PATH, copy);
  void *library = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using TSet =
      lumivex_result (*)(const char *, std::size_t, const char *, const char *, lumivex_bytes **);
  auto set = reinterpret_cast<TSet>(::dlsym(library, "lumivex_settings_set"));
  ASSERT_NE(set, nullptr);
  lumivex_bytes *bytes = kCanaryBytes;
  EXPECT_EQ(set("", 0, "Colour", "1", &bytes).code, LUMIVEX_NO_SUCH_KEY);
  EXPECT_FALSE(MappedLines(copy).empty());
  ASSERT_EQ(::dlclose(library), 0);
  EXPECT_EQ(MappedLines(copy), std::vector<std::string>()) << "the library stays loaded";
}

} // namespace
