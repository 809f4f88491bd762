// An interrupt while lumivex-host has a temporary file or the private copy
// of the settings leaves neither behind, and still ends the program by the
// same signal.
#if !defined(_WIN32)
#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"
#include "uOutputFile.h"
#include "uSignalCleanup.h"

namespace lumivex::host {
namespace {

TEST(SignalCleanup, AnInterruptRemovesWhatIsRegisteredAndEndsTheProgram) {
  namespace fs = std::filesystem;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    test::TempDir dir;
    const fs::path temporary = dir.Write(".out.tmp", "half");
    // The longest path kept: 4,095 bytes and the end, in folders of 200.
    fs::path longest = dir.Path();
    while (longest.native().size() + 201 < 4095) {
      longest /= std::string(200, 'd');
    }
    fs::create_directories(longest);
    longest /= std::string(4095 - longest.native().size() - 1, 'f');
    ASSERT_EQ(longest.native().size(), 4095u);
    std::ofstream(longest) << "half";
    ASSERT_TRUE(fs::exists(longest));
    const fs::path folder = dir.Path() / "private";
    fs::create_directory(folder);
    const fs::path copy = folder / "settings.ini";
    std::ofstream(copy) << "[Setup]\n";
    const fs::path kept = dir.Write("kept.json", "done"); // registered, then forgotten
    // A file whose whole path is longer than any the system takes: in a
    // folder of 4,085 bytes, made and removed through the folder.
    fs::path deep = dir.Path();
    while (deep.native().size() < 4085) {
      deep /= std::string(std::min<std::size_t>(200, 4085 - deep.native().size() - 1), 'e');
    }
    fs::create_directories(deep);
    const int deepFolder = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(deepFolder, 0);
    const std::string deepName = ".lumivex-0123456789abcdef-1.tmp";
    ::close(::openat(deepFolder, deepName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::faccessat(deepFolder, deepName.c_str(), F_OK, 0), 0);
    const fs::path deepest = deep / (std::string(40, 'g') + ".tmp"); // registered by its path
    ::close(::openat(deepFolder, deepest.filename().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GT(deepest.native().size(), 4096u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallSignalCleanup();
      RemoveOnSignal(TCleanupSlot::Temporary, kept);
      ForgetOnSignal(TCleanupSlot::Temporary); // renamed: no longer a temporary
      RemoveOnSignal(TCleanupSlot::Temporary, temporary);
      RemoveOnSignal(TCleanupSlot::SettingsDir, folder);
      RemoveOnSignal(TCleanupSlot::SettingsCopy, copy);
      RemoveOnSignal(TemporarySlot(kTemporarySlots - 1), longest);
      RemoveOnSignal(TemporarySlot(1), deepFolder, deepName.c_str());
      RemoveOnSignal(TemporarySlot(2), deepest);
      std::raise(signal);
      ::_exit(0); // not reached: the signal ends the program
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_FALSE(fs::exists(temporary)) << signal;
    EXPECT_FALSE(fs::exists(copy)) << signal;
    EXPECT_FALSE(fs::exists(folder)) << signal;
    EXPECT_TRUE(fs::exists(kept)) << signal;
    EXPECT_FALSE(fs::exists(longest)) << signal;
    EXPECT_NE(::faccessat(deepFolder, deepName.c_str(), F_OK, 0), 0) << signal;
    EXPECT_NE(::faccessat(deepFolder, deepest.filename().c_str(), F_OK, 0), 0) << signal;
    ::close(deepFolder);
  }
}

// The signal that made the test's temporary ends the program at once.
int gSignal = 0;

// An interrupt that comes the moment a temporary is made, before the code
// that made it can register it: still nothing is left behind.
TEST(SignalCleanup, AnInterruptJustAfterATemporaryIsMadeLeavesNothing) {
  namespace fs = std::filesystem;
  TOutputCalls calls = kSystemOutputCalls;
  calls.Open = [](int folder, const char *name, int flags, mode_t mode) {
    const int fd = ::openat(folder, name, flags, mode);
    std::raise(gSignal);
    return fd;
  };
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{4085}}) {
      test::TempDir top;
      // The output's folder: the test's own, or one whose absolute path is
      // 4,085 bytes, where the temporary's whole path is too long for the system.
      fs::path folder = top.Path();
      while (folder.native().size() < length) {
        folder /= std::string(std::min<std::size_t>(200, length - folder.native().size() - 1), 'd');
      }
      fs::create_directories(folder);
      const fs::path target = folder / "shape.obj";
      std::ofstream(target) << "old";
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        InstallSignalCleanup();
        gSignal = signal;
        TOutputFiles files(calls);
        static_cast<void>(files.Add(target) && files.Write(0, "new") && files.Commit());
        ::_exit(0); // not reached: the signal ends the program
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
      std::set<std::string> names;
      for (const auto &entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
      }
      EXPECT_EQ(names, std::set<std::string>{"shape.obj"}) << signal << " " << length;
    }
  }
}

} // namespace
} // namespace lumivex::host
#endif
