// Writing an output whole or not at all, with every system call it makes
// failing in turn: the old file stays as it was and no temporary file is left.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
        real.Close, real.Rename, real.Link},
       "Permission denied"},
      {"disk full at once",
       {Open, [](int, const void *, std::size_t) -> ssize_t { return FailWith(ENOSPC); },
        real.Fsync, real.Close, real.Rename, real.Link},
       "No space left on device"},
      {"disk full half-way",
       {Open,
        [](int fd, const void *data, std::size_t size) -> ssize_t {
          return ++calls == 1 ? ::write(fd, data, size / 2) : FailWith(ENOSPC);
        },
        real.Fsync, real.Close, real.Rename, real.Link},
       "No space left on device"},
      {"interrupted for ever",
       {Open, [](int, const void *, std::size_t) -> ssize_t { return FailWith(EINTR); }, real.Fsync,
        real.Close, real.Rename, real.Link},
       "Interrupted system call"},
      {"a write of nothing",
       {Open, [](int, const void *, std::size_t) -> ssize_t { return 0; }, real.Fsync, real.Close,
        real.Rename, real.Link},
       "Input/output error"},
      {"fsync fails",
       {Open, real.Write, [](int) { return FailWith(EIO); }, real.Close, real.Rename, real.Link},
       "Input/output error"},
      {"close reports a lost write",
       {Open, real.Write, real.Fsync, [](int fd) { return ::close(fd) == 0 ? FailWith(EIO) : -1; },
        real.Rename, real.Link},
       "Input/output error"},
      {"rename refused",
       {Open, real.Write, real.Fsync, real.Close,
        [](int, const char *, const char *) { return FailWith(EXDEV); }, real.Link},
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

// A temporary's name taken meanwhile, or its making interrupted, is tried
// again with a new name; any other refusal ends the write.
TEST(OutputFile, ATemporaryNameTakenOrInterruptedIsTriedAgain) {
  struct Case {
    int FirstFails; // errno of the first open
    bool Written;
  };
  const TOutputCalls real = host::kSystemOutputCalls;
  const TOutputCalls failOnce = {[](int folder, const char *name, int flags, mode_t mode) {
                                   static int code = 0;
                                   if (name == nullptr) { // the case's code, set before the write
                                     code = flags;
                                     return 0;
                                   }
                                   return ++calls == 1 ? FailWith(code)
                                                       : ::openat(folder, name, flags, mode);
                                 },
                                 real.Write,
                                 real.Fsync,
                                 real.Close,
                                 real.Rename,
                                 real.Link};
  for (const Case c : {Case{EEXIST, true}, Case{EINTR, true}, Case{EACCES, false}}) {
    const test::TempDir dir;
    const std::filesystem::path target = dir.Write("shape.ply", "old");
    failOnce.Open(-1, nullptr, c.FirstFails, 0);
    calls = 0;
    const host::TResult written = WriteOne(failOnce, target, "new");
    EXPECT_EQ(static_cast<bool>(written), c.Written) << c.FirstFails << " " << written.Error();
    EXPECT_EQ(ReadAll(target), c.Written ? "new" : "old") << c.FirstFails;
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"shape.ply"}) << c.FirstFails;
  }
}

