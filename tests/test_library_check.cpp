// The plug-in's file held against its own headers before it is loaded: a
// copy cut short anywhere, a file that is no library, or a dynamic table
// (or a table it names) outside the bytes the loader maps is refused in
// words instead of faulting inside the system's loader; a file that cannot
// be opened is told so, never taken for some other file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "uLibraryCheck.h"
#include "uPluginLoader.h"
#include "uPluginProcess.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <elf.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <regex>

#include "damaged_plugin.h"
#endif

namespace lumivex {
namespace {

std::string PluginBytes() {
  std::ifstream in(test::PluginPath(LUMIVEX_PLUGIN_PATH), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Problem(const std::filesystem::path &file) {
  return host::CheckLibraryFile(file).Error();
}

TEST(LibraryCheck, TheBuiltPluginPasses) {
  EXPECT_TRUE(host::CheckLibraryFile(test::PluginPath(LUMIVEX_PLUGIN_PATH)).Ok())
      << Problem(test::PluginPath(LUMIVEX_PLUGIN_PATH));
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
    const std::string problem = Problem(copy);
    EXPECT_NE(problem, "") << length;
    const host::TLoadedPlugin plugin(copy);
    EXPECT_FALSE(plugin.Loaded().Ok()) << length;
    EXPECT_NE(plugin.Loaded().Error().find(problem), std::string::npos)
        << length << ": " << plugin.Loaded().Error();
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
    const std::string problem = Problem(file);
    EXPECT_EQ(problem.rfind("not a library", 0), 0u) << bytes.size() << ": " << problem;
    const host::TLoadedPlugin plugin(file);
    EXPECT_FALSE(plugin.Loaded().Ok());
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
  const std::string problem = Problem(dir.Write("far.lib", bytes));
  EXPECT_EQ(problem.rfind("damaged library", 0), 0u) << problem;
}

#if defined(_WIN32)

// Where in the DLL of bytes the address (relative to where it is put) lies.
std::size_t RawOffset(const std::string &bytes, DWORD address) {
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, bytes.data(), sizeof dos);
  IMAGE_FILE_HEADER header{};
  std::memcpy(&header, bytes.data() + dos.e_lfanew + 4, sizeof header);
  const std::size_t sectionsAt =
      dos.e_lfanew + 4 + sizeof header + std::size_t{header.SizeOfOptionalHeader};
  for (WORD i = 0; i < header.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    std::memcpy(&section, bytes.data() + sectionsAt + i * sizeof section, sizeof section);
    if (address >= section.VirtualAddress &&
        address < section.VirtualAddress + section.SizeOfRawData) {
      return section.PointerToRawData + (address - section.VirtualAddress);
    }
  }
  ADD_FAILURE() << "no section holds " << address;
  return 0;
}

// The DLL's export directory damaged in each way GetProcAddress would follow
// outside the image: each refused in its own words before loading.
TEST(LibraryCheck, ADamagedExportDirectoryIsRefusedBeforeLoading) {
  constexpr DWORD kFar = 0x7ff00000;
  const std::string whole = PluginBytes();
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, whole.data(), sizeof dos);
  const std::size_t directoryAt = dos.e_lfanew + 4 + sizeof(IMAGE_FILE_HEADER) +
                                  offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                                  IMAGE_DIRECTORY_ENTRY_EXPORT * sizeof(IMAGE_DATA_DIRECTORY);
  IMAGE_DATA_DIRECTORY entry{};
  std::memcpy(&entry, whole.data() + directoryAt, sizeof entry);
  ASSERT_NE(entry.VirtualAddress, 0u);
  const std::size_t exportsAt = RawOffset(whole, entry.VirtualAddress);
  const auto exports = [&](std::string &bytes) {
    return reinterpret_cast<IMAGE_EXPORT_DIRECTORY *>(bytes.data() + exportsAt);
  };
  struct Case {
    const char *Name;
    std::function<void(std::string &)> Damage;
    std::string Problem;
  };
  const Case cases[] = {
      {"no export directory",
       [&](std::string &bytes) { std::memset(bytes.data() + directoryAt, 0, sizeof entry); },
       "damaged library: it has no export directory"},
      {"directory far",
       [&](std::string &bytes) { std::memcpy(bytes.data() + directoryAt, &kFar, sizeof kFar); },
       "damaged library: its export directory lies outside its sections"},
      {"names far", [&](std::string &bytes) { exports(bytes)->AddressOfNames = kFar; },
       "damaged library: its export tables lie outside its sections"},
      {"too many names", [&](std::string &bytes) { exports(bytes)->NumberOfNames = kFar; },
       "damaged library: its export tables lie outside its sections"},
      {"addresses far", [&](std::string &bytes) { exports(bytes)->AddressOfFunctions = kFar; },
       "damaged library: its export tables lie outside its sections"},
      {"a name far",
       [&](std::string &bytes) {
         const std::size_t namesAt = RawOffset(bytes, exports(bytes)->AddressOfNames);
         std::memcpy(bytes.data() + namesAt, &kFar, sizeof kFar);
       },
       "damaged library: an exported name lies outside its sections"},
  };
  const test::TempDir dir;
  for (const Case &c : cases) {
    std::string bytes = whole;
    c.Damage(bytes);
    EXPECT_EQ(Problem(dir.Write("damaged.dll", bytes)), c.Problem) << c.Name;
  }
}

// This program is the plug-in's process too, as lumivex-host.exe is: started
// again by TPluginProcess, it serves the plug-in and ends before any test.
const bool kServedThePlugin = [] {
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv != nullptr && host::IsPluginProcess(argc, argv)) {
    std::exit(host::RunPluginProcess(argc, argv));
  }
  return false;
}();

// The plug-in run in its own process gives back the very bytes it gives
// when run in this one, on records of canaries and of zeros, run after run.
TEST(PluginProcess, GivesBackTheRecordAsThePluginLeftIt) {
  const std::filesystem::path plugin = test::PluginPath(LUMIVEX_PLUGIN_PATH);
  const host::TLoadedPlugin inside(plugin);
  ASSERT_TRUE(inside.Loaded().Ok()) << inside.Loaded().Error();
  host::TPluginProcess child(plugin);
  ASSERT_TRUE(child.Loaded().Ok()) << child.Loaded().Error();
  ASSERT_NE(child.Name(), nullptr);
  const std::uint16_t *name = inside.Name()();
  for (std::size_t i = 0;; ++i) {
    ASSERT_EQ(child.Name()[i], name[i]) << i;
    if (name[i] == 0) {
      break;
    }
  }
  for (const std::uint8_t fill : {std::uint8_t{0xA5}, std::uint8_t{0}}) {
    const std::vector<std::uint8_t> handed(LUMIVEX_GRID_MIN_SIZE, fill);
    std::vector<std::uint8_t> expected = handed;
    const std::uint16_t *none = nullptr;
    inside.Exec()(&none, expected.data());
    std::vector<std::uint8_t> record = handed;
    ASSERT_TRUE(child.Exec(nullptr, record.data()).Ok());
    EXPECT_TRUE(record == expected) << int{fill};
    EXPECT_FALSE(record == handed) << int{fill};
  }
  EXPECT_TRUE(child.Unload().Ok());
}

#endif

#if !defined(_WIN32)

// Paths that cannot be opened as a file, each told as such: never as "no
// ELF header" or any other word about the bytes of a file never read, and a
// FIFO refused at once rather than waited on.
TEST(LibraryCheck, WhatCannotBeOpenedIsToldSo) {
  const test::TempDir dir;
  const std::filesystem::path lib = dir.Write("lib.so", PluginBytes());
  const std::filesystem::path fifo = dir.Path() / "fifo.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("nowhere.so", dir.Path() / "dangling.so");
  std::filesystem::create_symlink("loop.so", dir.Path() / "loop.so");
  struct Case {
    std::filesystem::path Path;
    std::string Problem;
  };
  std::vector<Case> cases = {
      {dir.Path() / "missing.so", "no such file"},
      {dir.Path() / "dangling.so", "no such file"},
      {dir.Path(), "not a file"},
      {fifo, "not a file"},
      {"/dev/zero", "not a file"},
      {lib / "inside.so", "cannot be read: Not a directory"},
      {dir.Path() / "loop.so", "cannot be read: Too many levels of symbolic links"},
      {dir.Path() / std::string(300, 'n'), "cannot be read: File name too long"},
  };
  // Root reads any file whatever its mode.
  const std::filesystem::path locked = dir.Write("locked.so", PluginBytes());
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  if (geteuid() != 0) {
    cases.push_back({locked, "cannot be read: Permission denied"});
  }
  for (const Case &c : cases) {
    EXPECT_EQ(Problem(c.Path), c.Problem) << c.Path;
    const host::TLoadedPlugin plugin(c.Path);
    EXPECT_EQ(plugin.Loaded().Error(), "cannot load plug-in " + c.Path.string() + ": " + c.Problem);
    EXPECT_EQ(plugin.Missing(), c.Problem == "no such file") << c.Path;
  }
}

// Where in the file of bytes the address of a loaded segment lies.
std::size_t FileOffset(const std::string &bytes, std::uint64_t address) {
  Elf64_Ehdr header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
        address < segment.p_vaddr + segment.p_filesz) {
      return segment.p_offset + (address - segment.p_vaddr);
    }
  }
  ADD_FAILURE() << "no segment holds " << address;
  return 0;
}

