// Writing an output whole or not at all, with every system call it makes
// failing in turn: the old file stays as it was and no temporary file is left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support.h"
#include "uFileIdentity.h"
#include "uOutputFile.h"

namespace lumivex {
namespace {

using host::TOutputCalls;

// Calls made so far in the case being run, and the fault it injects.
int calls = 0;

std::string ReadAll(const std::filesystem::path &path) {
  std::string bytes;
  char buffer[256];
  FILE *file = std::fopen(path.c_str(), "rb");
  for (std::size_t got = 0;
       file != nullptr && (got = std::fread(buffer, 1, sizeof buffer, file));) {
    bytes.append(buffer, got);
  }
  if (file != nullptr) {
    std::fclose(file);
  }
  return bytes;
}

std::set<std::string> FilesIn(const std::filesystem::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

int Open(int folder, const char *name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}
int FailWith(int code) {
  errno = code;
  return -1;
}

// One output written whole through calls: added, written, committed.
host::TResult WriteOne(const TOutputCalls &calls, const std::filesystem::path &path,
                       std::string_view bytes) {
  host::TOutputFiles files(calls);
  host::TResult done = files.Add(path);
  if (done) {
    done = files.Write(0, bytes);
  }
  if (done) {
    done = files.Commit();
  }
  return done;
}

TEST(OutputFile, AnyFailedCallLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char *Name;
    TOutputCalls Calls;
    const char *Says; // the reason given
  };
  const TOutputCalls real = host::kSystemOutputCalls;
  const Case cases[] = {
      {"open refused",
       {[](int, const char *, int, mode_t) { return FailWith(EACCES); }, real.Write, real.Fsync,
        real.Close, real.Rename},
       "Permission denied"},
      {"disk full at once",
       {Open, [](int, const void *, std::size_t) -> ssize_t { return FailWith(ENOSPC); },
        real.Fsync, real.Close, real.Rename},
       "No space left on device"},
      {"disk full half-way",
       {Open,
        [](int fd, const void *data, std::size_t size) -> ssize_t {
          return ++calls == 1 ? ::write(fd, data, size / 2) : FailWith(ENOSPC);
        },
        real.Fsync, real.Close, real.Rename},
       "No space left on device"},
      {"interrupted for ever",
       {Open, [](int, const void *, std::size_t) -> ssize_t { return FailWith(EINTR); }, real.Fsync,
        real.Close, real.Rename},
       "Interrupted system call"},
      {"a write of nothing",
       {Open, [](int, const void *, std::size_t) -> ssize_t { return 0; }, real.Fsync, real.Close,
        real.Rename},
       "Input/output error"},
      {"fsync fails",
       {Open, real.Write, [](int) { return FailWith(EIO); }, real.Close, real.Rename},
       "Input/output error"},
      {"close reports a lost write",
       {Open, real.Write, real.Fsync, [](int fd) { return ::close(fd) == 0 ? FailWith(EIO) : -1; },
        real.Rename},
       "Input/output error"},
      {"rename refused",
       {Open, real.Write, real.Fsync, real.Close,
        [](int, const char *, const char *) { return FailWith(EXDEV); }},
       "Invalid cross-device link; no output was written"},
  };
  for (const Case &c : cases) {
    const test::TempDir dir;
    const std::filesystem::path target = dir.Write("shape.stl", "old bytes");
    calls = 0;
    const host::TResult written = WriteOne(c.Calls, target, std::string(10000, 'n'));
    EXPECT_FALSE(written) << c.Name;
    EXPECT_EQ(written.Error(), "cannot write " + target.string() + ": " + c.Says) << c.Name;
    EXPECT_EQ(ReadAll(target), "old bytes") << c.Name;
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"shape.stl"}) << c.Name;
  }
}

// Short and interrupted writes are carried on to the end.
TEST(OutputFile, ShortAndInterruptedWritesGoOnToTheEnd) {
  const TOutputCalls real = host::kSystemOutputCalls;
  const TOutputCalls calls7 = {Open,
                               [](int fd, const void *data, std::size_t size) -> ssize_t {
                                 return ++calls % 2 == 0
                                            ? FailWith(EINTR)
                                            : ::write(fd, data, std::min<std::size_t>(size, 7));
                               },
                               real.Fsync, real.Close, real.Rename};
  const test::TempDir dir;
  const std::filesystem::path target = dir.Path() / "new.json";
  const std::string bytes(1000, 'x');
  calls = 0;
  const host::TResult written = WriteOne(calls7, target, bytes);
  EXPECT_TRUE(written) << written.Error();
  EXPECT_EQ(ReadAll(target), bytes);
  EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"new.json"});
}

// A file replaced keeps its permissions; a new one gets 0666 less the umask,
// not a temporary file's 0600.
TEST(OutputFile, KeepsPermissions) {
  const test::TempDir dir;
  const std::filesystem::path old = dir.Write("old.png", "old");
  ASSERT_EQ(::chmod(old.c_str(), 0604), 0);
  const mode_t umask = ::umask(022);
  const host::TResult replaced = WriteOne(host::kSystemOutputCalls, old, "new");
  const host::TResult made = WriteOne(host::kSystemOutputCalls, dir.Path() / "new.png", "new");
  EXPECT_TRUE(replaced) << replaced.Error();
  EXPECT_TRUE(made) << made.Error();
  ::umask(umask);
  EXPECT_EQ(ReadAll(old), "new");
  EXPECT_EQ(std::filesystem::status(old).permissions(), std::filesystem::perms(0604));
  EXPECT_EQ(std::filesystem::status(dir.Path() / "new.png").permissions(),
            std::filesystem::perms(0644));
}

// With standard input closed, the temporary is descriptor 0: a descriptor
// like any other.
TEST(OutputFile, WritesThroughDescriptorZero) {
  const test::TempDir dir;
  const std::filesystem::path target = dir.Write("shape.ply", "old");
  const int input = ::dup(0);
  ASSERT_GE(input, 0);
  ::close(0);
  const host::TResult written = WriteOne(host::kSystemOutputCalls, target, "new bytes");
  ASSERT_EQ(::dup2(input, 0), 0);
  ::close(input);
  EXPECT_TRUE(written) << written.Error();
  EXPECT_EQ(ReadAll(target), "new bytes");
  EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"shape.ply"});
}

// Two names that differ in case are one file where the folder folds case,
// two where it does not: the system's answer stands in for a file system
// the test cannot make.
TEST(FileIdentity, NamesDifferingInCaseAreOneFileWhereCaseFolds) {
  const test::TempDir dir;
  const auto folds = [](const std::filesystem::path &) { return true; };
  const auto keeps = [](const std::filesystem::path &) { return false; };
  struct Case {
    host::TFoldsCase FoldsCase;
    bool Same;
  };
  for (const Case &c : {Case{folds, true}, Case{keeps, false}}) {
    const host::TFileIdentity upper = host::IdentifyFile(dir.Path() / "Shape.OBJ", c.FoldsCase);
    const host::TFileIdentity lower = host::IdentifyFile(dir.Path() / "shape.obj", c.FoldsCase);
    EXPECT_EQ(upper.Kind, host::TFileIdentity::TKind::Missing);
    EXPECT_EQ(host::SameFile(upper, lower), c.Same);
    EXPECT_FALSE(host::SameFile(upper, host::IdentifyFile(dir.Path() / "shape.stl", c.FoldsCase)));
  }
}

} // namespace
} // namespace lumivex
