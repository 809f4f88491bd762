// The plug-in inside someone else's process: runs that overlap on many
// threads, a thread with a small stack of its own, and a host whose
// floating-point mode is not the default.
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#endif

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <xmmintrin.h>

#include <gtest/gtest.h>

#include "lumivex/plugin.h"
#include "support.h"
#include "uPluginLoader.h"

namespace lumivex {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class RunEnvironment : public testing::Test {
protected:
  static void SetUpTestSuite() {
    plugin_ = std::make_unique<host::TLoadedPlugin>(test::PluginPath(LUMIVEX_PLUGIN_PATH));
    ASSERT_TRUE(plugin_->Loaded().Ok()) << plugin_->Loaded().Error();
  }
  static void TearDownTestSuite() { plugin_.reset(); }

  // One run on a fresh canary record.
  static std::vector<std::uint8_t> Run(const test::TPathCell &path) {
    std::vector<std::uint8_t> record = test::CanaryRecord();
    plugin_->Exec()(path.Cell(), record.data());
    return record;
  }

  static inline std::unique_ptr<host::TLoadedPlugin> plugin_;
};

// Settings files that make different shapes, one per thread.
std::vector<std::string> VariedSettings() {
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back("[Setup]\nPanelType=" + std::to_string(i % 7) + "\nPanelDimension=" +
                    std::to_string(1 + i % 3) + "\nPanelCount=" + std::to_string(3 + i) +
                    "\nPanelHeight=" + std::to_string(1 + i % 2) +
                    "\nPanelTwisted=" + std::to_string(i % 2) + "\n");
  }
  return files;
}