// The plug-in's bytes, its dynamic table's program header and entries, to
// damage in place.
struct TDynamicView {
  std::string Bytes;
  std::size_t HeaderAt = 0; // of the PT_DYNAMIC program header
  std::size_t TableAt = 0;  // of the table's first entry
  std::size_t Count = 0;    // entries

  Elf64_Dyn &Entry(std::size_t i) {
    return *reinterpret_cast<Elf64_Dyn *>(Bytes.data() + TableAt + i * sizeof(Elf64_Dyn));
  }
  Elf64_Phdr &Header() { return *reinterpret_cast<Elf64_Phdr *>(Bytes.data() + HeaderAt); }
  // The first entry of tag.
  Elf64_Dyn *Find(std::int64_t tag) {
    for (std::size_t i = 0; i < Count; ++i) {
      if (Entry(i).d_tag == tag) {
        return &Entry(i);
      }
    }
    return nullptr;
  }
};

TDynamicView DynamicView() {
  TDynamicView view{PluginBytes()};
  Elf64_Ehdr header{};
  std::memcpy(&header, view.Bytes.data(), sizeof header);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    const std::size_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
    Elf64_Phdr segment{};
    std::memcpy(&segment, view.Bytes.data() + at, sizeof segment);
    if (segment.p_type == PT_DYNAMIC) {
      view.HeaderAt = at;
      view.TableAt = segment.p_offset;
      view.Count = segment.p_filesz / sizeof(Elf64_Dyn);
    }
  }
  return view;
}

