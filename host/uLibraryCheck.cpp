#include "uLibraryCheck.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include "uWindowsError.h"
#else
#include <cerrno>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumivex::host {

#if defined(_WIN32)

TResultOf<TLibraryFile> TLibraryFile::Open(const std::filesystem::path &path) {
  // Read sharing only: nobody writes, renames or deletes it while it is open.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return TResult::Fail("no such file");
    }
    if (code == ERROR_ACCESS_DENIED && std::filesystem::is_directory(path)) {
      return TResult::Fail("not a file");
    }
    return TResult::Fail("cannot be read: " + WindowsErrorText(code));
  }
  TLibraryFile file;
  file.handle_ = handle;
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
    return TResult::Fail("not a file");
  }
  file.size_ = static_cast<std::uint64_t>(size.QuadPart);
  return file;
}

void TLibraryFile::Close() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
}

bool TLibraryFile::ReadAt(std::uint64_t offset, void *to, std::size_t count) const {
  if (!Covers(offset, count)) {
    return false;
  }
  auto *bytes = static_cast<char *>(to);
  while (count > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(handle_, bytes, chunk, &read, &at) || read == 0) {
      return false;
    }
    bytes += read;
    offset += read;
    count -= read;
  }
  return true;
}

TLibraryFile::TLibraryFile(TLibraryFile &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), size_(other.size_) {}

TLibraryFile &TLibraryFile::operator=(TLibraryFile &&other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    size_ = other.size_;
  }
  return *this;
}

#else

TResultOf<TLibraryFile> TLibraryFile::Open(const std::filesystem::path &path) {
  // O_NONBLOCK: a FIFO opens at once (and is refused below), never waits for
  // a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    if (code == ENOENT) {
      return TResult::Fail("no such file");
    }
    if (code == ENXIO) { // a socket
      return TResult::Fail("not a file");
    }
    return TResult::Fail("cannot be read: " + std::generic_category().message(code));
  }
  TLibraryFile file;
  file.fd_ = fd;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return TResult::Fail("cannot be read: " + std::generic_category().message(errno));
  }
  if (!S_ISREG(status.st_mode)) {
    return TResult::Fail("not a file");
  }
  file.size_ = static_cast<std::uint64_t>(status.st_size);
  return file;
}

void TLibraryFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool TLibraryFile::ReadAt(std::uint64_t offset, void *to, std::size_t count) const {
  if (!Covers(offset, count)) {
    return false;
  }
  auto *bytes = static_cast<char *>(to);
  while (count > 0) {
    const ssize_t read = ::pread(fd_, bytes, count, static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read <= 0) {
      return false; // an error, or the file cut short since it was opened
    }
    bytes += read;
    offset += static_cast<std::uint64_t>(read);
    count -= static_cast<std::size_t>(read);
  }
  return true;
}

