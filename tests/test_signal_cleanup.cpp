// An interrupt while lumivex-host has a temporary file or the private copy
// of the settings leaves neither behind, and still ends the program by the
// same signal.
#if !defined(_WIN32)
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"
#include "uSignalCleanup.h"

namespace lumivex::host {
namespace {

TEST(SignalCleanup, AnInterruptRemovesWhatIsRegisteredAndEndsTheProgram) {
  namespace fs = std::filesystem;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    test::TempDir dir;
    const fs::path temporary = dir.Write(".out.tmp", "half");
    const fs::path folder = dir.Path() / "private";
    fs::create_directory(folder);
    const fs::path copy = folder / "settings.ini";
    std::ofstream(copy) << "[Setup]\n";
    const fs::path kept = dir.Write("kept.json", "done"); // registered, then forgotten

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallSignalCleanup();
      RemoveOnSignal(TCleanupSlot::Temporary, kept);
      ForgetOnSignal(TCleanupSlot::Temporary); // renamed: no longer a temporary
      RemoveOnSignal(TCleanupSlot::Temporary, temporary);
      RemoveOnSignal(TCleanupSlot::SettingsDir, folder);
      RemoveOnSignal(TCleanupSlot::SettingsCopy, copy);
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
  }
}

} // namespace
} // namespace lumivex::host
#endif
