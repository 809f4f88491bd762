// The settings file read once: the plug-in, called as any host calls it, reads
// a private copy of the bytes the host explains, so that a file replaced,
// rewritten or removed after the reading changes neither.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support.h"
#include "uPluginLoader.h"
#include "uSettingsExplain.h"
#include "uSettingsSnapshot.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"

namespace lumivex {
namespace {

namespace fs = std::filesystem;

// The units the plug-in places when handed path.
int UnitsPlaced(const fs::path &path) {
  static const host::TLoadedPlugin plugin(test::PluginPath(LUMIVEX_PLUGIN_PATH));
  EXPECT_TRUE(plugin.Loaded().Ok()) << plugin.Loaded().Error();
  std::vector<std::uint8_t> record = shape::NewRecord();
  const std::u16string text = path.u16string();
  std::vector<std::uint16_t> units(text.begin(), text.end());
  units.push_back(0);
  const std::uint16_t *cell = units.data();
  plugin.Exec()(&cell, record.data());
  return static_cast<int>(shape::MeshFromRecord(record.data()).Units.size());
}

TEST(SettingsSnapshot, TheFileChangedAfterTheReadingChangesNothing) {
  struct Case {
    const char *Name;
    void (*Change)(const test::TempDir &dir, const fs::path &settings);
  };
  const Case cases[] = {
      {"renamed over",
       [](const test::TempDir &dir, const fs::path &settings) {
         fs::rename(dir.Write("new.ini", "[Setup]\nPanelType=0\n"), settings);
       }},
      {"rewritten in place",
       [](const test::TempDir &, const fs::path &settings) {
         std::ofstream(settings, std::ios::trunc) << "[Setup]\nPanelType=5\n";
       }},
      {"removed", [](const test::TempDir &, const fs::path &settings) { fs::remove(settings); }},
  };
  for (const Case &c : cases) {
    const test::TempDir dir;
    const fs::path settings = dir.Write("shape.ini", "[Setup]\nPanelType=3\n");
    const host::TSettingsSnapshot snapshot(settings);
    ASSERT_TRUE(snapshot.Copied()) << snapshot.Copied().Error();
    c.Change(dir, settings);
    const shape::TSettingsReport report =
        shape::ExplainSettingsBytes(snapshot.Read(), snapshot.Bytes());
    EXPECT_EQ(report.Config.Preset, 3) << c.Name;
    EXPECT_EQ(UnitsPlaced(snapshot.CopyPath()), shape::UnitsWanted(report.Config)) << c.Name;
    EXPECT_EQ(UnitsPlaced(snapshot.CopyPath()), 3) << c.Name;
  }
}

// The copy lies in a folder only its user can enter, and goes with it.
TEST(SettingsSnapshot, ThePrivateCopyIsGoneAfterwards) {
  const test::TempDir dir;
  const fs::path settings = dir.Write("shape.ini", "[Setup]\nPanelCount=4\n");
  fs::path folder;
  {
    host::TSettingsSnapshot snapshot(settings);
    ASSERT_TRUE(snapshot.Copied()) << snapshot.Copied().Error();
    folder = snapshot.CopyPath().parent_path();
    EXPECT_NE(folder, settings.parent_path());
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(snapshot.CopyPath()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream copy(snapshot.CopyPath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "[Setup]\nPanelCount=4\n");
    snapshot.Remove();
    EXPECT_FALSE(fs::exists(folder));
  }
  {
    const host::TSettingsSnapshot snapshot(settings);
    folder = snapshot.CopyPath().parent_path();
    EXPECT_TRUE(fs::exists(snapshot.CopyPath()));
  }
  EXPECT_FALSE(fs::exists(folder));
}

// A file that cannot be read gives the plug-in a name where no file is: the
// defaults, as the explanation says, even if one appears meanwhile.
TEST(SettingsSnapshot, AFileThatCannotBeReadStaysUnreadForThePlugin) {
  const test::TempDir dir;
  const fs::path fifo = dir.Path() / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const host::TSettingsSnapshot snapshot(fifo);
  ASSERT_TRUE(snapshot.Copied()) << snapshot.Copied().Error();
  EXPECT_EQ(snapshot.Read(), TSettingsRead::NoFile);
  EXPECT_FALSE(fs::exists(snapshot.CopyPath()));
  fs::remove(fifo);
  dir.Write("fifo.ini", "[Setup]\nPanelType=5\n");
  const shape::TSettingsReport report =
      shape::ExplainSettingsBytes(snapshot.Read(), snapshot.Bytes());
  EXPECT_EQ(report.Problem, shape::TSettingsProblem::Unreadable);
  EXPECT_EQ(UnitsPlaced(snapshot.CopyPath()), 1); // preset 0: the defaults
}

// A file longer than the reading bound: the line the bound cuts counts for
// nothing in the explanation, and for nothing in the plug-in's reading of
// the copy either.
TEST(SettingsSnapshot, AFileCutAtTheBoundIsCutAtTheSamePlaceForThePlugin) {
  const test::TempDir dir;
  // The bound falls between "PanelType=5" and "6": taken whole, that line
  // would give preset 5; cut, it gives nothing and preset 0 is used.
  std::string text = "[Setup]\n;";
  const std::string last = "\nPanelType=5";
  text.append(kSettingsReadMax - text.size() - last.size(), ' ');
  text += last + "6\n";
  const fs::path settings = dir.Write("big.ini", text);
  const host::TSettingsSnapshot snapshot(settings);
  ASSERT_TRUE(snapshot.Copied()) << snapshot.Copied().Error();
  EXPECT_EQ(snapshot.Read(), TSettingsRead::Bounded);
  EXPECT_EQ(snapshot.Bytes().size(), kSettingsReadMax);
  const shape::TSettingsReport report =
      shape::ExplainSettingsBytes(snapshot.Read(), snapshot.Bytes());
  EXPECT_EQ(report.Config.Preset, 0);
  EXPECT_EQ(UnitsPlaced(snapshot.CopyPath()), 1);
}

} // namespace
// Where no private copy can be made, the snapshot says why in one whole
// sentence, naming the settings file and the temporary folder, and still
// holds the bytes it read; no copy path is handed out.
TEST(SettingsSnapshot, SaysWholeWhyNoCopyCanBeMade) {
  const test::TempDir dir;
  const fs::path settings = dir.Write("s.ini", "[Setup]\nPanelType=3\n");
  const fs::path open = dir.Path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  struct Case {
    fs::path Temp;
    std::string Why; // after "cannot copy the settings file S: "
  };
  const Case cases[] = {
      {dir.Path() / "missing", "no temporary folder: No such file or directory"},
      {open,
       "others may write to the temporary folder " + open.string() + " and it has no sticky bit"},
  };
  const char *was = std::getenv("TMPDIR");
  const std::string saved = was != nullptr ? was : "";
  for (const Case &c : cases) {
    ::setenv("TMPDIR", c.Temp.c_str(), 1);
    const host::TSettingsSnapshot snapshot(settings);
    EXPECT_EQ(snapshot.Copied().Error(),
              "cannot copy the settings file " + settings.string() + ": " + c.Why);
    EXPECT_TRUE(snapshot.CopyPath().empty()) << snapshot.CopyPath();
    EXPECT_EQ(snapshot.Bytes(), "[Setup]\nPanelType=3\n");
  }
  if (was != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

} // namespace lumivex
