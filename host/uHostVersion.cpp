#include "uHostVersion.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "lumivex/plugin.h"
#include "uUtf8Text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <elf.h>
#endif

namespace lumivex::host {

std::string ProgramVersion() {
  return std::string("lumivex-host ") + LUMIVEX_VERSION;
}

namespace {

// A T read from the file at offset; nothing where the file does not hold it.
template <typename T> std::optional<T> ReadAt(const TLibraryFile &file, std::uint64_t offset) {
  T value{};
  if (!file.ReadAt(offset, value)) {
    return std::nullopt;
  }
  return value;
}

} // namespace

#if defined(_WIN32)

namespace {

// The version resource's place in the file: the resource directory's first
// entry of the given id (or the first entry when id is 0) leads to the next
// directory or, at the last level, to the data.
class TResources {
public:
  TResources(const TLibraryFile &file, std::uint64_t sectionsAt, WORD sections)
      : file_(file), sectionsAt_(sectionsAt), sections_(sections) {}

  // Where in the file the count bytes at address lie, when they lie within
  // one section's raw data.
  std::optional<std::uint64_t> Offset(std::uint64_t address, std::uint64_t count) const {
    for (WORD i = 0; i < sections_; ++i) {
      const auto section = ReadAt<IMAGE_SECTION_HEADER>(
          file_, sectionsAt_ + std::uint64_t{i} * sizeof(IMAGE_SECTION_HEADER));
      if (!section) {
        return std::nullopt;
      }
      const std::uint64_t start = section->VirtualAddress;
      const std::uint64_t size = section->SizeOfRawData;
      if (address >= start && address - start <= size && count <= size - (address - start)) {
        return section->PointerToRawData + (address - start);
      }
    }
    return std::nullopt;
  }

  // The entry of id (0: the first) in the directory at offset within the
  // resources at root: its OffsetToData.
  std::optional<DWORD> Entry(std::uint64_t root, std::uint64_t offset, WORD id) const {
    const auto directory = ReadAt<IMAGE_RESOURCE_DIRECTORY>(file_, root + offset);
    if (!directory) {
      return std::nullopt;
    }
    const std::uint64_t count =
        std::uint64_t{directory->NumberOfNamedEntries} + directory->NumberOfIdEntries;
    for (std::uint64_t i = 0; i < count && i < 4096; ++i) {
      const auto entry = ReadAt<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
          file_, root + offset + sizeof(IMAGE_RESOURCE_DIRECTORY) +
                     i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
      if (!entry) {
        return std::nullopt;
      }
      if (id == 0 || (!entry->NameIsString && entry->Id == id)) {
        return entry->OffsetToData;
      }
    }
    return std::nullopt;
  }

private:
  const TLibraryFile &file_;
  std::uint64_t sectionsAt_;
  WORD sections_;
};

} // namespace

std::optional<std::string> PluginFileVersion(const TLibraryFile &plugin) {
  const auto dos = ReadAt<IMAGE_DOS_HEADER>(plugin, 0);
  if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) {
    return std::nullopt;
  }
  const std::uint64_t ntAt = static_cast<std::uint32_t>(dos->e_lfanew);
  const auto signature = ReadAt<DWORD>(plugin, ntAt);
  const auto header = ReadAt<IMAGE_FILE_HEADER>(plugin, ntAt + sizeof(DWORD));
  if (!signature || *signature != IMAGE_NT_SIGNATURE || !header) {
    return std::nullopt;
  }
  const std::uint64_t optionalAt = ntAt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
  const auto magic = ReadAt<WORD>(plugin, optionalAt);
  if (!magic) {
    return std::nullopt;
  }
  const std::uint64_t directoriesAt = *magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                          ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                          : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
  const std::uint64_t resourcesEntry =
      directoriesAt + IMAGE_DIRECTORY_ENTRY_RESOURCE * sizeof(IMAGE_DATA_DIRECTORY);
  if (header->SizeOfOptionalHeader < resourcesEntry + sizeof(IMAGE_DATA_DIRECTORY)) {
    return std::nullopt;
  }
  const auto resources = ReadAt<IMAGE_DATA_DIRECTORY>(plugin, optionalAt + resourcesEntry);
  const TResources table(plugin, optionalAt + header->SizeOfOptionalHeader,
                         header->NumberOfSections);
  const auto root = resources && resources->VirtualAddress != 0
                        ? table.Offset(resources->VirtualAddress, sizeof(IMAGE_RESOURCE_DIRECTORY))
                        : std::nullopt;
  if (!root) {
    return std::nullopt;
  }
  // Type RT_VERSION (16), then its first name, then its first language:
  // two directories, then the data.
  std::uint64_t at = 0;
  const WORD ids[] = {16, 0, 0};
  for (int level = 0; level < 3; ++level) {
    const auto next = table.Entry(*root, at, ids[level]);
    const bool directory = next && (*next & IMAGE_RESOURCE_DATA_IS_DIRECTORY) != 0;
    if (!next || directory != (level < 2)) {
      return std::nullopt;
    }
    at = *next & ~DWORD{IMAGE_RESOURCE_DATA_IS_DIRECTORY};
  }
  const auto data = ReadAt<IMAGE_RESOURCE_DATA_ENTRY>(plugin, *root + at);
  // VS_VERSIONINFO: three WORDs and its key (L"VS_VERSION_INFO", 16 wide
  // characters), padded to 4 bytes, then the fixed file information.
  constexpr std::uint64_t kFixedAt = (6 + 16 * 2 + 3) / 4 * 4;
  const auto fixedAt =
      data ? table.Offset(data->OffsetToData, kFixedAt + sizeof(VS_FIXEDFILEINFO)) : std::nullopt;
  const auto fixed = fixedAt ? ReadAt<VS_FIXEDFILEINFO>(plugin, *fixedAt + kFixedAt) : std::nullopt;
  if (!fixed || fixed->dwSignature != 0xFEEF04BD) {
    return std::nullopt;
  }
  // FILEVERSION major, minor, patch, 0.
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + '.' +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + '.' +
         std::to_string(HIWORD(fixed->dwFileVersionLS));
}