// A dynamic table damaged in each of the ways the loader would follow into
// memory it never mapped (a zeroed table, the table itself or a table it
// names moved far away, a size or a name past its table, a relocation
// writing far away, no end): each refused with its own sentence before the
// loader sees it.
TEST(LibraryCheck, ADamagedDynamicTableIsRefusedBeforeLoading) {
  constexpr std::uint64_t kFar = 0x7ff00000;
  const auto set = [](std::int64_t tag, std::uint64_t value) {
    return [=](TDynamicView &view) {
      Elf64_Dyn *entry = view.Find(tag);
      ASSERT_NE(entry, nullptr) << tag;
      entry->d_un.d_val = value;
    };
  };
  // Every entry tagged with one of from retagged to; at least one is there.
  const auto retagAll = [](std::vector<std::int64_t> from, std::int64_t to) {
    return [=](TDynamicView &view) {
      bool found = false;
      for (std::size_t i = 0; i < view.Count; ++i) {
        if (std::find(from.begin(), from.end(), view.Entry(i).d_tag) != from.end()) {
          view.Entry(i).d_tag = to;
          found = true;
        }
      }
      ASSERT_TRUE(found) << from.front();
    };
  };
  const auto retag = [&retagAll](std::int64_t from, std::int64_t to) {
    return retagAll({from}, to);
  };
  struct Case {
    const char *Name;
    std::function<void(TDynamicView &)> Damage;
    std::string Problem; // after "damaged library: "
  };
  const Case cases[] = {
      {"zeroed",
       [](TDynamicView &view) {
         std::memset(view.Bytes.data() + view.TableAt, 0, view.Count * sizeof(Elf64_Dyn));
       },
       "its dynamic table names no string table (DT_STRTAB, DT_STRSZ)"},
      {"table moved away", [](TDynamicView &view) { view.Header().p_vaddr = kFar; },
       "its dynamic table (PT_DYNAMIC) lies outside its loaded segments"},
      {"table longer than its segment",
       [](TDynamicView &view) {
         // One entry past the end of its loaded segment's file bytes.
         Elf64_Phdr &table = view.Header();
         Elf64_Ehdr header{};
         std::memcpy(&header, view.Bytes.data(), sizeof header);
         for (std::size_t i = 0; i < header.e_phnum; ++i) {
           Elf64_Phdr load{};
           std::memcpy(&load, view.Bytes.data() + header.e_phoff + i * sizeof load, sizeof load);
           if (load.p_type == PT_LOAD && table.p_vaddr >= load.p_vaddr &&
               table.p_vaddr < load.p_vaddr + load.p_filesz) {
             table.p_filesz = load.p_vaddr + load.p_filesz - table.p_vaddr + sizeof(Elf64_Dyn);
           }
         }
       },
       "its dynamic table (PT_DYNAMIC) lies outside its loaded segments"},
      {"no end", retag(DT_NULL, DT_DEBUG), "its dynamic table (PT_DYNAMIC) has no end (DT_NULL)"},
      {"string table far", set(DT_STRTAB, kFar),
       "its string table (DT_STRTAB, DT_STRSZ) lies outside its loaded segments"},
      {"string table too long", set(DT_STRSZ, kFar),
       "its string table (DT_STRTAB, DT_STRSZ) lies outside its loaded segments"},
      {"no symbol table", retag(DT_SYMTAB, DT_DEBUG),
       "its dynamic table names no symbol table (DT_SYMTAB)"},
      {"symbol table far", set(DT_SYMTAB, kFar),
       "its symbol table (DT_SYMTAB) lies outside its loaded segments"},
      {"symbols of another size", set(DT_SYMENT, 12),
       "its symbols (DT_SYMENT) are not of 24 bytes"},
      // Both kinds of hash table, as a linker may write both.
      {"no hash table", retagAll({DT_HASH, DT_GNU_HASH}, DT_DEBUG),
       "its dynamic table names no symbol hash table (DT_HASH, DT_GNU_HASH)"},
      {"hash table far", set(DT_GNU_HASH, kFar),
       "its symbol hash table (DT_GNU_HASH) lies outside its loaded segments"},
      {"relocations far", set(DT_RELA, kFar),
       "its relocations (DT_RELA) lies outside its loaded segments"},
      {"relocations too long", set(DT_RELASZ, kFar),
       "its relocations (DT_RELA) lies outside its loaded segments"},
      {"procedure relocations far", set(DT_JMPREL, kFar),
       "its procedure relocations (DT_JMPREL) lies outside its loaded segments"},
      {"start-up list far", set(DT_INIT_ARRAY, kFar),
       "its start-up list (DT_INIT_ARRAY) lies outside its loaded segments"},
      {"symbol versions far", set(DT_VERSYM, kFar),
       "its symbol versions (DT_VERSYM) lies outside its loaded segments"},
      {"a needed name past the strings", set(DT_NEEDED, kFar),
       "a name in its dynamic table lies outside its string table"},
      {"a relocation writing far",
       [](TDynamicView &view) {
         const Elf64_Dyn *rela = view.Find(DT_RELA);
         ASSERT_NE(rela, nullptr);
         auto *first = reinterpret_cast<Elf64_Rela *>(view.Bytes.data() +
                                                      FileOffset(view.Bytes, rela->d_un.d_ptr));
         first->r_offset = kFar;
       },
       "a relocation in its relocations (DT_RELA) writes outside its loaded segments"},
  };
  const test::TempDir dir;
  for (const Case &c : cases) {
    TDynamicView view = DynamicView();
    ASSERT_NE(view.Count, 0u);
    c.Damage(view);
    const std::filesystem::path file = dir.Write("damaged.so", view.Bytes);
    EXPECT_EQ(Problem(file), "damaged library: " + c.Problem) << c.Name;
    const host::TLoadedPlugin plugin(file);
    EXPECT_EQ(plugin.Loaded().Error(),
              "cannot load plug-in " + file.string() + ": damaged library: " + c.Problem)
        << c.Name;
  }
}