TLibraryFile::TLibraryFile(TLibraryFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

TLibraryFile &TLibraryFile::operator=(TLibraryFile &&other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

#endif

TLibraryFile::~TLibraryFile() {
  Close();
}

namespace {

// The end of count records of size bytes from offset, or none (UINT64_MAX)
// when that overflows.
std::uint64_t EndOf(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
  if (size != 0 && count > (UINT64_MAX - offset) / size) {
    return UINT64_MAX;
  }
  return offset + count * size;
}

// The words for a file that ends before what its headers declare (what ends
// at byte needed).
std::string Damaged(const TLibraryFile &file, std::uint64_t needed, const char *what) {
  return "damaged library: the file ends at byte " + std::to_string(file.Size()) + ", its " + what +
         (needed == UINT64_MAX ? " beyond any file" : " at byte " + std::to_string(needed));
}

// Whether the file begins with magic (a file too short for its first header
// but starting right is a damaged library, not some other file).
template <std::size_t N> bool StartsWith(const TLibraryFile &file, const char (&magic)[N]) {
  std::array<char, N - 1> start{};
  return file.ReadAt(0, start) && std::equal(start.begin(), start.end(), magic);
}

#if defined(_WIN32)

// Where in the file the count bytes at address (relative to where the
// library is put) lie, when they lie within one section's raw data.
std::optional<std::uint64_t> RawOffset(const TLibraryFile &file, const IMAGE_FILE_HEADER &header,
                                       std::uint64_t sectionsAt, std::uint64_t address,
                                       std::uint64_t count) {
  for (WORD i = 0; i < header.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    if (!file.ReadAt(sectionsAt + std::uint64_t{i} * sizeof section, section)) {
      return std::nullopt;
    }
    const std::uint64_t start = section.VirtualAddress;
    const std::uint64_t size = section.SizeOfRawData;
    if (address >= start && address - start <= size && count <= size - (address - start)) {
      return section.PointerToRawData + (address - start);
    }
  }
  return std::nullopt;
}

// The export directory, which the host's lookups read: the directory and its
// tables of addresses, names and ordinals within one section's raw data, and
// each name ended within one.
std::string CheckExports(const TLibraryFile &file, const IMAGE_FILE_HEADER &header,
                         std::uint64_t optionalAt, std::uint64_t sectionsAt) {
  WORD magic = 0;
  if (!file.ReadAt(optionalAt, magic)) {
    return "damaged library: its optional header cannot be read";
  }
  const bool wide = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  const std::uint64_t directoriesAt = wide ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                           : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
  if (header.SizeOfOptionalHeader < directoriesAt + sizeof(IMAGE_DATA_DIRECTORY)) {
    return "damaged library: it has no export directory";
  }
  IMAGE_DATA_DIRECTORY entry{};
  if (!file.ReadAt(optionalAt + directoriesAt, entry)) {
    return "damaged library: its optional header cannot be read";
  }
  if (entry.VirtualAddress == 0) {
    return "damaged library: it has no export directory";
  }
  const auto at = [&](std::uint64_t address, std::uint64_t count) {
    return RawOffset(file, header, sectionsAt, address, count);
  };
  IMAGE_EXPORT_DIRECTORY exports{};
  const auto exportsAt = at(entry.VirtualAddress, sizeof exports);
  if (!exportsAt || !file.ReadAt(*exportsAt, exports)) {
    return "damaged library: its export directory lies outside its sections";
  }
  const auto namesAt = at(exports.AddressOfNames, EndOf(0, exports.NumberOfNames, 4));
  if (!at(exports.AddressOfFunctions, EndOf(0, exports.NumberOfFunctions, 4)) || !namesAt ||
      !at(exports.AddressOfNameOrdinals, EndOf(0, exports.NumberOfNames, 2))) {
    return "damaged library: its export tables lie outside its sections";
  }
  for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
    DWORD name = 0;
    if (!file.ReadAt(*namesAt + std::uint64_t{i} * 4, name)) {
      return "damaged library: its export tables lie outside its sections";
    }
    // Each name ended within the raw data it starts in.
    bool ended = false;
    for (std::uint64_t length = 0; !ended && length < 4096; ++length) {
      const auto byte = at(name + length, 1);
      char c = 1;
      if (!byte || !file.ReadAt(*byte, c)) {
        break;
      }
      ended = c == '\0';
    }
    if (!ended) {
      return "damaged library: an exported name lies outside its sections";
    }
  }
  return {};
}

std::string CheckPe(const TLibraryFile &file) {
  IMAGE_DOS_HEADER dos{};
  if (!StartsWith(file, "MZ")) {
    return "not a library: no MZ header";
  }
  if (!file.ReadAt(0, dos)) {
    return Damaged(file, sizeof dos, "MZ header");
  }
  const std::uint64_t ntAt = static_cast<std::uint32_t>(dos.e_lfanew);
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  if (!file.ReadAt(ntAt, signature) || !file.ReadAt(ntAt + sizeof signature, header)) {
    return Damaged(file, EndOf(ntAt, 1, sizeof signature + sizeof header), "PE header");
  }
  if (signature != IMAGE_NT_SIGNATURE) {
    return "not a library: no PE header";
  }
  const std::uint64_t optionalAt = ntAt + sizeof signature + sizeof header;
  // SizeOfHeaders lies at the same place in the 32- and 64-bit optional headers.
  DWORD headersSize = 0;
  const std::uint64_t headersSizeAt = optionalAt + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders);
  if (header.SizeOfOptionalHeader < offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders) + 4) {
    return "damaged library: its optional header is too short";
  }
  if (!file.ReadAt(headersSizeAt, headersSize)) {
    return Damaged(file, headersSizeAt + sizeof headersSize, "PE header");
  }
  const std::uint64_t sectionsAt = optionalAt + header.SizeOfOptionalHeader;
  const std::uint64_t sectionsEnd =
      EndOf(sectionsAt, header.NumberOfSections, sizeof(IMAGE_SECTION_HEADER));
  if (!file.Covers(0, std::max<std::uint64_t>(headersSize, sectionsEnd))) {
    return Damaged(file, std::max<std::uint64_t>(headersSize, sectionsEnd), "headers");
  }
  std::uint64_t needed = 0;
  for (WORD i = 0; i < header.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    if (!file.ReadAt(sectionsAt + std::uint64_t{i} * sizeof section, section)) {
      return "damaged library: its section table cannot be read";
    }
    if (section.SizeOfRawData != 0) {
      needed = std::max(needed, std::uint64_t{section.PointerToRawData} + section.SizeOfRawData);
    }
  }
  if (!file.Covers(0, needed)) {
    return Damaged(file, needed, "sections");
  }
  if (std::string problem = CheckExports(file, header, optionalAt, sectionsAt); !problem.empty()) {
    return problem;
  }
  // A COFF symbol table, where one is kept, and the string table after it.
  if (header.PointerToSymbolTable != 0) {
    const std::uint64_t symbolsEnd =
        EndOf(header.PointerToSymbolTable, header.NumberOfSymbols, IMAGE_SIZEOF_SYMBOL);
    DWORD stringsSize = 0;
    if (!file.ReadAt(symbolsEnd, stringsSize)) {
      return Damaged(file, EndOf(symbolsEnd, 1, sizeof stringsSize), "symbol table");
    }
    if (!file.Covers(symbolsEnd, stringsSize)) {
      return Damaged(file, EndOf(symbolsEnd, 1, stringsSize), "symbol names");
    }
  }
  return {};
}

