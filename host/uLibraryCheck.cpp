#include "uLibraryCheck.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <elf.h>
#endif

namespace lumivex::host {
namespace {

// A file read at given offsets, each read only within its size.
class TBoundedFile {
public:
  explicit TBoundedFile(const std::filesystem::path &path) : in_(path, std::ios::binary) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    open_ = in_.is_open() && !ec;
    size_ = open_ ? size : 0;
  }

  bool Open() const { return open_; }
  std::uint64_t Size() const { return size_; }

  // Whether count bytes from offset lie within the file.
  bool Covers(std::uint64_t offset, std::uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

  // Reads sizeof(T) bytes at offset into value; false when the file does not
  // hold them all or the read fails.
  template <typename T> bool ReadAt(std::uint64_t offset, T &value) {
    if (!Covers(offset, sizeof(T))) {
      return false;
    }
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char *>(&value), sizeof(T));
    return static_cast<bool>(in_);
  }

private:
  std::ifstream in_;
  bool open_ = false;
  std::uint64_t size_ = 0;
};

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
std::string Damaged(const TBoundedFile &file, std::uint64_t needed, const char *what) {
  return "damaged library: the file ends at byte " + std::to_string(file.Size()) + ", its " + what +
         (needed == UINT64_MAX ? " beyond any file" : " at byte " + std::to_string(needed));
}

// Whether the file begins with magic (a file too short for its first header
// but starting right is a damaged library, not some other file).
template <std::size_t N> bool StartsWith(TBoundedFile &file, const char (&magic)[N]) {
  std::array<char, N - 1> start{};
  return file.ReadAt(0, start) && std::equal(start.begin(), start.end(), magic);
}

#if defined(_WIN32)

std::string CheckPe(TBoundedFile &file) {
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

// The checks of one ELF class: the program headers and the bytes of every
// segment they declare, and the section header table.
template <typename Ehdr, typename Phdr, typename Shdr> std::string CheckElf(TBoundedFile &file) {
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
  for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
    Phdr segment{};
    if (!file.ReadAt(header.e_phoff + i * sizeof segment, segment)) {
      return "damaged library: its program headers cannot be read";
    }
    if (segment.p_filesz != 0) {
      needed = std::max(needed, EndOf(segment.p_offset, 1, segment.p_filesz));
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
  return {};
}

std::string CheckElf(TBoundedFile &file) {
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
    return CheckElf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(file);
  case ELFCLASS32:
    return CheckElf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(file);
  default:
    return "damaged library: an unknown ELF class";
  }
}

#endif

} // namespace

std::string LibraryFileProblem(const std::filesystem::path &path) {
  TBoundedFile file(path);
  if (!file.Open()) {
    return "cannot be read";
  }
#if defined(_WIN32)
  return CheckPe(file);
#else
  return CheckElf(file);
#endif
}

} // namespace lumivex::host