// A rename refused after others were made undoes them: every output keeps
// its old bytes (one that was new is gone again), no temporary or old file
// kept aside is left, and the message says what was put back.
TEST(OutputFile, ARefusedRenameUndoesTheOnesBeforeIt) {
  struct Case {
    int RefusedAt;    // the temporary's rename refused: 1 the first
    bool FirstIsNew;  // a.obj did not exist before
    bool Links;       // the file system makes second links (FAT does not)
    const char *Says; // after "cannot write D/NAME: Operation not permitted", D the folder
  };
  const Case cases[] = {
      {1, false, true, "; no output was written"},
      {2, false, true, "; no output was written (D/a.obj put back as it was)"},
      {3, false, true, "; no output was written (D/a.obj, D/a.mtl put back as they were)"},
      {3, true, true, "; no output was written (D/a.obj, D/a.mtl put back as they were)"},
      {1, false, false, "; no output was written"},
      {3, false, false, "; no output was written (D/a.obj, D/a.mtl put back as they were)"},
      {2, true, false, "; no output was written (D/a.obj put back as it was)"},
  };
  static int refusedAt = 0;
  TOutputCalls calls = host::kSystemOutputCalls;
  calls.Rename = [](int folder, const char *from, const char *to) {
    const bool temporary = std::string_view(from).ends_with(".tmp");
    return temporary && ++lumivex::calls == refusedAt ? FailWith(EPERM)
                                                      : ::renameat(folder, from, folder, to);
  };
  TOutputCalls noLinks = calls;
  noLinks.Link = [](int, const char *, const char *) { return FailWith(EPERM); };
  const char *names[] = {"a.obj", "a.mtl", "b.ply"};
  for (const Case &c : cases) {
    const test::TempDir dir;
    std::set<std::string> before;
    for (const char *name : names) {
      if (!(c.FirstIsNew && std::string(name) == "a.obj")) {
        dir.Write(name, std::string("old ") + name);
        before.insert(name);
      }
    }
    refusedAt = c.RefusedAt;
    lumivex::calls = 0;
    host::TResult committed;
    {
      host::TOutputFiles files(c.Links ? calls : noLinks);
      for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(files.Add(dir.Path() / names[i]));
        ASSERT_TRUE(files.Write(i, "new"));
      }
      committed = files.Commit();
    } // the temporaries not renamed go with files
    std::string says = "cannot write D/" + std::string(names[c.RefusedAt - 1]) +
                       ": Operation not permitted" + c.Says;
    for (std::size_t at = 0; (at = says.find("D/", at)) != std::string::npos;) {
      says.replace(at, 1, dir.Path().string());
      at += dir.Path().string().size();
    }
    EXPECT_EQ(committed.Error(), says) << c.RefusedAt;
    EXPECT_EQ(FilesIn(dir.Path()), before) << c.RefusedAt;
    for (const std::string &name : before) {
      EXPECT_EQ(ReadAll(dir.Path() / name), "old " + name) << c.RefusedAt;
    }
  }
}