#else

// The loaded segments (PT_LOAD) of a library: where each lies in memory,
// relative to where the library is put, and in the file.
class TLoadedSegments {
public:
  void Add(std::uint64_t address, std::uint64_t memorySize, std::uint64_t offset,
           std::uint64_t fileSize) {
    segments_.push_back({address, memorySize, offset, fileSize});
  }
  bool Empty() const { return segments_.empty(); }

  // Where in the file the count bytes at address lie, when they lie within
  // one segment's file bytes.
  std::optional<std::uint64_t> FileOffset(std::uint64_t address, std::uint64_t count) const {
    for (const TSegment &segment : segments_) {
      if (address >= segment.Address && address - segment.Address <= segment.FileSize &&
          count <= segment.FileSize - (address - segment.Address)) {
        return segment.Offset + (address - segment.Address);
      }
    }
    return std::nullopt;
  }

  // Whether the count bytes at address lie within one segment's memory.
  bool InMemory(std::uint64_t address, std::uint64_t count) const {
    return std::any_of(segments_.begin(), segments_.end(), [&](const TSegment &segment) {
      return address >= segment.Address && address - segment.Address <= segment.MemorySize &&
             count <= segment.MemorySize - (address - segment.Address);
    });
  }

private:
  struct TSegment {
    std::uint64_t Address, MemorySize, Offset, FileSize;
  };
  std::vector<TSegment> segments_;
};

// The entries of a dynamic table the check follows: the first value of each
// tag, and every name's place in the string table.
struct TDynamicEntries {
  std::map<std::int64_t, std::uint64_t> First;
  std::vector<std::uint64_t> Names;

  std::optional<std::uint64_t> Get(std::int64_t tag) const {
    const auto found = First.find(tag);
    return found == First.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
  }
};

// What the words name: a table "its TABLE (TAG)".
std::string Outside(const char *what) {
  return std::string("damaged library: its ") + what + " lies outside its loaded segments";
}

