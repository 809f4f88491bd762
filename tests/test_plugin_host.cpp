// The built plug-in as a host sees it: loaded with dlopen, called through
// the two exports on a canary-filled record.
#include <dlfcn.h>

#include <cstring>

#include <gtest/gtest.h>

#include "lumivex/plugin.h"
#include "support.h"
#include "uBuildShape.h"
#include "uPanelConfig.h"

namespace lumivex {
namespace {

class PluginHost : public testing::Test {
protected:
  static void SetUpTestSuite() {
    handle_ = ::dlopen(LUMIVEX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    name_ = reinterpret_cast<PluginNameKV7Fn>(::dlsym(handle_, "PluginNameKV7"));
    exec_ = reinterpret_cast<PluginExecKV7Fn>(::dlsym(handle_, "PluginExecKV7"));
  }
  static void TearDownTestSuite() {
    if (handle_ != nullptr) {
      ::dlclose(handle_);
    }
  }

  // Runs the plug-in with a settings path (or none) on a canary record.
  static std::vector<std::uint8_t> Run(const std::u16string *path) {
    std::vector<std::uint8_t> record(LUMIVEX_GRID_MIN_SIZE + 64, test::kCanary);
    std::vector<std::uint16_t> text;
    if (path != nullptr) {
      text.assign(path->begin(), path->end());
      text.push_back(0);
    }
    const std::uint16_t *cell = path != nullptr ? text.data() : nullptr;
    exec_(&cell, record.data());
    return record;
  }

  // The record the same settings give when built in this process.
  static std::vector<std::uint8_t> Expected(const std::u16string &path) {
    std::vector<std::uint8_t> record(LUMIVEX_GRID_MIN_SIZE + 64, test::kCanary);
    LoadSettings(path);
    BuildShape(reinterpret_cast<TShapeGrid *>(record.data()));
    return record;
  }

  static inline void *handle_ = nullptr;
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
  EXPECT_EQ(test::HostBytesChanged(record.data()), std::vector<std::size_t>{});
  for (std::size_t i = LUMIVEX_GRID_GROUPS_END; i < record.size(); ++i) {
    ASSERT_EQ(record[i], test::kCanary) << i;
  }
  const auto *grid = reinterpret_cast<const TShapeGrid *>(record.data());
  EXPECT_EQ(grid->Kind, 2);
  EXPECT_EQ(grid->RowCount, 5);
  EXPECT_EQ(grid->ColCount, 257);
  // One unit of group 0 in columns 196..256; columns 0..194 collapse to the origin.
  for (int col = 0; col < kGridStride; ++col) {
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
    const std::u16string path = test::HostPath(
        dir.Write("r\xC3\xA9glage-\xF0\x9D\x94\x98-" + std::to_string(i++) + ".ini", text));
    const std::vector<std::uint8_t> got = Run(&path);
    const std::vector<std::uint8_t> expected = Expected(path);
    ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size()), 0) << text;
    EXPECT_EQ(test::HostBytesChanged(got.data()), std::vector<std::size_t>{});
  }
}

TEST_F(PluginHost, NullArgumentsDoNoHarm) {
  const std::vector<std::uint8_t> withNullPath = Run(nullptr);
  std::vector<std::uint8_t> record(LUMIVEX_GRID_MIN_SIZE, test::kCanary);
  exec_(nullptr, record.data()); // no cell at all: no settings file
  EXPECT_EQ(std::memcmp(record.data(), withNullPath.data(), record.size()), 0);
  exec_(nullptr, nullptr); // no record: nothing to do
}

} // namespace
} // namespace lumivex
