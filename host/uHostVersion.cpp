#include "uHostVersion.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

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

#if defined(_WIN32)

std::optional<std::string> PluginFileVersion(const std::filesystem::path &plugin) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(plugin.c_str(), &ignored);
  if (size == 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> info(size);
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT fixedSize = 0;
  if (!GetFileVersionInfoW(plugin.c_str(), 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize) ||
      fixedSize < sizeof *fixed) {
    return std::nullopt;
  }
  // FILEVERSION major, minor, patch, 0.
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + '.' +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + '.' +
         std::to_string(HIWORD(fixed->dwFileVersionLS));
}

#else

namespace {

// A T read from bytes at offset; nothing where it would run past their end.
template <typename T>
std::optional<T> ReadAt(const std::vector<char> &bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    return std::nullopt;
  }
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The description of the first note of owner "Lumivex" and type 1 in the
// note section at [offset, offset + size) of bytes.
std::optional<std::string> VersionNote(const std::vector<char> &bytes, std::uint64_t offset,
                                       std::uint64_t size) {
  constexpr std::string_view kOwner("Lumivex", sizeof "Lumivex"); // with its NUL
  const auto padded = [](std::uint64_t n) { return (n + 3) / 4 * 4; };
  for (std::uint64_t at = offset; at + sizeof(Elf64_Nhdr) <= offset + size;) {
    const auto note = ReadAt<Elf64_Nhdr>(bytes, at);
    if (!note) {
      return std::nullopt;
    }
    const std::uint64_t name = at + sizeof(Elf64_Nhdr);
    const std::uint64_t description = name + padded(note->n_namesz);
    at = description + padded(note->n_descsz);
    if (at > offset + size || at > bytes.size()) {
      return std::nullopt;
    }
    if (note->n_type == 1 && std::string_view(bytes.data() + name, note->n_namesz) == kOwner) {
      const std::string_view text(bytes.data() + description, note->n_descsz);
      return std::string(text.substr(0, text.find('\0')));
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> PluginFileVersion(const std::filesystem::path &plugin) {
  std::ifstream file(plugin, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  const auto header = ReadAt<Elf64_Ehdr>(bytes, 0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr)) {
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < header->e_shnum; ++i) {
    const auto section = ReadAt<Elf64_Shdr>(bytes, header->e_shoff + i * sizeof(Elf64_Shdr));
    if (!section) {
      return std::nullopt;
    }
    if (section->sh_type == SHT_NOTE) {
      if (auto version = VersionNote(bytes, section->sh_offset, section->sh_size)) {
        return version;
      }
    }
  }
  return std::nullopt;
}

#endif

std::string PluginVersion(const std::filesystem::path &plugin, const std::string &displayName) {
  return "plug-in:          " + PathToUtf8(plugin) + "\ndisplay name:     " + displayName +
         "\ninterface:        KV7 (PluginNameKV7, PluginExecKV7)" +
         "\nplug-in version:  " + PluginFileVersion(plugin).value_or("not stated in its file") +
         '\n';
}

} // namespace lumivex::host