// Where a table lies in the file: its first byte and its size in bytes.
struct TFilePlace {
  std::uint64_t Offset;
  std::uint64_t Size;
};

// The relocation table of entries of type R at place: every target within a
// loaded segment's memory.
template <typename R, typename Addr>
std::string CheckTargets(const TLibraryFile &file, const TLoadedSegments &loads, TFilePlace place,
                         const char *what) {
  std::vector<R> entries(place.Size / sizeof(R));
  if (!entries.empty() && !file.ReadAt(place.Offset, entries.data(), entries.size() * sizeof(R))) {
    return Outside(what);
  }
  for (const R &entry : entries) {
    if (!loads.InMemory(entry.r_offset, sizeof(Addr))) {
      return std::string("damaged library: a relocation in its ") + what +
             " writes outside its loaded segments";
    }
  }
  return {};
}

// The dynamic table (the PT_DYNAMIC segment dynamic) and the tables it names,
// each within the loaded segments' bytes; see uLibraryCheck.h.
template <typename Dyn, typename Sym, typename Rela, typename Rel, typename Addr, typename Phdr>
std::string CheckDynamic(const TLibraryFile &file, const TLoadedSegments &loads,
                         const Phdr &dynamic) {
  const auto at = loads.FileOffset(dynamic.p_vaddr, dynamic.p_filesz);
  if (!at) {
    return Outside("dynamic table (PT_DYNAMIC)");
  }
  TDynamicEntries entries;
  bool ended = false;
  for (std::uint64_t i = 0; i < dynamic.p_filesz / sizeof(Dyn) && !ended; ++i) {
    Dyn entry{};
    if (!file.ReadAt(*at + i * sizeof entry, entry)) {
      return Outside("dynamic table (PT_DYNAMIC)");
    }
    const auto tag = static_cast<std::int64_t>(entry.d_tag);
    const auto value = static_cast<std::uint64_t>(entry.d_un.d_val);
    ended = tag == DT_NULL;
    if (tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH) {
      entries.Names.push_back(value);
    }
    entries.First.emplace(tag, value);
  }
  if (!ended) {
    return "damaged library: its dynamic table (PT_DYNAMIC) has no end (DT_NULL)";
  }
  // The tables every lookup reads.
  const auto strings = entries.Get(DT_STRTAB);
  const auto stringsSize = entries.Get(DT_STRSZ);
  const auto symbols = entries.Get(DT_SYMTAB);
  if (!strings || !stringsSize) {
    return "damaged library: its dynamic table names no string table (DT_STRTAB, DT_STRSZ)";
  }
  if (!symbols) {
    return "damaged library: its dynamic table names no symbol table (DT_SYMTAB)";
  }
  if (!entries.Get(DT_HASH) && !entries.Get(DT_GNU_HASH)) {
    return "damaged library: its dynamic table names no symbol hash table (DT_HASH, DT_GNU_HASH)";
  }
  const auto stringsAt = loads.FileOffset(*strings, *stringsSize);
  if (!stringsAt || *stringsSize == 0) {
    return Outside("string table (DT_STRTAB, DT_STRSZ)");
  }
  if (entries.Get(DT_SYMENT).value_or(sizeof(Sym)) != sizeof(Sym)) {
    return "damaged library: its symbols (DT_SYMENT) are not of " + std::to_string(sizeof(Sym)) +
           " bytes";
  }
  if (!loads.FileOffset(*symbols, sizeof(Sym))) {
    return Outside("symbol table (DT_SYMTAB)");
  }
  if (const auto hash = entries.Get(DT_HASH)) {
    std::uint32_t counts[2] = {}; // buckets, chains
    const auto hashAt = loads.FileOffset(*hash, sizeof counts);
    if (!hashAt || !file.ReadAt(*hashAt, counts) ||
        !loads.FileOffset(*hash, EndOf(sizeof counts, std::uint64_t{counts[0]} + counts[1], 4)) ||
        !loads.FileOffset(*symbols, EndOf(0, counts[1], sizeof(Sym)))) {
      return Outside("symbol hash table (DT_HASH)");
    }
  }
  if (const auto hash = entries.Get(DT_GNU_HASH)) {
    std::uint32_t counts[4] = {}; // buckets, first symbol, Bloom words, Bloom shift
    const auto hashAt = loads.FileOffset(*hash, sizeof counts);
    if (!hashAt || !file.ReadAt(*hashAt, counts) ||
        !loads.FileOffset(*hash, EndOf(EndOf(sizeof counts, counts[2], sizeof(Addr)), counts[0],
                                       4) /* the buckets after the Bloom filter */)) {
      return Outside("symbol hash table (DT_GNU_HASH)");
    }
  }
  // Tables of a size the dynamic table gives.
  struct TSized {
    std::int64_t Address, Size;
    const char *What;
  };
  static constexpr TSized kSized[] = {
    {DT_RELA, DT_RELASZ, "relocations (DT_RELA)"},
    {DT_REL, DT_RELSZ, "relocations (DT_REL)"},
    {DT_JMPREL, DT_PLTRELSZ, "procedure relocations (DT_JMPREL)"},
#if defined(DT_RELR)
    {DT_RELR, DT_RELRSZ, "relative relocations (DT_RELR)"},
#endif
    {DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "start-up list (DT_INIT_ARRAY)"},
    {DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "close-down list (DT_FINI_ARRAY)"},
    {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, "start-up list (DT_PREINIT_ARRAY)"},
  };
  for (const TSized &table : kSized) {
    const auto address = entries.Get(table.Address);
    if (address && !loads.FileOffset(*address, entries.Get(table.Size).value_or(0))) {
      return Outside(table.What);
    }
  }
  // Tables whose first entry is read.
  struct TFirst {
    std::int64_t Address;
    std::uint64_t Size;
    const char *What;
  };
  const TFirst firsts[] = {
      {DT_VERSYM, 2, "symbol versions (DT_VERSYM)"},
      {DT_VERDEF, sizeof(Elf32_Verdef), "version definitions (DT_VERDEF)"},
      {DT_VERNEED, sizeof(Elf32_Verneed), "version needs (DT_VERNEED)"},
      {DT_INIT, 1, "start-up code (DT_INIT)"},
      {DT_FINI, 1, "close-down code (DT_FINI)"},
  };
  for (const TFirst &table : firsts) {
    const auto address = entries.Get(table.Address);
    if (address && !loads.FileOffset(*address, table.Size)) {
      return Outside(table.What);
    }
  }
  // Where each relocation writes.
  const bool plainRela = entries.Get(DT_PLTREL).value_or(DT_RELA) == DT_RELA;
  struct TRelocations {
    std::int64_t Address, Size;
    bool WithAddend;
    const char *What;
  };
  const TRelocations relocations[] = {
      {DT_RELA, DT_RELASZ, true, "relocations (DT_RELA)"},
      {DT_REL, DT_RELSZ, false, "relocations (DT_REL)"},
      {DT_JMPREL, DT_PLTRELSZ, plainRela, "procedure relocations (DT_JMPREL)"},
  };
  for (const TRelocations &table : relocations) {
    const auto address = entries.Get(table.Address);
    if (!address) {
      continue;
    }
    const std::uint64_t size = entries.Get(table.Size).value_or(0);
    const TFilePlace place{*loads.FileOffset(*address, size), size}; // checked above
    std::string problem = table.WithAddend
                              ? CheckTargets<Rela, Addr>(file, loads, place, table.What)
                              : CheckTargets<Rel, Addr>(file, loads, place, table.What);
    if (!problem.empty()) {
      return problem;
    }
  }
  // Every name within the string table, ended inside it.
  std::string names(*stringsSize, '\0');
  if (!file.ReadAt(*stringsAt, names.data(), names.size())) {
    return Outside("string table (DT_STRTAB, DT_STRSZ)");
  }
  for (const std::uint64_t name : entries.Names) {
    if (name >= names.size() || names.find('\0', name) == std::string::npos) {
      return "damaged library: a name in its dynamic table lies outside its string table";
    }
  }
  return {};
}