TEST_F(RunEnvironment, OverlappingRunsOnManyThreadsEachGetTheirOwnRecord) {
  test::TempDir dir;
  const std::vector<std::string> files = VariedSettings();
  std::vector<std::unique_ptr<test::TPathCell>> paths;
  std::vector<std::vector<std::uint8_t>> expected;
  for (std::size_t i = 0; i < files.size(); ++i) {
    paths.push_back(std::make_unique<test::TPathCell>(
        dir.Write("thread-" + std::to_string(i) + ".ini", files[i])));
    expected.push_back(Run(*paths.back())); // one thread at a time
  }
  const int runs = kSanitized ? 60 : 300;
  std::vector<int> wrong(files.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < files.size(); ++i) {
    threads.emplace_back([&, i] {
      std::vector<std::uint8_t> record = test::CanaryRecord();
      for (int run = 0; run < runs; ++run) {
        plugin_->Exec()(paths[i]->Cell(), record.data());
        wrong[i] += std::memcmp(record.data(), expected[i].data(), record.size()) != 0;
      }
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(wrong[i], 0) << "thread " << i << " of " << files.size() << ", " << runs << " runs";
  }
}

// A settings file replaced whole while runs read it, the way editors save: a
// new file written beside it and renamed over it. Every record is the record
// of one version or of the other, never of settings that never existed.
TEST_F(RunEnvironment, AFileReplacedWhileRunsReadItGivesWholeVersions) {
  test::TempDir dir;
  const std::string versions[2] = {
      "[Setup]\nPanelType=1\nPanelDimension=2\nPanelCount=5\nPanelHeight=1\nPanelTwisted=1\n",
      "[Setup]\nPanelType=6\nPanelDimension=1\nPanelCount=3\nPanelHeight=2\nPanelTwisted=0\n"};
  const std::vector<std::uint8_t> expected[2] = {
      Run(test::TPathCell(dir.Write("first.ini", versions[0]))),
      Run(test::TPathCell(dir.Write("second.ini", versions[1])))};
  const std::filesystem::path target = dir.Write("settings.ini", versions[0]);
  const test::TPathCell path(target);

  std::atomic<bool> stop{false};
  std::atomic<int> renames{0};
  std::thread editor([&] {
    for (int i = 1; !stop; ++i) {
      const std::filesystem::path next = dir.Write("next.ini", versions[i % 2]);
      std::error_code failed;
      std::filesystem::rename(next, target, failed);
      renames += failed ? 0 : 1;
    }
  });
  int whole[2] = {0, 0};
  int mixed = 0;
  std::vector<std::uint8_t> record = test::CanaryRecord();
  for (int run = 0; run < (kSanitized ? 300 : 1500); ++run) {
    std::fill(record.begin(), record.end(), test::kCanary); // group numbers a run leaves alone
    plugin_->Exec()(path.Cell(), record.data());
    if (std::memcmp(record.data(), expected[0].data(), record.size()) == 0) {
      ++whole[0];
    } else if (std::memcmp(record.data(), expected[1].data(), record.size()) == 0) {
      ++whole[1];
    } else {
      ++mixed;
    }
  }
  stop = true;
  editor.join();
  std::printf("%d records of the first version, %d of the second, %d renames\n", whole[0], whole[1],
              renames.load());
  EXPECT_EQ(mixed, 0) << "records of neither version; " << whole[0] << " of the first, " << whole[1]
                      << " of the second, " << renames << " renames";
  EXPECT_GT(renames, 0);
}

// --- the stack ---

// The heaviest run there is: a settings file to read, values at the cut, a
// unit of as many quads as fit.
std::string HeavySettings() {
  return "\xEF\xBB\xBF[Other]\nPanelType=" + std::string(3000, '1') +
         "\n[Setup]\nPanelType=0\nPanelDimension=1\nPanelCount=64\nPanelHeight=1\n"
         "PanelTwisted='" +
         std::string(2046, '0') + "1'\n";
}

constexpr unsigned char kStackPaint = 0xCD;
constexpr std::size_t kPainted = 256 * 1024;

// Paints the stack below the caller's frame, and returns its lowest address.
#if defined(__clang__) || defined(__GNUC__)
[[gnu::noinline, gnu::no_sanitize_address]]
#endif
std::uintptr_t
PaintStackBelow() {
  volatile unsigned char area[kPainted];
  for (std::size_t i = 0; i < kPainted; ++i) {
    area[i] = kStackPaint;
  }
  // Through a volatile, so that no compiler takes it for a dangling pointer.
  volatile std::uintptr_t lowest = reinterpret_cast<std::uintptr_t>(&area[0]);
  return lowest;
}

// Bytes of stack below start that are no longer paint: how deep the calls
// since PaintStackBelow went.
#if defined(__clang__) || defined(__GNUC__)
[[gnu::noinline, gnu::no_sanitize_address]]
#endif
std::size_t
StackUsedAbove(std::uintptr_t lowest) {
  const auto *bytes = reinterpret_cast<const volatile unsigned char *>(lowest);
  std::size_t i = 0;
  while (i < kPainted && bytes[i] == kStackPaint) {
    ++i;
  }
  return kPainted - i;
}

TEST_F(RunEnvironment, RunNeedsLessStackThanTheHeaderPromises) {
  if (kSanitized) {
    GTEST_SKIP() << "sanitizers keep frames of their own; the figure is for the shipped build";
  }
  test::TempDir dir;
  const test::TPathCell path(dir.Write("heavy.ini", HeavySettings()));
  std::vector<std::uint8_t> record = test::CanaryRecord();
  const PluginExecKV7Fn exec = plugin_->Exec();
  exec(path.Cell(), record.data()); // pages and lazy binding settled first
  const std::uintptr_t lowest = PaintStackBelow();
  exec(path.Cell(), record.data());
  const std::size_t used = StackUsedAbove(lowest);
  std::printf("stack used by one run: %zu bytes (promised at most %d)\n", used,
              LUMIVEX_RUN_STACK_MAX);
  EXPECT_GT(used, 0u);
  // Room is left for the host's own frames and the system's.
  EXPECT_LE(used, std::size_t{LUMIVEX_RUN_STACK_MAX} / 2);
}

#if !defined(_WIN32)

// A thread on a stack we make ourselves: LUMIVEX_RUN_STACK_MAX bytes, with a
// large inaccessible region below, so that running past the end faults
// instead of writing into other memory.
TEST_F(RunEnvironment, RunsOnAThreadWithA32KiBStack) {
  test::TempDir dir;
  const test::TPathCell path(dir.Write("heavy.ini", HeavySettings()));
  const std::vector<std::uint8_t> expected = Run(path);

  const std::size_t stackSize = std::size_t{LUMIVEX_RUN_STACK_MAX} * (kSanitized ? 16 : 1);
  const std::size_t guardSize = 1 << 20;
  void *region = ::mmap(nullptr, guardSize + stackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(::mprotect(region, guardSize, PROT_NONE), 0);

  struct TJob {
    PluginExecKV7Fn exec;
    const test::TPathCell *path;
    std::vector<std::uint8_t> record;
  } job{plugin_->Exec(), &path, test::CanaryRecord()};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstack(&attributes, static_cast<char *>(region) + guardSize, stackSize),
            0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void *argument) -> void * {
                  auto *j = static_cast<TJob *>(argument);
                  j->exec(j->path->Cell(), j->record.data());
                  return nullptr;
                },
                &job),
            0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  ::munmap(region, guardSize + stackSize);
  EXPECT_EQ(std::memcmp(job.record.data(), expected.data(), expected.size()), 0);
}

#endif

// --- the floating-point mode ---

TEST_F(RunEnvironment, HostFloatingPointModeChangesNoBitAndIsGivenBack) {
  test::TempDir dir;
  const test::TPathCell path(
      dir.Write("mode.ini", "[Setup]\nPanelType=4\nPanelDimension=3\nPanelCount=7\nPanelHeight=3\n"
                            "PanelTwisted=1\n"));
  const std::vector<std::uint8_t> expected = Run(path);

  // Round towards +infinity, flush-to-zero and denormals-are-zero, invalid and
  // divide-by-zero unmasked, and a sticky inexact flag already raised.
  const unsigned kRoundUp = 0x4000, kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
  const unsigned kInvalidMask = 0x0080, kZeroDivideMask = 0x0200, kInexactFlag = 0x0020;
  const unsigned modes[] = {
      (0x1F80 & ~(kInvalidMask | kZeroDivideMask)) | kRoundUp | kFlushToZero | kDenormalsAreZero |
          kInexactFlag,
      0x1F80 | 0x6000,          // round towards zero
      0x1F80 | 0x2000 | 0x8000, // round down, flush-to-zero
  };
  const unsigned saved = _mm_getcsr();
  for (const unsigned mode : modes) {
    std::vector<std::uint8_t> record = test::CanaryRecord();
    const PluginExecKV7Fn exec = plugin_->Exec();
    _mm_setcsr(mode);
    exec(path.Cell(), record.data());
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(after, mode) << std::hex << "mode " << mode;
    EXPECT_EQ(std::memcmp(record.data(), expected.data(), expected.size()), 0)
        << std::hex << "mode " << mode;
  }
}

} // namespace
} // namespace lumivex