// A run killed between its renames (SIGKILL: nothing of it can clean up)
// is undone by the next run that adds an output in the folder: every output
// as it was before the killed run, whichever of them were renamed, however
// the old files were kept aside; an output changed since is left as it is;
// no hidden file is left, and the note says what was done. While a live run
// holds the folder, nothing of another run's is touched.
TEST(OutputFile, TheNextRunUndoesARunKilledBetweenRenames) {
  namespace fs = std::filesystem;
  struct Case {
    const char *Name;
    int KilledAfter;   // renames of temporaries done before the kill
    bool FirstIsNew;   // a.obj did not exist before
    bool Links;        // the file system makes second links
    bool ChangedSince; // a.obj written again by someone after the kill
    bool Live;         // a live run holds the folder meanwhile
    const char *Says;  // in the note, after "its undo is done: "; D the folder
  };
  const Case cases[] = {
      {"after 1", 1, false, true, false, false,
       "D/a.obj put back as it was; 7 hidden files removed"},
      {"after 2", 2, false, true, false, false,
       "D/a.obj put back as it was; D/a.mtl put back as it was; 5 hidden files removed"},
      {"a new one", 1, true, true, false, false,
       "D/a.obj removed (the run had made it); 7 hidden files removed"},
      {"no links", 2, false, false, false, false,
       "D/a.obj put back as it was; D/a.mtl put back as it was; 4 hidden files removed"},
      {"changed since", 1, false, true, true, false,
       "D/a.obj changed since, left as it is; 8 hidden files removed"},
      {"a live run", 1, false, true, false, true, ""},
  };
  static int killAfter = 0;
  TOutputCalls dying = host::kSystemOutputCalls;
  dying.Rename = [](int folder, const char *from, const char *to) {
    const int done = ::renameat(folder, from, folder, to);
    if (done == 0 && std::string_view(from).ends_with(".tmp") && ++calls == killAfter) {
      std::raise(SIGKILL);
    }
    return done;
  };
  TOutputCalls dyingNoLinks = dying;
  dyingNoLinks.Link = [](int, const char *, const char *) { return FailWith(EPERM); };
  const char *names[] = {"a.obj", "a.mtl", "b.ply"};
  for (const Case &c : cases) {
    const test::TempDir dir;
    std::set<std::string> before;
    for (const char *name : names) {
      if (!(c.FirstIsNew && std::string(name) == "a.obj")) {
        dir.Write(name, std::string("old ") + name);
        before.insert(name);
      }
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killAfter = c.KilledAfter;
      calls = 0;
      host::TOutputFiles files(c.Links ? dying : dyingNoLinks);
      for (std::size_t i = 0; i < 3; ++i) {
        static_cast<void>(files.Add(dir.Path() / names[i]) && files.Write(i, "new"));
      }
      static_cast<void>(files.Commit());
      ::_exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.Name;
    if (c.ChangedSince) {
      fs::remove(dir.Path() / "a.obj");
      dir.Write("a.obj", "someone else's");
    }
    const std::set<std::string> torn = FilesIn(dir.Path());
    const int live = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (c.Live) {
      ASSERT_EQ(::flock(live, LOCK_SH), 0); // as a run that added an output there holds it
    }
    std::vector<std::string> notes;
    {
      host::TOutputFiles next;
      ASSERT_TRUE(next.Add(dir.Path() / "c.json"));
      notes = next.TakeNotes();
    }
    ::close(live);
    if (c.Live) {
      EXPECT_TRUE(notes.empty()) << c.Name;
      EXPECT_EQ(FilesIn(dir.Path()), torn) << c.Name;
      continue;
    }
    std::string says =
        "an earlier run was cut short in D; its undo is done: " + std::string(c.Says);
    for (std::size_t at = 0; (at = says.find('D', at)) != std::string::npos;) {
      says.replace(at, 1, dir.Path().string());
      at += dir.Path().string().size();
    }
    EXPECT_EQ(notes, std::vector<std::string>{says}) << c.Name;
    EXPECT_EQ(FilesIn(dir.Path()), before) << c.Name;
    for (const std::string &name : before) {
      EXPECT_EQ(ReadAll(dir.Path() / name),
                c.ChangedSince && name == "a.obj" ? "someone else's" : "old " + name)
          << c.Name << " " << name;
    }
  }
}

// A journal is trusted only when it is this user's and no one else may
// write it: one planted in a shared folder, naming a file to remove, is left
// alone, and so is the file. The third case shows the planted journal would
// work if it were trusted.
TEST(OutputFile, AnEarlierRunIsUndoneOnlyByItsOwnUsersJournal) {
  struct Case {
    const char *Name;
    unsigned Owner; // 0: this user
    mode_t Mode;
    bool Undone;
  };
  std::vector<Case> cases = {{"others may write it", 0, 0666, false}, {"mine", 0, 0600, true}};
  if (::geteuid() == 0) {
    cases.push_back({"another user's", 65534, 0600, false});
  }
  for (const Case &c : cases) {
    const test::TempDir dir;
    const std::filesystem::path victim = dir.Write("keep.txt", "mine");
    struct stat info {};
    ASSERT_EQ(::stat(victim.c_str(), &info), 0);
    // "N": the run made keep.txt, whose mark (number, size, time) is this.
    const std::string journal =
        "lumivex-host output\nN " + std::to_string(info.st_ino) + "-" +
        std::to_string(info.st_size) + "-" + std::to_string(info.st_mtim.tv_sec) + "." +
        std::to_string(info.st_mtim.tv_nsec) + " 6b6565702e747874\n"; // "keep.txt"
    const std::filesystem::path planted = dir.Write(".lumivex-0123456789abcdef-1.run", journal);
    ASSERT_EQ(::chmod(planted.c_str(), c.Mode), 0);
    if (c.Owner != 0) {
      ASSERT_EQ(::chown(planted.c_str(), c.Owner, c.Owner), 0);
    }
    host::TOutputFiles next;
    ASSERT_TRUE(next.Add(dir.Path() / "c.json"));
    EXPECT_EQ(std::filesystem::exists(victim), !c.Undone) << c.Name;
    EXPECT_EQ(std::filesystem::exists(planted), !c.Undone) << c.Name;
  }
}

// A name this run made and then cannot remove - an old file's second name,
// a journal - is named in a note: nothing is left unsaid.
TEST(OutputFile, AHiddenFileThatCannotBeRemovedIsNamed) {
  TOutputCalls calls = host::kSystemOutputCalls;
  calls.Unlink = [](int folder, const char *name, int flags) {
    return std::string_view(name).ends_with(".old") ? FailWith(EPERM)
                                                    : ::unlinkat(folder, name, flags);
  };
  const test::TempDir dir;
  const std::filesystem::path target = dir.Write("shape.stl", "old");
  host::TOutputFiles files(calls);
  ASSERT_TRUE(files.Add(target));
  ASSERT_TRUE(files.Write(0, "new"));
  const host::TResult committed = files.Commit();
  EXPECT_TRUE(committed) << committed.Error();
  EXPECT_EQ(ReadAll(target), "new");
  const std::vector<std::string> notes = files.TakeNotes();
  ASSERT_EQ(notes.size(), 1u);
  std::set<std::string> left = FilesIn(dir.Path());
  left.erase("shape.stl");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(notes[0], "cannot remove " + (dir.Path() / *left.begin()).string() +
                          ", the old bytes of " + target.string() + ": Operation not permitted");
  EXPECT_EQ(ReadAll(dir.Path() / *left.begin()), "old");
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
                               real.Fsync,
                               real.Close,
                               real.Rename,
                               real.Link};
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

// A path in a folder that does not exist is known by its whole spelling:
// two such outputs of the same name in two missing folders are two files,
// the same path twice is one.
TEST(FileIdentity, PathsInMissingFoldersAreTheirWholeSpelling) {
  const test::TempDir dir;
  const host::TFileIdentity first = host::IdentifyFile(dir.Path() / "one" / "r.json");
  const host::TFileIdentity second = host::IdentifyFile(dir.Path() / "two" / "r.json");
  const host::TFileIdentity again =
      host::IdentifyFile(dir.Path() / "one" / ".." / "one" / "r.json");
  EXPECT_EQ(first.Kind, host::TFileIdentity::TKind::NoFolder);
  EXPECT_EQ(second.Kind, host::TFileIdentity::TKind::NoFolder);
  EXPECT_FALSE(host::SameFile(first, second));
  EXPECT_TRUE(host::SameFile(first, again));
}

// Links are followed as far as the system follows them, kLinkHopsMax, and no
// further: a chain of exactly that many resolves to its file, one link more
// is a loop for the host as it is for the system's open.
TEST(FileIdentity, FollowsAsManyLinksAsTheSystemAndNoMore) {
  namespace fs = std::filesystem;
  struct Case {
    int Links;
    bool Resolves;
  };
  for (const Case &c : {Case{1, true}, Case{host::kLinkHopsMax - 1, true},
                        Case{host::kLinkHopsMax, true}, Case{host::kLinkHopsMax + 1, false}}) {
    const test::TempDir dir;
    const fs::path file = dir.Write("shape.obj", "bytes");
    // link-1 -> link-2 -> ... -> link-N -> shape.obj, each relative.
    for (int i = c.Links; i >= 1; --i) {
      fs::create_symlink(i == c.Links ? "shape.obj" : "link-" + std::to_string(i + 1),
                         dir.Path() / ("link-" + std::to_string(i)));
    }
    const fs::path first = dir.Path() / "link-1";
    const std::optional<fs::path> target = host::FollowLinks(first);
    EXPECT_EQ(target.has_value(), c.Resolves) << c.Links;
    if (target) {
      EXPECT_EQ(fs::canonical(*target), fs::canonical(file)) << c.Links;
    }
    const int fd = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(fd >= 0, c.Resolves) << c.Links; // the system's own limit agrees
    if (fd >= 0) {
      ::close(fd);
    } else {
      EXPECT_EQ(errno, ELOOP) << c.Links;
    }
  }
}

// Names fold case on the file systems that fold them, told by the type the
// system gives; when it gives none, by the folder's own flag (none here).
TEST(FileIdentity, FoldsCaseByTheFileSystemsType) {
  struct Case {
    int Answer;         // what statfs returns
    unsigned long Type; // the type it gives
    bool Folds;
  };
  static Case current{};
  const host::TStatFs fake = [](const char *, struct statfs *system) {
    system->f_type = static_cast<decltype(system->f_type)>(current.Type);
    return current.Answer;
  };
  const test::TempDir dir;
  const Case cases[] = {
      {0, 0x4d44, true},     // FAT
      {0, 0x2011BAB0, true}, // exFAT
      {0, 0xFF534D42, true}, // SMB
      {0, 0xEF53, false},    // ext4
      {-1, 0x4d44, false},   // no answer: the type given is not read
  };
  for (const Case &c : cases) {
    current = c;
    EXPECT_EQ(host::FileSystemFoldsCase(dir.Path(), fake), c.Folds) << std::hex << c.Type;
  }
}

} // namespace
} // namespace lumivex