// The checks of one ELF class: the program headers and the bytes of every
// segment they declare, the section header table, and the dynamic table with
// the tables it names.
template <typename Ehdr, typename Phdr, typename Shdr, typename Dyn, typename Sym, typename Rela,
          typename Rel, typename Addr>
std::string CheckElf(const TLibraryFile &file) {
  Ehdr header{};
  if (!file.ReadAt(0, header)) {
    return Damaged(file, sizeof header, "ELF header");
  }
  if (header.e_phnum == 0) {
    return "not a library: no program headers";
  }
  if (header.e_phentsize != sizeof(Phdr)) {
    return "damaged library: program headers of " + std::to_string(header.e_phentsize) + " bytes";
  }
  const std::uint64_t phEnd = EndOf(header.e_phoff, header.e_phnum, sizeof(Phdr));
  if (!file.Covers(0, phEnd)) {
    return Damaged(file, phEnd, "program headers");
  }
  std::uint64_t needed = 0;
  TLoadedSegments loads;
  std::optional<Phdr> dynamic;
  for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
    Phdr segment{};
    if (!file.ReadAt(header.e_phoff + i * sizeof segment, segment)) {
      return "damaged library: its program headers cannot be read";
    }
    if (segment.p_filesz != 0) {
      needed = std::max(needed, EndOf(segment.p_offset, 1, segment.p_filesz));
    }
    if (segment.p_type == PT_LOAD) {
      loads.Add(segment.p_vaddr, std::max<std::uint64_t>(segment.p_memsz, segment.p_filesz),
                segment.p_offset, segment.p_filesz);
    } else if (segment.p_type == PT_DYNAMIC) {
      if (dynamic) {
        return "damaged library: two dynamic tables (PT_DYNAMIC)";
      }
      dynamic = segment;
    }
  }
  if (!file.Covers(0, needed)) {
    return Damaged(file, needed, "segments");
  }
  if (header.e_shoff != 0) {
    // With 0 sections named here the count lies in the first section header.
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : 1;
    const std::uint64_t shEnd = header.e_shentsize == sizeof(Shdr)
                                    ? EndOf(header.e_shoff, count, sizeof(Shdr))
                                    : UINT64_MAX;
    if (!file.Covers(0, shEnd)) {
      return Damaged(file, shEnd, "section headers");
    }
  }
  if (loads.Empty()) {
    return "not a library: no loaded segments";
  }
  if (!dynamic) {
    return "not a library: no dynamic table (PT_DYNAMIC)";
  }
  return CheckDynamic<Dyn, Sym, Rela, Rel, Addr>(file, loads, *dynamic);
}

