// Copies of the plug-in damaged where the library check does not look - the
// values the system's loader acts on, not where its tables lie - each of
// which faults inside the loader or runs the library into a fault: made by
// the tests from the plug-in just built, never stored.
#pragma once

#if !defined(_WIN32)

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivex::test {

// An ELF library's bytes, read and damaged in place.
class TElfBytes {
public:
  explicit TElfBytes(std::string bytes) : bytes_(std::move(bytes)) {}

  std::string &Bytes() { return bytes_; }

  template <typename T> T &At(std::size_t offset) {
    if (offset + sizeof(T) > bytes_.size()) {
      throw std::out_of_range("past the end of the library");
    }
    return *reinterpret_cast<T *>(bytes_.data() + offset);
  }

  Elf64_Ehdr &Header() { return At<Elf64_Ehdr>(0); }

  // Each program header.
  std::vector<Elf64_Phdr *> Segments() {
    std::vector<Elf64_Phdr *> all;
    for (std::size_t i = 0; i < Header().e_phnum; ++i) {
      all.push_back(&At<Elf64_Phdr>(Header().e_phoff + i * sizeof(Elf64_Phdr)));
    }
    return all;
  }

  // The first program header of type.
  Elf64_Phdr &Segment(std::uint32_t type) {
    for (Elf64_Phdr *segment : Segments()) {
      if (segment->p_type == type) {
        return *segment;
      }
    }
    throw std::runtime_error("no program header of type " + std::to_string(type));
  }

  // The last loaded segment, whose file bytes hold the start-up lists, the
  // dynamic table and the global offset table.
  Elf64_Phdr &LastLoad() {
    Elf64_Phdr *last = nullptr;
    for (Elf64_Phdr *segment : Segments()) {
      last = segment->p_type == PT_LOAD ? segment : last;
    }
    if (last == nullptr) {
      throw std::runtime_error("no loaded segment");
    }
    return *last;
  }

  // Where in the file the address of a loaded segment lies.
  std::size_t Offset(std::uint64_t address) {
    for (Elf64_Phdr *segment : Segments()) {
      if (segment->p_type == PT_LOAD && address >= segment->p_vaddr &&
          address < segment->p_vaddr + segment->p_filesz) {
        return segment->p_offset + (address - segment->p_vaddr);
      }
    }
    throw std::runtime_error("no segment holds address " + std::to_string(address));
  }

  // The dynamic table's entries, up to its end.
  std::vector<Elf64_Dyn *> Dynamic() {
    const Elf64_Phdr &table = Segment(PT_DYNAMIC);
    std::vector<Elf64_Dyn *> entries;
    for (std::size_t i = 0; i < table.p_filesz / sizeof(Elf64_Dyn); ++i) {
      entries.push_back(&At<Elf64_Dyn>(table.p_offset + i * sizeof(Elf64_Dyn)));
    }
    return entries;
  }

  Elf64_Dyn &Entry(std::int64_t tag) {
    for (Elf64_Dyn *entry : Dynamic()) {
      if (entry->d_tag == tag) {
        return *entry;
      }
    }
    throw std::runtime_error("no dynamic entry of tag " + std::to_string(tag));
  }

  // The relocations of DT_RELA.
  std::vector<Elf64_Rela *> Relocations() {
    const std::size_t at = Offset(Entry(DT_RELA).d_un.d_ptr);
    std::vector<Elf64_Rela *> all;
    for (std::size_t i = 0; i < Entry(DT_RELASZ).d_un.d_val / sizeof(Elf64_Rela); ++i) {
      all.push_back(&At<Elf64_Rela>(at + i * sizeof(Elf64_Rela)));
    }
    return all;
  }

  // The address of the first section named name, from the section headers.
  std::uint64_t SectionAddress(const std::string &name) {
    const Elf64_Ehdr &header = Header();
    const auto &names = At<Elf64_Shdr>(header.e_shoff + header.e_shstrndx * sizeof(Elf64_Shdr));
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
      const auto &section = At<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr));
      if (name == bytes_.c_str() + names.sh_offset + section.sh_name) {
        return section.sh_addr;
      }
    }
    throw std::runtime_error("no section " + name);
  }

private:
  std::string bytes_;
};

// One damage: its name, what it does to the bytes, and whether every load
// of it faults (or only most: where the library lands decides).
struct TLoaderDamage {
  const char *Name;
  std::function<void(TElfBytes &)> Damage;
  bool AlwaysFaults = true;
};

