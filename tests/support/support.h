// Helpers shared by the tests, the test tools, the benchmark and the fuzz
// targets: canary-filled records, settings paths as a host hands them over,
// and throw-away files.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumivex/plugin.h"
#include "uShapeGrid.h"

namespace lumivex::test {

// --- records ---

inline constexpr std::uint8_t kCanary = 0xA5;

// Host bytes kept past the end of a record, to catch writes beyond it.
inline constexpr std::size_t kRecordSlack = 64;

// A record as a host allocates it, every byte kCanary, with kRecordSlack
// bytes more, so that any byte the plug-in writes shows.
inline std::vector<std::uint8_t> CanaryRecord() {
  return std::vector<std::uint8_t>(LUMIVEX_GRID_MIN_SIZE + kRecordSlack, kCanary);
}

// The same as a TShapeGrid, for tests of the code itself.
inline std::unique_ptr<TShapeGrid> MakeCanaryGrid() {
  auto grid = std::make_unique<TShapeGrid>();
  std::memset(static_cast<void *>(grid.get()), kCanary, sizeof(TShapeGrid));
  return grid;
}

inline const std::uint8_t *Bytes(const TShapeGrid &grid) {
  return reinterpret_cast<const std::uint8_t *>(&grid);
}

// Byte offsets of the record's parts.
inline std::size_t PointOffset(int row, int col) {
  return LUMIVEX_GRID_POINTS_OFFSET + row * LUMIVEX_GRID_POINT_ROW_STRIDE +
         col * LUMIVEX_GRID_POINT_SIZE;
}
inline std::size_t GroupOffset(int row, int col) {
  return LUMIVEX_GRID_GROUPS_OFFSET + row * LUMIVEX_GRID_GROUP_ROW_STRIDE +
         col * LUMIVEX_GRID_GROUP_SIZE;
}

// True when size bytes of record from offset still hold kCanary.
inline bool Untouched(const std::uint8_t *record, std::size_t offset, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (record[offset + i] != kCanary) {
      return false;
    }
  }
  return true;
}

// True when the point or group number (row, col) still holds canary bytes.
inline bool PointUntouched(const TShapeGrid &grid, int row, int col) {
  return Untouched(Bytes(grid), PointOffset(row, col), LUMIVEX_GRID_POINT_SIZE);
}
inline bool GroupUntouched(const TShapeGrid &grid, int row, int col) {
  return Untouched(Bytes(grid), GroupOffset(row, col), LUMIVEX_GRID_GROUP_SIZE);
}

// Offsets of the host's bytes - everything but the header fields, the
// points and the group numbers - in the first size bytes of record that no
// longer hold kCanary; at most a few, for the message.
std::vector<std::size_t> HostBytesChanged(const std::uint8_t *record, std::size_t size);

// --- settings paths ---

// A settings path as a host hands it over: NUL-terminated UTF-16, and the
// pointer-sized cell holding its address. Without a path the cell holds null.
class TPathCell {
public:
  TPathCell() = default;
  explicit TPathCell(std::u16string_view path);
  template <typename TPath>
  requires std::same_as<TPath, std::filesystem::path>
  explicit TPathCell(const TPath &path) : TPathCell(std::u16string_view(path.u16string())) {}
  TPathCell(const TPathCell &) = delete;
  TPathCell &operator=(const TPathCell &) = delete;

  const std::uint16_t *const *Cell() const { return &address_; }
  const std::uint16_t *Text() const { return address_; }

private:
  std::vector<std::uint16_t> text_;
  const std::uint16_t *address_ = nullptr;
};

// --- the plug-in ---

// Where the tests find the built plug-in named by path: as it is when the
// path is absolute, otherwise beside the running program (on Windows the
// build puts the DLL there).
std::filesystem::path PluginPath(const char *path);

// --- files ---

// A fresh temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &Path() const { return path_; }

  // Writes bytes to a file called name and returns its path.
  std::filesystem::path Write(const std::string &name, std::string_view bytes) const;

private:
  std::filesystem::path path_;
};

// Text as UTF-16LE or UTF-16BE bytes behind a byte-order mark.
std::string Utf16LeWithBom(std::u16string_view text);
std::string Utf16BeWithBom(std::u16string_view text);

} // namespace lumivex::test