std::string CheckElf(const TLibraryFile &file) {
  if (!StartsWith(file, ELFMAG)) {
    return "not a library: no ELF header";
  }
  std::array<unsigned char, EI_NIDENT> ident{};
  if (!file.ReadAt(0, ident)) {
    return Damaged(file, EI_NIDENT, "ELF header");
  }
  const unsigned char order =
      std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident[EI_DATA] != order) {
    return "not a library for this system: its bytes are in the other order";
  }
  switch (ident[EI_CLASS]) {
  case ELFCLASS64:
    return CheckElf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Dyn, Elf64_Sym, Elf64_Rela, Elf64_Rel,
                    Elf64_Addr>(file);
  case ELFCLASS32:
    return CheckElf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Dyn, Elf32_Sym, Elf32_Rela, Elf32_Rel,
                    Elf32_Addr>(file);
  default:
    return "damaged library: an unknown ELF class";
  }
}

#endif

} // namespace

TResult CheckLibraryFile(const TLibraryFile &file) {
#if defined(_WIN32)
  std::string problem = CheckPe(file);
#else
  std::string problem = CheckElf(file);
#endif
  return problem.empty() ? TResult() : TResult::Fail(std::move(problem));
}

TResult CheckLibraryFile(const std::filesystem::path &path) {
  const TResultOf<TLibraryFile> file = TLibraryFile::Open(path);
  if (!file) {
    return TResult::Fail(file.Error());
  }
  return CheckLibraryFile(file.Value());
}

} // namespace lumivex::host