// An address no library of this size maps.
inline constexpr std::uint64_t kUnmapped = 0x7ff00000;

// Damages the library check passes and the system's loader does not survive
// in a host's process: it faults (SIGSEGV) or stops on its own assertion
// (exit 127), every time or (AlwaysFaults false) most times.
inline std::vector<TLoaderDamage> LoaderDamages() {
  // The entry of tag given another tag, which the loader ignores.
  const auto drop = [](std::int64_t tag) {
    return [tag](TElfBytes &elf) { elf.Entry(tag).d_tag = DT_DEBUG; };
  };
  const auto set = [](std::int64_t tag, std::uint64_t value) {
    return [tag, value](TElfBytes &elf) { elf.Entry(tag).d_un.d_val = value; };
  };
  // The first relocation that writes to address.
  const auto relocationAt = [](TElfBytes &elf, std::uint64_t address) -> Elf64_Rela & {
    for (Elf64_Rela *relocation : elf.Relocations()) {
      if (relocation->r_offset == address) {
        return *relocation;
      }
    }
    throw std::runtime_error("no relocation writes to " + std::to_string(address));
  };
  return {
      {"the start-up list's relocation adds a far address",
       [relocationAt](TElfBytes &elf) {
         relocationAt(elf, elf.Entry(DT_INIT_ARRAY).d_un.d_ptr).r_addend = kUnmapped;
       }},
      {"a relocation writes into the code",
       [](TElfBytes &elf) { elf.Relocations().front()->r_offset = elf.SectionAddress(".text"); }},
      {"a relocation writes into the read-only data",
       [](TElfBytes &elf) { elf.Relocations().front()->r_offset = elf.SectionAddress(".rodata"); }},
      {"DT_INIT points into the read-only data",
       [](TElfBytes &elf) { elf.Entry(DT_INIT).d_un.d_ptr = elf.SectionAddress(".rodata"); }},
      // Most loads fault; some, by where the library lands, load and run on
      // damaged data.
      {"the last loaded segment's memory is smaller than its file bytes",
       [](TElfBytes &elf) { elf.LastLoad().p_memsz = elf.LastLoad().p_filesz - 0x100; }, false},
      {"PT_GNU_RELRO covers a huge span",
       [](TElfBytes &elf) { elf.Segment(PT_GNU_RELRO).p_memsz = std::uint64_t{1} << 42; }},
      {"PT_GNU_STACK turned into PT_GNU_PROPERTY at an unmapped address",
       [](TElfBytes &elf) {
         Elf64_Phdr &segment = elf.Segment(PT_GNU_STACK);
         segment.p_type = PT_GNU_PROPERTY;
         segment.p_offset = 0;
         segment.p_vaddr = segment.p_paddr = kUnmapped;
         segment.p_filesz = segment.p_memsz = 0x40;
         segment.p_align = 8;
       }},
      {"DT_INIT_ARRAY without DT_INIT_ARRAYSZ", drop(DT_INIT_ARRAYSZ)},
      {"no DT_FINI_ARRAYSZ", drop(DT_FINI_ARRAYSZ)},
      {"no DT_JMPREL", drop(DT_JMPREL)},
      {"no DT_PLTRELSZ", drop(DT_PLTRELSZ)},
      {"DT_RELAENT of 16", set(DT_RELAENT, 16)},
      {"DT_RELACOUNT of 100000", set(DT_RELACOUNT, 100000)},
  };
}

// A copy of the library with one to four bytes replaced at random, in the
// parts the loader acts on: the first 4 KiB (the headers, the dynamic
// symbols and strings, the relocations) and the file bytes of the last
// loaded segment (the start-up lists, the dynamic table, the offset table).
inline std::string RandomlyDamaged(const std::string &library, std::mt19937 &random) {
  TElfBytes elf(library);
  const Elf64_Phdr &last = elf.LastLoad();
  const std::uint64_t lastFrom = last.p_offset;
  const std::uint64_t lastTo = last.p_offset + last.p_filesz;
  std::string &bytes = elf.Bytes();
  const int count = std::uniform_int_distribution<int>(1, 4)(random);
  for (int i = 0; i < count; ++i) {
    const bool head = std::uniform_int_distribution<int>(0, 1)(random) == 0;
    const std::uint64_t at =
        head ? std::uniform_int_distribution<std::uint64_t>(0, 4095)(random)
             : std::uniform_int_distribution<std::uint64_t>(lastFrom, lastTo - 1)(random);
    bytes[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
  }
  return bytes;
}

} // namespace lumivex::test

#endif
