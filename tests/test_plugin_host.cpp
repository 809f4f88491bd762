// The built plug-in as a host sees it: loaded at run time (dlopen, LoadLibraryW) and
// called through the two exports on a canary-filled record.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "lumivex/plugin.h"
#include "support.h"
#include "uBuildShape.h"
#include "uPanelConfig.h"
#include "uPluginLoader.h"

namespace lumivex {
namespace {

class PluginHost : public testing::Test {
protected:
  static void SetUpTestSuite() {
    plugin_ = std::make_unique<host::TLoadedPlugin>(test::PluginPath(LUMIVEX_PLUGIN_PATH));
    ASSERT_TRUE(plugin_->Loaded().Ok()) << plugin_->Loaded().Error();
    name_ = plugin_->Name();
    exec_ = plugin_->Exec();
  }
  static void TearDownTestSuite() { plugin_.reset(); }

  // Runs the plug-in with a settings path (or none) on a canary record.
  static std::vector<std::uint8_t> Run(const std::u16string *path) {
    std::vector<std::uint8_t> record = test::CanaryRecord();
    const test::TPathCell cell = path != nullptr ? test::TPathCell(*path) : test::TPathCell();
    exec_(cell.Cell(), record.data());
    return record;
  }

  // The record the same settings give when built in this process.
  static std::vector<std::uint8_t> Expected(const std::u16string &path) {
    std::vector<std::uint8_t> record = test::CanaryRecord();
    BuildShape(reinterpret_cast<TShapeGrid *>(record.data()),
               LoadSettings(test::TPathCell(path).Text()));
    return record;
  }

  static inline std::unique_ptr<host::TLoadedPlugin> plugin_;
  static inline PluginNameKV7Fn name_ = nullptr;
  static inline PluginExecKV7Fn exec_ = nullptr;
};

TEST_F(PluginHost, DisplayNameIsStatic) {
  ASSERT_NE(name_, nullptr);
  const std::uint16_t *first = name_();
  EXPECT_EQ(first, name_());
  const std::u16string expected = u"Lumivex,7";
  ASSERT_TRUE(first != nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(first)), expected);
}

TEST_F(PluginHost, DefaultsTouchOnlyTheRecordsOwnBytes) {
  ASSERT_NE(exec_, nullptr);
  const std::vector<std::uint8_t> record = Run(nullptr);
  EXPECT_EQ(test::HostBytesChanged(record.data(), record.size()), std::vector<std::size_t>{});
  const auto *grid = reinterpret_cast<const TShapeGrid *>(record.data());
  EXPECT_EQ(grid->Kind, 2);
  EXPECT_EQ(grid->RowCount, 5);
  EXPECT_EQ(grid->ColCount, 257);
  // One unit of group 0 in columns 196..256; columns 0..194 collapse to the origin.
  for (int col = 0; col < kColumnCount; ++col) {
    for (int row = 0; row < kGridRows; ++row) {
      if (col >= 196) {
        ASSERT_EQ(grid->Groups[row][col], 0);
      } else {
        ASSERT_TRUE(test::GroupUntouched(*grid, row, col));
      }
      if (col <= 194) {
        ASSERT_EQ(grid->Points[row][col][0], 0.0);
        ASSERT_EQ(grid->Points[row][col][2], 0.0);
      }
    }
  }
}

TEST_F(PluginHost, SameRecordAsTheCodeItIsBuiltFrom) {
  test::TempDir dir;
  const char *files[] = {
      "[Setup]\nPanelType=4\nPanelDimension=3\nPanelTwisted=1\n",
      "\xEF\xBB\xBF[setup]\r\npaneltype = 0x6\r\nPanelCount='4'\r\nPanelHeight=4\r\n",
      "[Setup]\nPanelType=5\nPanelHeight=3\nPanelCount=2\n",
      "[Setup]\nPanelType=9\n",
      "[Setup]\nPanelHeight=0\nPanelDimension=7\nPanelCount=-3\n",
  };
  int i = 0;
  for (const char *text : files) {
    // A folder and file name outside ASCII, to carry the path through UTF-16.
    const std::u16string path =
        dir.Write("r\xC3\xA9glage-\xF0\x9D\x94\x98-" + std::to_string(i++) + ".ini", text)
            .u16string();
    const std::vector<std::uint8_t> got = Run(&path);
    const std::vector<std::uint8_t> expected = Expected(path);
    ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size()), 0) << text;
    EXPECT_EQ(test::HostBytesChanged(got.data(), got.size()), std::vector<std::size_t>{});
  }
}

TEST_F(PluginHost, NullArgumentsDoNoHarm) {
  const std::vector<std::uint8_t> withNullPath = Run(nullptr);
  std::vector<std::uint8_t> record = test::CanaryRecord();
  exec_(nullptr, record.data()); // no cell at all: no settings file
  EXPECT_EQ(std::memcmp(record.data(), withNullPath.data(), record.size()), 0);
  exec_(nullptr, nullptr); // no record: nothing to do
}

// --- hostile paths and files ---

// A run that waits on one of these never ends: the test's time limit in CTest
// reports it.
TEST_F(PluginHost, PathsThatNameNoSettingsGiveTheDefaultsPromptly) {
  test::TempDir dir;
  const std::vector<std::uint8_t> defaults = Run(nullptr);
  std::vector<std::u16string> paths = {
      dir.Path().u16string(), // a folder
      u"",                    // empty
      (dir.Path() / "missing.ini").u16string(),
  };
#if defined(_WIN32)
  paths.push_back(u"NUL"); // the null device
#else
  const std::filesystem::path fifo = dir.Path() / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo.u16string()); // a FIFO nobody writes to
  paths.push_back(u"/dev/zero");     // endless zeros
  paths.push_back(u"/dev/urandom");  // endless noise
  paths.push_back(u"/dev/null");
  paths.push_back(u"/tmp/" + std::u16string(1, char16_t(0xDC01)) + u".ini"); // not UTF-16
