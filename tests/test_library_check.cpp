// The plug-in's file held against its own headers before it is loaded: a
// copy cut short anywhere, or a file that is no library, is refused in words
// instead of faulting inside the system's loader.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support.h"
#include "uLibraryCheck.h"
#include "uPluginLoader.h"

namespace lumivex {
namespace {

std::string PluginBytes() {
  std::ifstream in(test::PluginPath(LUMIVEX_PLUGIN_PATH), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(LibraryCheck, TheBuiltPluginPasses) {
  EXPECT_EQ(host::LibraryFileProblem(test::PluginPath(LUMIVEX_PLUGIN_PATH)), "");
}

// Copies of the plug-in cut at lengths inside each part of the file: its
// first header, the tables after it, the code and data, and the last byte.
TEST(LibraryCheck, EveryTruncatedCopyIsRefusedBeforeLoading) {
  const std::string whole = PluginBytes();
  ASSERT_GT(whole.size(), 8192u);
  const std::size_t lengths[] = {1,
                                 3,
                                 16,
                                 63,
                                 64,
                                 100,
                                 300,
                                 1024,
                                 4096,
                                 8192,
                                 whole.size() / 2,
                                 whole.size() - 4096,
                                 whole.size() - 1};
  const test::TempDir dir;
  for (const std::size_t length : lengths) {
    const std::filesystem::path copy =
        dir.Write("cut.lib", std::string_view(whole).substr(0, length));
    const std::string problem = host::LibraryFileProblem(copy);
    EXPECT_NE(problem, "") << length;
    const host::TLoadedPlugin plugin(copy);
    EXPECT_FALSE(plugin.Ok()) << length;
    EXPECT_NE(plugin.Error().find(problem), std::string::npos) << length << ": " << plugin.Error();
    // Past the magic number it is told as a damaged library.
    if (length >= 16) {
      EXPECT_EQ(
          problem.rfind("damaged library: the file ends at byte " + std::to_string(length), 0), 0u)
          << length << ": " << problem;
    }
  }
}

TEST(LibraryCheck, FilesThatAreNoLibraryAreNamedSo) {
  const test::TempDir dir;
  const std::string cases[] = {"", std::string(8192, '\0'), "not a library\n",
                               "#!/bin/sh\necho hello\n" + std::string(4096, ' ')};
  for (const std::string &bytes : cases) {
    const std::filesystem::path file = dir.Write("other.lib", bytes);
    const std::string problem = host::LibraryFileProblem(file);
    EXPECT_EQ(problem.rfind("not a library", 0), 0u) << bytes.size() << ": " << problem;
    const host::TLoadedPlugin plugin(file);
    EXPECT_FALSE(plugin.Ok());
  }
}

// A header that declares a part past the end: an otherwise whole file whose
// first table is said to lie far beyond it.
TEST(LibraryCheck, AHeaderPointingPastTheEndIsDamage) {
  std::string bytes = PluginBytes();
  const test::TempDir dir;
#if defined(_WIN32)
  const std::size_t at = 0x3c; // e_lfanew: where the PE header lies
#else
  const std::size_t at = 0x20; // e_phoff: where the program headers lie
#endif
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = '\x7f';
  }
  const std::string problem = host::LibraryFileProblem(dir.Write("far.lib", bytes));
  EXPECT_EQ(problem.rfind("damaged library", 0), 0u) << problem;
}

} // namespace
} // namespace lumivex
