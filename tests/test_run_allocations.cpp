// A run makes no heap allocation, whatever the settings say: every
// allocation function of this program counts its calls while a run is on.
// The run is linked into this program, so it calls these very functions.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivex/plugin.h"
#include "support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMIVEX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMIVEX_SANITIZED 1
#endif
#endif

#if defined(LUMIVEX_SANITIZED) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#elif defined(LUMIVEX_SANITIZED)
// GCC ships its sanitizer runtimes with this hook but without the header that
// declares it (Clang's has it): the declaration as the runtimes define it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void *));
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

void Count() {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

} // namespace

#if !defined(LUMIVEX_SANITIZED)
// Every replaceable operator new, counted. The matching deletes free what
// these malloc, which GCC cannot see through when it inlines std::string's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void *operator new(std::size_t size) {
  Count();
  if (void *p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
  return operator new(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  Count();
  return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void *p) noexcept {
  std::free(p);
}
void operator delete[](void *p) noexcept {
  std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
  std::free(p);
}
#endif

#if defined(LUMIVEX_SANITIZED)
// The sanitizers own malloc and operator new: they tell us about every
// allocation instead.
namespace {
void OnMalloc(const volatile void *, std::size_t) {
  Count();
}
void OnFree(const volatile void *) {}
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
} // namespace
#elif defined(__GLIBC__)
// The C library's allocation functions, counted and passed on.
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);

void *malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void *realloc(void *p, std::size_t size) {
  Count();
  return __libc_realloc(p, size);
}
void *memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void *aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
  Count();
  *out = __libc_memalign(alignment, size);
  return *out != nullptr ? 0 : 12; // ENOMEM
}
void free(void *p) {
  __libc_free(p);
}
}
#endif

namespace lumivex {
namespace {

// Heap allocations made by one run with the settings file at path.
int AllocationsOfARun(const test::TPathCell &path, std::vector<std::uint8_t> &record) {
  allocations = 0;
  counting = true;
  PluginExecKV7(path.Cell(), record.data());
  counting = false;
  return allocations;
}

TEST(RunAllocations, NoneForAnySettings) {
  // The counting sees allocations at all.
  counting = true;
  delete new std::string(100, 'x');
  counting = false;
  ASSERT_GT(allocations.load(), 0) << "allocations are not counted: the test proves nothing";

  test::TempDir dir;
  // The extreme values of every key, alone and together, and files that
  // stress the reading: long values, long lines, other encodings.
  std::vector<std::string> files = {
      "[Setup]\nPanelDimension=0\nPanelCount=2147483647\n",
      "[Setup]\nPanelDimension=0\nPanelCount=536870912\n",
      "[Setup]\nPanelDimension=3\nPanelCount=2147483647\nPanelHeight=2147483647\n",
      "[Setup]\nPanelCount=64\nPanelHeight=1\nPanelTwisted=1\n",
      "[Setup]\nPanelCount=21\nPanelDimension=3\nPanelHeight=1\nPanelTwisted=-1\n",
      "[Setup]\nPanelType=-2147483648\nPanelHeight=-2147483648\nPanelDimension=2147483647\n",
      "[Setup]\nPanelType=6\nPanelHeight=256\nPanelCount=1\n",
      "[Setup]\nPanelType=5\nPanelHeight=3\nPanelCount=2\nPanelDimension=3\n",
      "[Setup]\nPanelType=0x7FFFFFFF\nPanelCount=$FFFFFFFF\nPanelTwisted=99999999999999\n",
      "[Setup]\nPanelCount=\"" + std::string(5000, '0') + "8\"\n",
      "x=" + std::string(100000, 'y') + "\n[" + std::string(100000, ' ') + "Setup]\nPanelType=1\n",
      test::Utf16LeWithBom(u"[Setup]\r\nPanelType=4\r\nPanelDimension=2\r\n"),
      test::Utf16BeWithBom(u"[Setup]\r\nPanelType=3\r\n"),
      "\xEF\xBB\xBF[Setup]\nPanelType=\xE2\x82\xAC\n",
      "",
  };
  std::vector<std::uint8_t> record = test::CanaryRecord();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const test::TPathCell path(dir.Write("s" + std::to_string(i) + ".ini", files[i]));
    EXPECT_EQ(AllocationsOfARun(path, record), 0) << files[i].substr(0, 80);
  }
  for (const test::TPathCell *path :
       {new test::TPathCell(), new test::TPathCell(u""), new test::TPathCell(dir.Path()),
        new test::TPathCell(dir.Path() / "missing.ini")}) {
    EXPECT_EQ(AllocationsOfARun(*path, record), 0);
    delete path;
  }
}

} // namespace
} // namespace lumivex
