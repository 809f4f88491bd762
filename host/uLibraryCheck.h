// uLibraryCheck: a library file opened once and held against its own headers
// before it is loaded. The system's loader maps a library's parts where its
// headers say they lie and then follows the addresses its tables name; a
// file cut short (a broken copy or download) or a damaged table then faults
// inside the loader instead of failing, so the host first makes sure the
// open file holds every part its headers declare and that the tables the
// loader reads lie within the bytes it maps.
//
// On Linux (ELF): the ELF header; the program headers within the file; each
// segment's file bytes within the file; the section header table within the
// file; the dynamic table (PT_DYNAMIC) within the file bytes of a loaded
// segment (PT_LOAD), ended by DT_NULL inside it; the string table
// (DT_STRTAB, DT_STRSZ bytes), the symbol table (DT_SYMTAB, one entry of
// DT_SYMENT's size), the symbol hash table (DT_HASH: its whole buckets and
// chains; DT_GNU_HASH: its header, Bloom filter and buckets; one of them
// present), the relocation tables (DT_RELA/DT_RELASZ, DT_REL/DT_RELSZ,
// DT_JMPREL/DT_PLTRELSZ, DT_RELR/DT_RELRSZ), the symbol versions (DT_VERSYM,
// DT_VERDEF, DT_VERNEED) and the start-up and close-down code lists
// (DT_INIT_ARRAY, DT_FINI_ARRAY, with their sizes) each within the file
// bytes of one loaded segment; every relocation's target within a loaded
// segment's memory; and every name the table gives (DT_NEEDED, DT_SONAME,
// DT_RPATH, DT_RUNPATH) within the string table.
//
// On Windows (PE): the MZ and PE headers, the section table and the headers'
// declared size within the file; each section's raw data within the file;
// the COFF symbol and string tables, where kept, within the file; and the
// export directory (which the host's lookups read) within one section's raw
// data, with its tables of addresses, names and ordinals and each name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "uResult.h"

namespace lumivex::host {

// A library file open for reading, read only at offsets within its size.
// Opened without blocking (a FIFO or device put at the path is refused, never
// waited on) and only when a regular file; on Windows opened so that nobody
// may write, rename or delete it while it is open.
class TLibraryFile {
public:
  // Opens the file at path: fails with "no such file", "not a file" or
  // "cannot be read: " and the system's words.
  static TResultOf<TLibraryFile> Open(const std::filesystem::path &path);

  TLibraryFile(TLibraryFile &&other) noexcept;
  TLibraryFile &operator=(TLibraryFile &&other) noexcept;
  TLibraryFile(const TLibraryFile &) = delete;
  TLibraryFile &operator=(const TLibraryFile &) = delete;
  ~TLibraryFile();

  // Its size when opened.
  std::uint64_t Size() const { return size_; }
  // Whether count bytes from offset lie within the file.
  bool Covers(std::uint64_t offset, std::uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  // Reads count bytes at offset into to; false when the file does not hold
  // them all or the read fails or comes up short.
  bool ReadAt(std::uint64_t offset, void *to, std::size_t count) const;
  template <typename T> bool ReadAt(std::uint64_t offset, T &value) const {
    return ReadAt(offset, &value, sizeof value);
  }

#if defined(_WIN32)
  void *Handle() const {
    return handle_;
  }
#else
  // The open descriptor (the loader loads /proc/self/fd/N).
  int Descriptor() const {
    return fd_;
  }
#endif

private:
  TLibraryFile() = default;
  void Close();
#if defined(_WIN32)
  void *handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::uint64_t size_ = 0;
};

// Whether the open library file can be loaded safely: done when its headers
// and every part and table they declare lie as described above; else why
// not, in a few words on one line ("not a library: ...", "damaged library:
// ..."). Reads only the headers and tables, each read checked against the
// file's size first.
TResult CheckLibraryFile(const TLibraryFile &file);

// The same for the file at path, opened for the check (failing as
// TLibraryFile::Open does when it cannot be opened).
TResult CheckLibraryFile(const std::filesystem::path &path);

} // namespace lumivex::host
