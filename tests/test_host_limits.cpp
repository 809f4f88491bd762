// lumivex-host on inputs made to stall or flood it: a name of 16 MiB, an
// option of 130 KB, a million mistakes. Each is run beside a plain input of
// the same size, and what it costs is measured: the memory it peaked at (the
// kernel's count, steady on a busy machine), what it told, and its time,
// held to a generous ceiling only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

extern char **environ;

namespace lumivex {
namespace {

using test::TempDir;

struct TMeasured {
  int Status = -1;
  std::uintmax_t Told = 0; // bytes on standard output and error together
  double PeakMiB = 0;      // the most memory it held
  double Seconds = 0;      // from start to end
  std::string ErrStart;    // the first 64 KB of standard error
};

// Runs lumivex-host with args, its output into files of dir.
TMeasured Measure(const TempDir &dir, const std::vector<std::string> &args) {
  const std::string out = (dir.Path() / "out.txt").string();
  const std::string err = (dir.Path() / "err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {LUMIVEX_HOST_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &arg : all) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  TMeasured measured;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return measured;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    ADD_FAILURE() << "cannot wait for " << argv[0];
    return measured;
  }
  measured.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  measured.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
  measured.Told = std::filesystem::file_size(out) + std::filesystem::file_size(err);
  std::ifstream in(err, std::ios::binary);
  measured.ErrStart.resize(64U * 1024U);
  in.read(measured.ErrStart.data(), static_cast<std::streamsize>(measured.ErrStart.size()));
  measured.ErrStart.resize(static_cast<std::size_t>(in.gcount()));
  return measured;
}

void Report(const char *name, const char *what, const TMeasured &m) {
  std::cout << name << ", " << what << ": exit " << m.Status << ", " << m.Seconds << " s, "
            << m.PeakMiB << " MiB at most, " << m.Told << " bytes told\n";
}

constexpr std::size_t kMiB = std::size_t{1} << 20U;

// A part of a file: Text written Times times.
struct TPart {
  std::string Text;
  std::size_t Times = 1;
};

// Writes the parts to path a piece at a time, and returns its size: the test
// itself never holds the file, so that it hands lumivex-host no memory peak
// of its own (a child's peak counts what its parent held when it started).
std::uintmax_t WriteParts(const std::filesystem::path &path, const std::vector<TPart> &parts) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const TPart &part : parts) {
    std::string chunk;
    std::size_t left = part.Times;
    while (left > 0) {
      const std::size_t now = std::min<std::size_t>(left, 65536 / part.Text.size() + 1);
      chunk.clear();
      for (std::size_t i = 0; i < now; ++i) {
        chunk += part.Text;
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      left -= now;
    }
  }
  out.close();
  return std::filesystem::file_size(path);
}

// A name of 16 MiB, unknown as a key or as a section, costs about what a
// plain file of that size costs: at most 3 times its time (a second of slack
// for a busy machine), 100 MB more memory, and 64 KB told.
TEST(HostLimits, ANameOf16MiBCostsWhatAPlainFileCosts) {
  using namespace std::string_literals;
  const TempDir dir;
  const TPart name{"y", 16 * kMiB};
  struct Case {
    const char *Name;
    std::vector<TPart> File;
    std::vector<TPart> Plain; // a file of the same size without the trap
    std::vector<std::string> Options;
  };
  const Case cases[] = {
      {"an unknown key",
       {{"[Setup]\nPanelType=2\nPanelT"}, name, {"=1\n"}},
       {{"[Setup]\nPanelType=2\n;PanelT"}, name, {"1\n"}},
       {}},
      {"an unknown key, --explain",
       {{"[Setup]\nPanelType=2\n"}, name, {"=1\n"}},
       {{"[Setup]\nPanelType=2\n;"}, name, {"1\n"}},
       {"--explain"}},
      {"an unknown key in UTF-16",
       {{test::Utf16LeWithBom(u"[Setup]\n")}, {"y\0"s, 8 * kMiB}, {"=\0\x31\0\n\0"s}},
       {{test::Utf16LeWithBom(u"[Setup]\n")}, {";\0"s}, {"y\0"s, 8 * kMiB}, {"\x31\0\n\0"s}},
       {}},
      {"a section name",
       {{"[Setu"}, name, {"]\nPanelType=2\n"}},
       {{"[Setup]\nPanelType=2\n;"}, {"y", name.Times - 3}, {"\n"}},
       {}},
      {"a section name one edit away at its start",
       {{"[Setpu"}, name, {"]\n"}},
       {{"[Setup]\n;Setu"}, {"y", name.Times - 6}, {"\n"}},
       {}},
  };
  for (const Case &c : cases) {
    const std::filesystem::path trap = dir.Path() / "trap.ini";
    const std::filesystem::path plain = dir.Path() / "plain.ini";
    ASSERT_EQ(WriteParts(trap, c.File), WriteParts(plain, c.Plain)) << c.Name;
    std::vector<std::string> trapArgs = {trap.string()};
    std::vector<std::string> plainArgs = {plain.string()};
    trapArgs.insert(trapArgs.end(), c.Options.begin(), c.Options.end());
    plainArgs.insert(plainArgs.end(), c.Options.begin(), c.Options.end());
    const TMeasured base = Measure(dir, plainArgs);
    const TMeasured run = Measure(dir, trapArgs);
    Report(c.Name, "plain", base);
    Report(c.Name, "trap", run);
    EXPECT_EQ(base.Status, 0) << c.Name << "\n" << base.ErrStart;
    EXPECT_EQ(run.Status, 0) << c.Name << "\n" << run.ErrStart;
    EXPECT_LE(run.Told, 64U * 1024U) << c.Name << "\n" << run.ErrStart;
    // A key is named, short; a long section name looks like no [Setup].
    EXPECT_EQ(run.ErrStart.find("bytes)") != std::string::npos,
              std::string(c.Name).starts_with("an unknown key"))
        << c.Name << "\n"
        << run.ErrStart;
    EXPECT_LE(run.PeakMiB, base.PeakMiB + 100.0) << c.Name;
    EXPECT_LE(run.Seconds, 3 * base.Seconds + 1.0) << c.Name;
  }
}

// An option of 130 KB (just within the system's bound on one argument) is
// named short and refused at once.
TEST(HostLimits, AnOptionOf130KBIsRefusedAtOnce) {
  const TempDir dir;
  const std::string word(130000, 'x');
  for (const std::string &option : {"--" + word, "-" + word, "--png" + word, "--" + word + "=1"}) {
    const TMeasured run = Measure(dir, {option});
    Report("an option of 130 KB", option.substr(0, 6).c_str(), run);
    EXPECT_EQ(run.Status, 2) << run.ErrStart;
    EXPECT_LT(run.Seconds, 2.0);
    EXPECT_LE(run.Told, 1024U) << run.ErrStart;
    EXPECT_NE(run.ErrStart.find("bytes) is not an option"), std::string::npos) << run.ErrStart;
  }
}

// A million mistakes: twenty told and the rest counted, in at most 3 times
// (and a second) the time of the same run told to be quiet.
TEST(HostLimits, AMillionMistakesAreSummedUp) {
  const TempDir dir;
  struct Case {
    const char *Name;
    std::string Line; // %d: the line's number
  };
  const Case cases[] = {
      {"a million unknown keys", "Bad%d=1\n"},
      {"a million keys close to one", "PanelTyp%d=1\n"},
  };
  for (const Case &c : cases) {
    const std::string path = (dir.Path() / "many.ini").string();
    {
      std::ofstream file(path, std::ios::binary);
      file << "[Setup]\n";
      char line[64];
      for (int i = 0; i < 1000000; ++i) {
        std::snprintf(line, sizeof line, c.Line.c_str(), i);
        file << line;
      }
    }
    const TMeasured quiet = Measure(dir, {path, "--quiet"});
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{path}, std::vector<std::string>{path, "--quiet", "--explain"}}) {
      const TMeasured run = Measure(dir, args);
      Report(c.Name, "quiet", quiet);
      Report(c.Name, args.size() == 1 ? "told" : "--explain", run);
      EXPECT_EQ(run.Status, 0) << run.ErrStart;
      EXPECT_LE(run.Told, 16U * 1024U) << run.ErrStart;
      EXPECT_LE(run.Seconds, 3 * quiet.Seconds + 1.0) << c.Name;
      EXPECT_NE(run.ErrStart.find("and 999980 more mistakes\n"), std::string::npos) << run.ErrStart;
    }
  }
}

} // namespace
} // namespace lumivex
