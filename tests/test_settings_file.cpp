// Reading the settings file the host names: what counts as a file, the size
// bound, and - through calls made to fail on purpose - interrupted and busy
// calls, errors half-way and descriptors closed on every path.
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "support.h"
#include "uPanelConfig.h"
#include "uSettingsFile.h"
#include "uUnicodeText.h"

namespace lumivex {
namespace {

// Keeps every byte it is fed.
class TCollect final : public TByteSink {
public:
  void Feed(const unsigned char *data, std::size_t size) override {
    bytes.append(reinterpret_cast<const char *>(data), size);
  }
  bool Done() const override { return false; }
  void Restart() override {
    bytes.clear();
    ++restarts;
  }
  std::string bytes;
  int restarts = 0;
};

constexpr TSettingsRead kNoFile = TSettingsRead::NoFile;
constexpr TSettingsRead kWhole = TSettingsRead::Whole;

const TPanelConfig kDefaults{0, 1, 8, 2, false};

TEST(Utf16ToUtf8, Conversions) {
  struct Case {
    std::u16string text;
    const char *expected; // nullptr: refused
  };
  const Case cases[] = {
      {u"/tmp/a.ini", "/tmp/a.ini"},
      {u"\u00E9\u20AC\U0001D518", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x94\x98"},
      {u"", nullptr},
      {std::u16string(1, char16_t(0xD800)) + u"x", nullptr},
      {u"x" + std::u16string(1, char16_t(0xDC00)), nullptr},
      {u"x" + std::u16string(1, char16_t(0xD83D)), nullptr},
      {std::u16string(u"a\0b", 3), nullptr},
  };
  for (const Case &c : cases) {
    // The plug-in's fixed buffer and the tools' string give the same.
    const std::vector<std::uint16_t> units(c.text.begin(), c.text.end());
    char out[64];
    const bool converted = Utf16ToUtf8(units, out, sizeof out);
    EXPECT_EQ(converted, c.expected != nullptr) << c.expected;
    const std::optional<std::string> text = Utf16ToUtf8(c.text);
    EXPECT_EQ(text.has_value(), c.expected != nullptr) << c.expected;
    if (converted && c.expected != nullptr) {
      EXPECT_STREQ(out, c.expected);
      EXPECT_EQ(text, c.expected);
    }
  }
  // A text that does not fit is refused rather than cut.
  const std::vector<std::uint16_t> euro = {0x20AC, 0x20AC};
  char small[6];
  EXPECT_FALSE(Utf16ToUtf8(euro, small, sizeof small));
  char exact[7];
  EXPECT_TRUE(Utf16ToUtf8(euro, exact, sizeof exact));
}

TEST(ReadSettingsFile, ReadsTheWholeFileInChunks) {
  test::TempDir dir;
  // Line ends, UTF-8 sequences and UTF-16 units straddle every chunk boundary somewhere.
  std::string junk;
  for (int i = 0; junk.size() < 300000; ++i) {
    junk += "k" + std::to_string(i) + "=\xC3\xA9\xE2\x82\xAC" + std::string(i % 7, ' ') + "\r\n";
  }
  const std::string utf8 = "\xEF\xBB\xBF" + junk + "[setup]\nPanelType=6\nPanelTwisted=1\n";
  const test::TPathCell path(dir.Write("u8.ini", utf8));
  TCollect all;
  ASSERT_EQ(ReadSettingsFile(path.Text(), all), kWhole);
  EXPECT_EQ(all.bytes, utf8);
  EXPECT_EQ(LoadSettings(path.Text()), (TPanelConfig{6, 1, 8, 2, true}));

  std::u16string wide(u"x=");
  wide.append(70001, u'\u00E9');
  wide += u"\r\n[Setup]\r\nPanelCount=0x5\r\n";
  const test::TPathCell utf16(dir.Write("u16.ini", test::Utf16LeWithBom(wide)));
  EXPECT_EQ(LoadSettings(utf16.Text()).Count, 5);
}

// A sparse file costs nothing to make: a huge one is read no further than the
// bound, and what lies beyond it counts as absent.
TEST(ReadSettingsFile, ReadsNoFurtherThanTheBound) {
  test::TempDir dir;
  // Zeros up to size, text at offset at: the file system keeps the zeros as holes.
  const auto sparse = [&](const std::string &name, std::uint64_t size, std::uint64_t at,
                          const std::string &text) {
    const std::filesystem::path path = dir.Path() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    std::filesystem::resize_file(path, size);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
  };
  const std::string section = "\n[Setup]\nPanelType=6\n";
  const std::uint64_t bound = kSettingsReadMax;
  // Where "\n[Setup]\nPanelType=6" stands so that the bound falls between
  // "Panel" and "Type", and between "6" and its line end.
  const std::uint64_t keyCut = bound - std::string("\n[Setup]\nPanel").size();
  const std::uint64_t lineEndCut = bound - (section.size() - 1);
  // The last line without a line end, ending where the file ends.
  const std::string last = "\n[Setup]\nPanelType=3";
  struct Case {
    const char *name;
    std::uint64_t size, at;
    std::int32_t preset;
    const std::string &text;
  };
  const Case cases[] = {
      {"section just inside the bound", bound, bound - section.size(), 6, section},
      {"a key cut by the bound", bound + 100, keyCut, 0, section},
      {"a line end cut off by the bound: the line is not whole", bound + 100, lineEndCut, 0,
       section},
      {"section across the bound", bound + 100, bound - 10, 0, section},
      {"section beyond the bound", bound + 100, bound, 0, section},
      {"4 GiB, section at the end", std::uint64_t{4} << 30, (std::uint64_t{4} << 30) - 100, 0,
       section},
      {"exactly the bound, the last line without a line end", bound, bound - last.size(), 3, last},
      {"one byte under the bound, the same", bound - 1, bound - 1 - last.size(), 3, last},
      {"one byte over the bound, its last byte beyond it", bound + 1, bound + 1 - last.size(), 0,
       last},
  };
  // A read past the bound would show in the preset, and one of all 4 GiB in
  // the test's time limit.
  for (const Case &c : cases) {
    const test::TPathCell path(sparse("sparse.ini", c.size, c.at, c.text));
    EXPECT_EQ(LoadSettings(path.Text()).Preset, c.preset) << c.name;
  }
}

// One path rule on every system: a path of up to kSettingsPathMax UTF-16
// units is read, a longer one counts as no file; on POSIX systems also a
// path of up to 4,095 UTF-8 bytes. The paths are real ones, folders nested
// under a temporary folder.
TEST(ReadSettingsFile, PathsUpToTheLimitAreRead) {
  test::TempDir dir;
  // Folders of 200 units down to where a file name of 20 to 220 units ends
  // the path at units.
  const auto nested = [&](std::size_t units) {
    std::filesystem::path folder = dir.Path();
    while (units - folder.u16string().size() > 1 + 220) {
      folder /= std::string(200, 'd');
      std::filesystem::create_directory(folder);
    }
    return folder / std::string(units - folder.u16string().size() - 1, 'f');
  };
  for (const std::size_t units : {kSettingsPathMax - 1, kSettingsPathMax, kSettingsPathMax + 1}) {
    const std::filesystem::path file = nested(units);
    ASSERT_EQ(file.u16string().size(), units);
    std::ofstream(file, std::ios::binary) << "[Setup]\nPanelType=5\n";
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << units;
    EXPECT_EQ(LoadSettings(test::TPathCell(file).Text()).Preset, units <= kSettingsPathMax ? 5 : 0)
        << units;
  }
#if !defined(_WIN32)
  // Within that many units, the UTF-8 the system takes: up to 4,095 bytes
  // and its NUL. Names of three-byte characters (U+4E2D) reach the bytes'
  // limit long before the units'.
  const std::string wide = [] {
    std::string text;
    for (int i = 0; i < 80; ++i) {
      text += "\xe4\xb8\xad";
    }
    return text;
  }();
  const auto nestedBytes = [&](std::size_t bytes) {
    std::filesystem::path folder = dir.Path();
    while (bytes - folder.string().size() > 1 + 255) {
      folder /= wide;
      std::filesystem::create_directories(folder);
    }
    const std::size_t left = bytes - folder.string().size() - 1;
    return folder / (wide.substr(0, left / 3 * 3) + std::string(left % 3, 'f'));
  };
  for (const std::size_t bytes : {std::size_t{4094}, std::size_t{4095}, std::size_t{4096}}) {
    const std::filesystem::path file = nestedBytes(bytes);
    ASSERT_EQ(file.string().size(), bytes);
    ASSERT_LE(file.u16string().size(), kSettingsPathMax);
    std::ofstream(file, std::ios::binary) << "[Setup]\nPanelType=5\n";
    EXPECT_EQ(LoadSettings(test::TPathCell(file).Text()).Preset, bytes < 4096 ? 5 : 0) << bytes;
  }
#endif
}

#if !defined(_WIN32)

TEST(ReadSettingsFile, WhatIsNoRegularFileReadsAsNoFile) {
  test::TempDir dir;
  const std::filesystem::path fifo = dir.Path() / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path loop = dir.Path() / "loop.ini";
  std::filesystem::create_symlink(loop, loop);
  const std::filesystem::path link = dir.Path() / "link.ini";
  std::filesystem::create_symlink("/dev/zero", link);

  const std::vector<std::u16string> paths = {
      u"",
      (dir.Path() / "missing.ini").u16string(),
      dir.Path().u16string(),
      fifo.u16string(),
      loop.u16string(),
      link.u16string(),
      u"/dev/zero",
      u"/dev/null",
      u"/dev/urandom",
      std::u16string(1, char16_t(0xD800)) + u".ini",
      u"/" + std::u16string(5000, u'x'), // longer than any path the system takes
  };
  // Each is refused without waiting: a read that waits on the FIFO or a
  // device runs into the test's time limit.
  for (const std::u16string &path : paths) {
    TCollect sink;
    EXPECT_EQ(ReadSettingsFile(test::TPathCell(path).Text(), sink), kNoFile)
        << std::string(path.begin(), path.end()).substr(0, 60);
    EXPECT_EQ(sink.bytes, "");
  }
  TCollect none;
  EXPECT_EQ(ReadSettingsFile(nullptr, none), kNoFile);
}

// Stops feeding once its flag says nothing more is needed.
TEST(ReadSettingsFile, StopsWhenTheSinkHasEnough) {
  test::TempDir dir;
  const std::string text = "[Setup]\nPanelType=5\n[Other]\n" + std::string(1 << 20, 'x');
  struct TFirstChunk final : TByteSink {
    void Feed(const unsigned char *, std::size_t size) override { fed += size; }
    bool Done() const override { return fed > 0; }
    void Restart() override { fed = 0; }
    std::size_t fed = 0;
  } sink;
  ASSERT_EQ(ReadSettingsFile(test::TPathCell(dir.Write("s.ini", text)).Text(), sink), kWhole);
  EXPECT_LE(sink.fed, 64u * 1024);
}

// --- calls that fail on purpose ---

// What the next calls do: each entry fails one call with an error; the calls
// with nothing planned go to the system.
struct TFaultPlan {
  std::vector<int> stat, open, fstat, read;
  int always = 0;           // the error every call of alwaysIn fails with, for good
  char alwaysIn = 0;        // 's'tat, 'o'pen, 'f'stat or 'r'ead
  int readsBeforeFault = 0; // reads that succeed before the planned read faults start
  int shortReads = 0;       // reads that return at most 100 bytes, as some file systems do
  int changedReads = 0;     // readings during which the file is written to
  int opened = 0, closed = 0, pauses = 0, fstats = 0, calls = 0, reads = 0;
  std::uint64_t bytesRead = 0;
  long version = 0;             // writes so far, seen in the time of the last change
  bool readSinceFstat = false;  // a read came after the last fstat
  int openFlags = 0;            // the flags of the last open
  std::string swapLink, swapTo; // a link pointed elsewhere right after it is checked
  std::string openInstead;      // what the open reaches instead of the path checked
  bool sizeZero = false;        // stat and fstat see size 0, as for pseudo-files
};
TFaultPlan plan;

// A plan of errors for stat, open and read.
TFaultPlan Faults(std::vector<int> stat, std::vector<int> open, std::vector<int> read,
                  int readsBeforeFault = 0, int shortReads = 0, int changedReads = 0) {
  TFaultPlan faults;
  faults.stat = std::move(stat);
  faults.open = std::move(open);
  faults.read = std::move(read);
  faults.readsBeforeFault = readsBeforeFault;
  faults.shortReads = shortReads;
  faults.changedReads = changedReads;
  return faults;
}

// A plan where every call of one kind fails with error.
TFaultPlan Always(char call, int error) {
  TFaultPlan faults;
  faults.alwaysIn = call;
  faults.always = error;
  return faults;
}

// Fails the call when a fault is planned for it: the first planned error is
// set in errno and taken off the plan.
bool Fault(std::vector<int> &faults, char call) {
  if (++plan.calls == 100000) {
    ADD_FAILURE() << "a call failing for good is tried without end";
    plan.alwaysIn = 0;
  }
  if (plan.alwaysIn == call) {
    errno = plan.always;
    return true;
  }
  if (faults.empty()) {
    return false;
  }
  errno = faults.front();
  if (faults.front() != EIO || faults.size() > 1) {
    faults.erase(faults.begin()); // a final EIO stays: the device is broken for good
  }
  return true;
}

const TPosixFileCalls kFaultyCalls = {
    [](const char *path, struct stat *info) {
      if (Fault(plan.stat, 's')) {
        return -1;
      }
      const int result = ::stat(path, info);
      if (!plan.swapLink.empty()) {
        ::unlink(plan.swapLink.c_str());
        EXPECT_EQ(::symlink(plan.swapTo.c_str(), plan.swapLink.c_str()), 0);
        plan.swapLink.clear();
      }
      info->st_mtim.tv_nsec += plan.version;
      if (plan.sizeZero) {
        info->st_size = 0;
      }
      return result;
    },
    [](const char *path, int flags) {
      if (Fault(plan.open, 'o')) {
        return -1;
      }
      plan.openFlags = flags;
      const int fd = ::open(plan.openInstead.empty() ? path : plan.openInstead.c_str(), flags);
      plan.opened += fd >= 0 ? 1 : 0;
      return fd;
    },
    [](int fd, struct stat *info) {
      if (Fault(plan.fstat, 'f')) {
        return -1;
      }
      ++plan.fstats;
      const int result = ::fstat(fd, info);
      plan.readSinceFstat = false;
      info->st_mtim.tv_nsec += plan.version;
      if (plan.sizeZero) {
        info->st_size = 0;
      }
      return result;
    },
    [](int fd, void *buffer, std::size_t size) -> ssize_t {
      if (plan.readsBeforeFault > 0) {
        --plan.readsBeforeFault;
        ++plan.calls;
      } else if (Fault(plan.read, 'r')) {
        return -1;
      }
      if (plan.shortReads > 0) {
        --plan.shortReads;
        size = std::min<std::size_t>(size, 100);
      }
      if (plan.changedReads > 0 && !plan.readSinceFstat) {
        --plan.changedReads;
        ++plan.version; // written to while it is read
      }
      plan.readSinceFstat = true;
      ++plan.reads;
      const ssize_t got = ::read(fd, buffer, size);
      plan.bytesRead += got > 0 ? static_cast<std::uint64_t>(got) : 0;
      return got;
    },
    [](int fd) {
      ++plan.closed;
      return ::close(fd);
    },
    [] { ++plan.pauses; },
};

// The settings a faulty reading of path gives, and whether it read the file.
std::pair<bool, TPanelConfig> ReadWithFaults(const test::TPathCell &path, TFaultPlan faults) {
  plan = std::move(faults);
  TCollect sink;
  const bool read = ReadSettingsFileWith(kFaultyCalls, path.Text(), sink) != kNoFile;
  EXPECT_EQ(plan.opened, plan.closed) << "a descriptor was left open";
  // Each open reads once, unless what it opened is refused before any read.
  EXPECT_EQ(sink.restarts, plan.openInstead.empty() ? std::max(0, plan.opened - 1) : 0)
      << "read again without starting over";
  if (!read) {
    return {false, kDefaults};
  }
  // What the bytes read give, as the run reads them from a file.
  const test::TempDir dir;
  return {true, LoadSettings(test::TPathCell(dir.Write("read.ini", sink.bytes)).Text())};
}

TEST(ReadSettingsFile, FaultsAreRetriedOrGiveNoFileNeverHalfAFile) {
  test::TempDir dir;
  // Long enough to take several reads: the section first, junk after it.
  std::string text = "[Setup]\nPanelType=5\nPanelCount=3\n";
  text += std::string(20000, ';') + "\nPanelTwisted=1\n";
  const test::TPathCell path(dir.Write("s.ini", text));
  const TPanelConfig whole{5, 1, 3, 2, true};
  const int kBusy = EAGAIN;
  struct Case {
    const char *name;
    TFaultPlan faults;
    bool read;
  };
  const Case cases[] = {
      {"no faults", Faults({}, {}, {}), true},
      {"interrupted stat", Faults({EINTR, EINTR}, {}, {}), true},
      {"interrupted open", Faults({}, {EINTR, EINTR, EINTR}, {}), true},
      {"interrupted reads", Faults({}, {}, {EINTR, EINTR}), true},
      {"interrupted read mid-file", Faults({}, {}, {EINTR}, 2), true},
      {"short reads before the end", Faults({}, {}, {}, 0, 30), true},
      {"a lease broken within a few tries", Faults({}, {kBusy, kBusy, kBusy}, {}), true},
      {"a lease held for good", Faults({}, std::vector<int>(100, kBusy), {}), false},
      {"a read that would block, then does not", Faults({}, {}, {kBusy, kBusy}), true},
      {"a read that would block for good", Faults({}, {}, std::vector<int>(100, kBusy)), false},
      {"stat fails", Faults({EACCES}, {}, {}), false},
      {"open fails", Faults({}, {EACCES}, {}), false},
      {"the first read fails", Faults({}, {}, {EIO}), false},
      {"a read fails mid-file", Faults({}, {}, {EIO}, 1), false},
      {"a read fails at the last chunk", Faults({}, {}, {EIO}, 9), false},
      {"changed while read, then still", Faults({}, {}, {}, 0, 0, 2), true},
      {"changed while read every time", Faults({}, {}, {}, 0, 0, 100), false},
  };
  for (const Case &c : cases) {
    const auto [read, config] = ReadWithFaults(path, c.faults);
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(config, c.read ? whole : kDefaults) << c.name;
  }
  // Busy calls are waited out with short pauses, a bounded number of them.
  ReadWithFaults(path, Faults({}, std::vector<int>(100, kBusy), {}));
  EXPECT_GT(plan.pauses, 0);
  EXPECT_LT(plan.pauses, 100);
}

// A call interrupted on every try (a file system can answer so for good) is
// given up after a bounded number of tries, and the file counts as absent;
// one interrupted a few times is still read.
TEST(ReadSettingsFile, InterruptedCallsAreTriedABoundedNumberOfTimes) {
  test::TempDir dir;
  const test::TPathCell path(dir.Write("s.ini", "[Setup]\nPanelType=5\n" + std::string(9000, ';')));
  TFaultPlan fstatTwice;
  fstatTwice.fstat = {EINTR, EINTR};
  TFaultPlan readForGoodMidFile = Always('r', EINTR);
  readForGoodMidFile.readsBeforeFault = 2;
  struct Case {
    const char *name;
    TFaultPlan faults;
    bool read;
  };
  const Case cases[] = {
      {"stat interrupted for good", Always('s', EINTR), false},
      {"open interrupted for good", Always('o', EINTR), false},
      {"fstat interrupted for good", Always('f', EINTR), false},
      {"read interrupted for good", Always('r', EINTR), false},
      {"read interrupted for good mid-file", readForGoodMidFile, false},
      {"fstat interrupted twice", fstatTwice, true},
  };
  for (const Case &c : cases) {
    const auto [read, config] = ReadWithFaults(path, c.faults);
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(config.Preset, c.read ? 5 : 0) << c.name;
    EXPECT_LT(plan.calls, 1000) << c.name;
  }
}

// A file larger than the bound that keeps changing, or a large one that
// changes once, is not read again past the run's budget: the bytes read in a
// run stay within kSettingsReadMax, and what could not be read whole counts
// as no file. A small file that changes is still read again, whole.
TEST(ReadSettingsFile, TheBoundHoldsForTheWholeRun) {
  test::TempDir dir;
  // Counts what it is fed, and keeps nothing.
  struct TCount final : TByteSink {
    void Feed(const unsigned char *, std::size_t size) override { fed += size; }
    bool Done() const override { return false; }
    void Restart() override { fed = 0; }
    std::uint64_t fed = 0;
  };
  const std::uint64_t bound = kSettingsReadMax;
  struct Case {
    const char *name;
    std::uint64_t size;
    int changes;
    TSettingsRead result;
    std::uint64_t bytesRead;
  };
  const Case cases[] = {
      {"larger than the bound, changing for ever", bound + 4096, 100, kNoFile, bound},
      {"larger than half the bound, changed once", bound / 2 + 4096, 1, kNoFile, bound},
      {"a small file changed three times", 100000, 3, kWhole, 4 * 100000},
  };
  for (const Case &c : cases) {
    const std::filesystem::path file = dir.Path() / "big.ini";
    std::ofstream(file, std::ios::binary | std::ios::trunc).close();
    std::filesystem::resize_file(file, c.size); // a sparse file: zeros that cost no disk
    plan = Faults({}, {}, {}, 0, 0, c.changes);
    TCount sink;
    EXPECT_EQ(ReadSettingsFileWith(kFaultyCalls, test::TPathCell(file).Text(), sink), c.result)
        << c.name;
    EXPECT_EQ(plan.bytesRead, c.bytesRead) << c.name;
    EXPECT_EQ(plan.opened, plan.closed) << c.name;
  }
}

// The kind of a path is checked before anything is opened: a device or a
// FIFO is never opened, so opening cannot act on it.
TEST(ReadSettingsFile, DevicesAreRefusedWithoutBeingOpened) {
  test::TempDir dir;
  const std::filesystem::path fifo = dir.Path() / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::u16string &path :
       {std::u16string(u"/dev/null"), std::u16string(u"/dev/tty"), std::u16string(u"/dev/ptmx"),
        fifo.u16string(), dir.Path().u16string()}) {
    const auto [read, config] = ReadWithFaults(test::TPathCell(path), Faults({}, {}, {}));
    EXPECT_FALSE(read);
    EXPECT_EQ(plan.opened, 0) << std::string(path.begin(), path.end());
  }
}

// A path swapped for a device between the check and the open: what was read
// from the device is thrown away, and the path, checked again, is no file.
TEST(ReadSettingsFile, APathSwappedAfterTheCheckIsCheckedAgain) {
  test::TempDir dir;
  const std::filesystem::path file = dir.Write("real.ini", "[Setup]\nPanelType=5\n");
  const std::filesystem::path link = dir.Path() / "link.ini";
  std::filesystem::create_symlink(file, link);
  TFaultPlan faults = Faults({}, {}, {});
  faults.swapLink = link.string();
  faults.swapTo = "/dev/zero";
  const auto [read, config] = ReadWithFaults(test::TPathCell(link), std::move(faults));
  EXPECT_FALSE(read);
  EXPECT_EQ(config, kDefaults);
}

// What the open reaches is checked before any read: a FIFO (with a writer
// and bytes waiting in it, or with none) or a device that took the checked
// file's place between the check and the open is opened without waiting,
// never read from, and closed; the path then counts as no file.
TEST(ReadSettingsFile, WhatTheOpenReachedIsCheckedBeforeAnyRead) {
  test::TempDir dir;
  const test::TPathCell path(dir.Write("s.ini", "[Setup]\nPanelType=5\n"));
  const std::filesystem::path fifo = dir.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path empty = dir.Path() / "empty-fifo";
  ASSERT_EQ(::mkfifo(empty.c_str(), 0600), 0);
  // A writer that has put settings into the FIFO: they must still be there after.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string waiting = "[Setup]\nPanelType=3\n";
  ASSERT_EQ(::write(writer, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
  for (const std::string &instead : {fifo.string(), empty.string(), std::string("/dev/zero")}) {
    TFaultPlan faults;
    faults.openInstead = instead;
    const auto [read, config] = ReadWithFaults(path, std::move(faults));
    EXPECT_FALSE(read) << instead;
    EXPECT_EQ(plan.reads, 0) << instead;
    EXPECT_GT(plan.opened, 0) << instead;
    const int wanted = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    EXPECT_EQ(plan.openFlags & (wanted | O_ACCMODE), wanted | O_RDONLY) << instead;
  }
  char back[64] = {};
  EXPECT_EQ(::read(writer, back, sizeof back), static_cast<ssize_t>(waiting.size()));
  EXPECT_EQ(std::string(back), waiting);
  ::close(writer);
}

// A regular file of size 0 is not read at all: it counts as empty at once,
// whatever a read would give (pseudo-files of size 0 can consume what they
// give). Here the file has settings behind a size of 0.
TEST(ReadSettingsFile, AFileOfSizeZeroIsEmptyWithoutARead) {
  test::TempDir dir;
  const test::TPathCell path(dir.Write("s.ini", "[Setup]\nPanelType=5\n"));
  TFaultPlan faults;
  faults.sizeZero = true;
  const auto [read, config] = ReadWithFaults(path, std::move(faults));
  EXPECT_TRUE(read);
  EXPECT_EQ(config, kDefaults);
  EXPECT_EQ(plan.reads, 0);
  EXPECT_EQ(plan.opened, 1);
  // And one the system keeps: a pseudo-file of size 0 reads as empty.
  TCollect sink;
  EXPECT_EQ(ReadSettingsFile(test::TPathCell(u"/proc/self/status").Text(), sink), kWhole);
  EXPECT_EQ(sink.bytes, "");
}

// A real write lease whose holder gives it up when told: the reading waits
// for it instead of giving the defaults.
volatile sig_atomic_t leaseFd = -1;

TEST(ReadSettingsFile, WaitsOutALeaseBeingBroken) {
  test::TempDir dir;
  const std::filesystem::path file = dir.Write("leased.ini", "[Setup]\nPanelType=4\n");
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct sigaction release {};
  release.sa_handler = [](int) { ::fcntl(leaseFd, F_SETLEASE, F_UNLCK); };
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGIO, &release, &previous), 0);
  leaseFd = fd;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    ::sigaction(SIGIO, &previous, nullptr);
    ::close(fd);
    GTEST_SKIP() << "no leases on this file system: " << std::strerror(errno);
  }
  EXPECT_EQ(LoadSettings(test::TPathCell(file).Text()).Preset, 4);
  ::sigaction(SIGIO, &previous, nullptr);
  ::close(fd);
}

// Runs over every kind of path leave no descriptor behind.
TEST(ReadSettingsFile, LeavesNoDescriptorOpen) {
  const auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  test::TempDir dir;
  const std::vector<std::filesystem::path> paths = {dir.Write("good.ini", "[Setup]\nPanelType=1\n"),
                                                    dir.Write("empty.ini", ""), dir.Path(),
                                                    dir.Path() / "missing.ini", "/dev/null"};
  const auto before = openDescriptors();
  for (int i = 0; i < 200; ++i) {
    for (const std::filesystem::path &path : paths) {
      LoadSettings(test::TPathCell(path).Text());
    }
  }
  EXPECT_EQ(openDescriptors(), before);
}

#else

// The Windows folder, where the system's profile functions look for a bare
// file name.
std::filesystem::path WindowsFolder() {
  wchar_t folder[MAX_PATH];
  const UINT size = GetWindowsDirectoryW(folder, MAX_PATH);
  return std::filesystem::path(std::wstring(folder, size));
}

TEST(ResolveSettingsPath, BareNamesLieInTheWindowsFolder) {
  const std::wstring folder = WindowsFolder().wstring();
  struct Case {
    std::u16string path;
    std::wstring expected; // empty: refused
  };
  const Case cases[] = {
      {u"shape.ini", folder + L"\\shape.ini"},
      {u"C:shape.ini", L"C:shape.ini"}, // a drive: relative to its current folder
      {u"sub\\shape.ini", L"sub\\shape.ini"},
      {u"./shape.ini", L"./shape.ini"},
      {u"Z:\\tmp\\shape.ini", L"Z:\\tmp\\shape.ini"},
      {std::u16string(kSettingsPathMax + 1, u'x'), L""},
  };
  for (const Case &c : cases) {
    wchar_t out[kSettingsPathMax + MAX_PATH + 2];
    const bool resolved = ResolveSettingsPath(test::TPathCell(c.path).Text(), out, std::size(out));
    EXPECT_EQ(resolved, !c.expected.empty()) << std::string(c.path.begin(), c.path.end());
    if (resolved) {
      EXPECT_EQ(std::wstring(out), c.expected);
    }
  }
}

TEST(ReadSettingsFile, ABareNameIsFoundWhereTheSystemFindsIt) {
  const std::filesystem::path file = WindowsFolder() / "lumivex-bare-name.ini";
  std::ofstream(file, std::ios::binary) << "[Setup]\nPanelType=3\nPanelCount=5\n";
  EXPECT_EQ(LoadSettings(test::TPathCell(u"lumivex-bare-name.ini").Text()),
            (TPanelConfig{3, 1, 5, 2, false}));
  wchar_t buffer[16];
  const DWORD size =
      GetPrivateProfileStringW(L"Setup", L"PanelType", L"", buffer, 16, L"lumivex-bare-name.ini");
  EXPECT_EQ(std::wstring(buffer, size), L"3");
  std::filesystem::remove(file);
}

TEST(ReadSettingsFile, DeviceNamesAreNoFiles) {
  for (const char16_t *path : {u"NUL", u"nul.ini", u"CON", u"con.txt", u"COM1", u"lpt9.ini", u"aux",
                               u"Z:\\tmp\\PRN.ini", u"\\\\.\\NUL", u"CONIN$"}) {
    TCollect sink;
    EXPECT_EQ(ReadSettingsFile(test::TPathCell(std::u16string(path)).Text(), sink), kNoFile)
        << std::string(path, path + std::char_traits<char16_t>::length(path));
  }
}

// Device names are known before anything is opened, however they are
// written: the system's own rules cut a name at its dot and drop trailing
// spaces and colons.
TEST(NamesADevice, TheNamesWindowsKeepsForDevices) {
  struct Case {
    const wchar_t *name;
    bool device;
  };
  const Case cases[] = {
      {L"NUL", true},
      {L"C:\\windows\\COM1     .ini", true},
      {L"C:\\windows\\NUL:", true},
      {L"C:\\windows\\COM1:", true},
      {L"C:\\windows\\aux:.ini", true},
      {L"NUL        ", true},
      {L"c:nul", true},
      {L"lpt9.txt", true},
      {L"COM\u00B9", true},
      {L"conout$", true},
      {L"\\\\.\\pipe\\x", true},
      {L"//./pipe/x", true},
      {L"\\\\?\\GLOBALROOT\\Device\\Null", true},
      {L"\\??\\C:\\shape.ini", true},
      {L"\\\\?\\C:\\shape.ini", false},
      {L"\\\\?\\UNC\\server\\share\\shape.ini", false},
      {L"C:\\settings\\console.ini", false},
      {L"C:\\settings\\COM10.ini", false},
      {L"C:\\settings\\COM0", false},
      {L"C:\\nul\\shape.ini", false},
      {L"shape.ini", false},
      {L"", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(NamesADevice(c.name), c.device) << std::wstring(c.name).size();
  }
}

#endif

} // namespace
} // namespace lumivex