#else

namespace {

// The notes read at most, in all: the version note is a few dozen bytes.
constexpr std::uint64_t kNotesRead = std::uint64_t{64} << 10;

// The description of the first note of owner "Lumivex" and type 1 among the
// notes at [offset, offset + size) of the file; budget is what may still be
// read, less what this reads.
std::optional<std::string> VersionNote(const TLibraryFile &file, std::uint64_t offset,
                                       std::uint64_t size, std::uint64_t &budget) {
  if (size > budget || !file.Covers(offset, size)) {
    return std::nullopt;
  }
  budget -= size;
  std::string bytes(size, '\0');
  if (!file.ReadAt(offset, bytes.data(), bytes.size())) {
    return std::nullopt;
  }
  constexpr std::string_view kOwner("Lumivex", sizeof "Lumivex"); // with its NUL
  const auto padded = [](std::uint64_t n) { return (n + 3) / 4 * 4; };
  for (std::uint64_t at = 0; at + sizeof(Elf64_Nhdr) <= bytes.size();) {
    Elf64_Nhdr note{};
    std::memcpy(&note, bytes.data() + at, sizeof note);
    const std::uint64_t name = at + sizeof note;
    const std::uint64_t description = name + padded(note.n_namesz);
    at = description + padded(note.n_descsz);
    if (at > bytes.size()) {
      return std::nullopt;
    }
    if (note.n_type == 1 && std::string_view(bytes.data() + name, note.n_namesz) == kOwner) {
      const std::string_view text(bytes.data() + description, note.n_descsz);
      return std::string(text.substr(0, text.find('\0')));
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> PluginFileVersion(const TLibraryFile &plugin) {
  const auto header = ReadAt<Elf64_Ehdr>(plugin, 0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64) {
    return std::nullopt;
  }
  std::uint64_t budget = kNotesRead;
  // The note segments, which a loader maps; then, for a file whose note is
  // in no segment, the note sections.
  if (header->e_phentsize == sizeof(Elf64_Phdr)) {
    for (std::uint64_t i = 0; i < header->e_phnum; ++i) {
      const auto segment = ReadAt<Elf64_Phdr>(plugin, header->e_phoff + i * sizeof(Elf64_Phdr));
      if (!segment) {
        break;
      }
      if (segment->p_type == PT_NOTE) {
        if (auto version = VersionNote(plugin, segment->p_offset, segment->p_filesz, budget)) {
          return version;
        }
      }
    }
  }
  if (header->e_shentsize == sizeof(Elf64_Shdr)) {
    for (std::uint64_t i = 0; i < header->e_shnum; ++i) {
      const auto section = ReadAt<Elf64_Shdr>(plugin, header->e_shoff + i * sizeof(Elf64_Shdr));
      if (!section) {
        break;
      }
      if (section->sh_type == SHT_NOTE && (section->sh_flags & SHF_ALLOC) == 0) {
        if (auto version = VersionNote(plugin, section->sh_offset, section->sh_size, budget)) {
          return version;
        }
      }
    }
  }
  return std::nullopt;
}

#endif

std::optional<std::string> PluginFileVersion(const std::filesystem::path &plugin) {
  const TResultOf<TLibraryFile> file = TLibraryFile::Open(plugin);
  return file ? PluginFileVersion(file.Value()) : std::nullopt;
}

std::string PluginVersion(const TLoadedPlugin &plugin, const std::string &displayName) {
  return PluginVersion(plugin.Path(), plugin.File(), displayName);
}

std::string PluginVersion(const std::filesystem::path &path, const TLibraryFile &file,
                          const std::string &displayName) {
  return "plug-in:          " + PathToUtf8(path) + "\ndisplay name:     " + displayName +
         "\ninterface:        KV7 (PluginNameKV7, PluginExecKV7)" +
         "\nplug-in version:  " + PluginFileVersion(file).value_or("not stated in its file") + '\n';
}

} // namespace lumivex::host