// Whether this process has no child left, running or not yet waited for.
bool NoChildLeft() {
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// LUMIVEX_FAULT set while it lives, for the faulty plug-in of the tests
// (tests/tools/faulty_plugin.cpp) in the child it is loaded by.
class TFault {
public:
  explicit TFault(const std::string &fault) { ::setenv("LUMIVEX_FAULT", fault.c_str(), 1); }
  ~TFault() { ::unsetenv("LUMIVEX_FAULT"); }
  TFault(const TFault &) = delete;
  TFault &operator=(const TFault &) = delete;
};

// The record a host hands over: every byte a canary, so that any byte the
// plug-in did not write, and any byte lost on the way back, shows.
std::vector<std::uint8_t> CanaryRecord() {
  return std::vector<std::uint8_t>(LUMIVEX_GRID_MIN_SIZE, 0xA5);
}

// Records as hosts hand them over: all canaries; all zeros; zeros with a
// canary here and there (the first and last byte, and inside the span
// between the points and the group numbers, which the plug-in never writes),
// as the blocks of zeros are not copied over to the child.
std::vector<std::vector<std::uint8_t>> HandedRecords() {
  std::vector<std::uint8_t> sparse(LUMIVEX_GRID_MIN_SIZE, 0);
  for (const std::size_t at : {std::size_t{0}, std::size_t{40000}, std::size_t{1} << 20,
                               std::size_t{LUMIVEX_GRID_MIN_SIZE - 1}}) {
    sparse[at] = 0xA5;
  }
  return {CanaryRecord(), std::vector<std::uint8_t>(LUMIVEX_GRID_MIN_SIZE, 0), sparse};
}

// The plug-in run in its own process gives back the very bytes and name it
// gives when run in the host's: with and without a settings file, on a
// record of canaries; and every byte a plug-in writes comes back.
TEST(PluginProcess, GivesBackTheRecordAsThePluginLeftIt) {
  const std::filesystem::path plugin = test::PluginPath(LUMIVEX_PLUGIN_PATH);
  const host::TLoadedPlugin inside(plugin);
  ASSERT_TRUE(inside.Loaded().Ok()) << inside.Loaded().Error();
  const test::TempDir dir;
  const std::filesystem::path settings =
      dir.Write("s.ini", "[Setup]\nPanelType=6\nPanelDimension=3\nPanelTwisted=1\n");
  const std::u16string text = settings.u16string();
  std::vector<std::uint16_t> cell(text.begin(), text.end());
  cell.push_back(0);
  {
    host::TPluginProcess child(plugin);
    ASSERT_TRUE(child.Loaded().Ok()) << child.Loaded().Error();
    ASSERT_NE(child.Name(), nullptr);
    const std::uint16_t *name = inside.Name()();
    for (std::size_t i = 0;; ++i) {
      ASSERT_EQ(child.Name()[i], name[i]) << i;
      if (name[i] == 0) {
        break;
      }
    }
    // Run after run in one child, as each run gives its record back.
    for (const std::vector<std::uint8_t> &handed : HandedRecords()) {
      for (const std::uint16_t *settingsCell : {static_cast<const std::uint16_t *>(nullptr),
                                                static_cast<const std::uint16_t *>(cell.data())}) {
        std::vector<std::uint8_t> expected = handed;
        inside.Exec()(&settingsCell, expected.data());
        std::vector<std::uint8_t> record = handed;
        ASSERT_TRUE(child.Exec(settingsCell, record.data()).Ok());
        EXPECT_TRUE(record == expected)
            << (settingsCell == nullptr ? "no settings, " : "settings, ") << int{handed[1]};
        EXPECT_FALSE(record == handed);
      }
    }
    EXPECT_TRUE(child.Unload().Ok());
  }
  {
    host::TPluginProcess child(LUMIVEX_FAULTY_PLUGIN_PATH);
    ASSERT_TRUE(child.Loaded().Ok()) << child.Loaded().Error();
    for (std::vector<std::uint8_t> record : HandedRecords()) {
      ASSERT_TRUE(child.Exec(nullptr, record.data()).Ok());
      for (std::size_t i = 0; i < record.size(); ++i) {
        ASSERT_EQ(record[i], static_cast<std::uint8_t>(i * 7 + 3)) << i;
      }
    }
  }
  EXPECT_TRUE(NoChildLeft());
}

// A plug-in whose own code crashes, exits or hangs - loading, naming itself,
// running or unloading - is told so in a sentence naming it, the signal and
// the step; the record is left as it was, the child is gone and cannot be
// asked again, and this process goes on.
TEST(PluginProcess, AFaultInThePluginsCodeIsTold) {
  const std::string plugin = std::string("the plug-in ") + LUMIVEX_FAULTY_PLUGIN_PATH;
  const std::string segv = " crashed (SIGSEGV: segmentation fault)";
  struct Case {
    const char *Fault;
    std::string Told; // after "the plug-in PATH"
  };
  const Case cases[] = {
      {"load-segv", segv + " while loading"},
      {"load-exit", " ended its process (exit status 0) while loading"},
      {"name-segv", segv + " in PluginNameKV7"},
      {"exec-abort", " crashed (SIGABRT: aborted) in PluginExecKV7"},
      {"exec-segv", segv + " in PluginExecKV7"},
      {"exec-null", segv + " in PluginExecKV7"},
      {"exec-exit", " ended its process (exit status 0) in PluginExecKV7"},
      {"exec-hang", " did not answer within 5 s in PluginExecKV7; it was stopped"},
      {"unload-segv", segv + " while unloading"},
  };
  for (const Case &c : cases) {
    const TFault fault(c.Fault);
    {
      host::TPluginProcess child(LUMIVEX_FAULTY_PLUGIN_PATH, std::chrono::seconds(5));
      std::string told = child.Loaded().Error();
      if (told.empty()) {
        std::vector<std::uint8_t> record = CanaryRecord();
        told = child.Exec(nullptr, record.data()).Error();
        if (!told.empty()) {
          EXPECT_EQ(record, CanaryRecord()) << c.Fault;
          EXPECT_EQ(child.Exec(nullptr, record.data()).Error(), plugin + " is no longer running")
              << c.Fault;
        } else {
          told = child.Unload().Error();
        }
      }
      EXPECT_EQ(told, plugin + c.Told) << c.Fault;
    }
    EXPECT_TRUE(NoChildLeft()) << c.Fault;
  }
}

// Damages the check cannot see, which fault inside the system's loader or
// run the library into a fault: each ends the child, never this process,
// and is told in a sentence naming the plug-in, what ended it and when.
TEST(PluginProcess, DamageTheCheckCannotSeeEndsOnlyTheChild) {
  const test::TempDir dir;
  const std::filesystem::path file = dir.Path() / "damaged.so";
  // A crash, the loader's assertion, or (where memory is short, as under a
  // sanitizer's reservations) the loader's refusal.
  const std::regex told("the plug-in " + file.string() +
                        " (crashed \\(SIG[A-Z]+: [a-z ]+\\)|ended its process \\(exit status "
                        "127\\)) (while loading|while unloading)|cannot load plug-in " +
                        file.string() + ": .+");
  for (const test::TLoaderDamage &damage : test::LoaderDamages()) {
    test::TElfBytes elf(PluginBytes());
    damage.Damage(elf);
    dir.Write("damaged.so", elf.Bytes());
    // The check passes it: only the system's loader acts on these values.
    EXPECT_EQ(Problem(file), "") << damage.Name;
    {
      host::TPluginProcess child(file);
      const std::string error = child.Loaded() ? child.Unload().Error() : child.Loaded().Error();
      if (!damage.AlwaysFaults && error.empty()) {
        continue; // this time it landed where it loads
      }
      EXPECT_TRUE(std::regex_match(error, told)) << damage.Name << ": " << error;
    }
    EXPECT_TRUE(NoChildLeft()) << damage.Name;
  }
}
#endif

} // namespace
} // namespace lumivex