#endif
  for (const std::u16string &path : paths) {
    const std::vector<std::uint8_t> got = Run(&path);
    EXPECT_EQ(std::memcmp(got.data(), defaults.data(), got.size()), 0)
        << std::string(path.begin(), path.end());
  }
}

#if !defined(_WIN32)

TEST_F(PluginHost, UnreadableFileGivesTheDefaults) {
  // Root reads any file, so the run happens as an unprivileged user in a child.
  test::TempDir dir;
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  const std::filesystem::path locked = dir.Write("locked.ini", "[Setup]\nPanelType=5\n");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const std::u16string path = locked.u16string();
  const std::vector<std::uint8_t> defaults = Run(nullptr);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    const std::vector<std::uint8_t> got = Run(&path);
    ::_exit(std::memcmp(got.data(), defaults.data(), got.size()) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop privileges";
}

// Runs the memory probe on a settings file: units placed and peak KiB.
std::pair<int, long> ProbeRun(const std::filesystem::path &settings) {
  const char *probe = std::getenv("LUMIVEX_MEMORY_PROBE");
  const std::string command = std::string(probe != nullptr ? probe : "settings_memory_probe") +
                              " '" + settings.string() + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  int units = -1;
  long peak = -1;
  if (pipe != nullptr) {
    if (std::fscanf(pipe, "units=%d peak_kib=%ld", &units, &peak) != 2) {
      units = -1;
    }
    ::pclose(pipe);
  }
  return {units, peak};
}

// A settings file of about megabytes MiB of other keys, then the section.
std::filesystem::path HugeSettings(const test::TempDir &dir, const std::string &name,
                                   int megabytes) {
  const std::filesystem::path path = dir.Path() / name;
  std::ofstream out(path, std::ios::binary);
  const std::string line = "[Other]\nSomeKey=" + std::string(1000, 'v') + "\n";
  for (std::size_t written = 0; written < std::size_t(megabytes) << 20; written += line.size()) {
    out << line;
  }
  out << "[Setup]\nPanelType=6\n";
  return path;
}

TEST_F(PluginHost, HugeSettingsFileIsReadToTheEndInBoundedMemory) {
  test::TempDir dir;
  const auto [smallUnits, smallPeak] = ProbeRun(HugeSettings(dir, "small.ini", 1));
  const auto [hugeUnits, hugePeak] = ProbeRun(HugeSettings(dir, "huge.ini", 63));
  EXPECT_EQ(smallUnits, 4); // preset 6, found after all the other lines
  EXPECT_EQ(hugeUnits, 4);
  ASSERT_GT(smallPeak, 0);
  EXPECT_LT(hugePeak - smallPeak, 4096) << smallPeak << " KiB vs " << hugePeak << " KiB";
}

#endif

// --- every value of every key ---

// What a key's value becomes, by the rules hosts are told: in range, or the default.
TPanelConfig ExpectedConfig(const std::int32_t (&v)[5]) {
  TPanelConfig c;
  c.Preset = v[0];
  c.Dimension = (v[1] >= 0 && v[1] <= 3) ? v[1] : 1;
  c.Count = v[2] >= 0 ? v[2] : 8;
  c.ColumnStep = v[3] >= 1 ? v[3] : 2;
  c.Twisted = v[4] != 0;
  return c;
}

TEST_F(PluginHost, EveryValueOfEveryKeyEndsWithTheRecordTheRulesGive) {
  const std::int32_t edges[] = {0, 1, -1, 3, 4, 255, 256, 257, INT32_MAX, INT32_MIN, 2, 64};
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int> pick(0, 2 * int(std::size(edges)) - 1);
  const auto draw = [&] {
    const int k = pick(random);
    return k < int(std::size(edges)) ? edges[k] : any(random);
  };

  test::TempDir dir;
  std::vector<std::uint8_t> expected = test::CanaryRecord();
  for (int run = 0; run < 400; ++run) {
    std::int32_t values[5];
    for (std::int32_t &v : values) {
      v = draw();
    }
    std::string text = "[Setup]\n";
    const char *keys[] = {"PanelType", "PanelDimension", "PanelCount", "PanelHeight",
                          "PanelTwisted"};
    for (int k = 0; k < 5; ++k) {
      char number[32];
      // Half of them in hexadecimal, as a host's settings writer might.
      if (run % 2 == 1) {
        const std::int64_t v = values[k];
        std::snprintf(number, sizeof number, "%s$%llX", v < 0 ? "-" : "",
                      static_cast<unsigned long long>(v < 0 ? -v : v));
      } else {
        std::snprintf(number, sizeof number, "%d", values[k]);
      }
      text += std::string(keys[k]) + "=" + number + "\n";
    }
    const std::u16string path = dir.Write("p.ini", text).u16string();

    const std::vector<std::uint8_t> got = Run(&path);
    ASSERT_EQ(test::HostBytesChanged(got.data(), got.size()), std::vector<std::size_t>{}) << text;

    std::fill(expected.begin(), expected.end(), test::kCanary);
    BuildShape(reinterpret_cast<TShapeGrid *>(expected.data()), ExpectedConfig(values));
    ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size()), 0) << text;
  }
}

} // namespace
} // namespace lumivex
