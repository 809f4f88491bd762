// Helpers shared by the tests: canary-filled records and throw-away files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uShapeGrid.h"

namespace lumivex::test {

inline constexpr std::uint8_t kCanary = 0xA5;

// A record with every byte set to kCanary, so any byte the code writes shows.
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
  return offsetof(TShapeGrid, Points) + (row * kGridStride + col) * sizeof(TDbl3D);
}
inline std::size_t GroupOffset(int row, int col) {
  return offsetof(TShapeGrid, Groups) + (row * kGridStride + col) * sizeof(std::int32_t);
}

// True when the point (row, col) still holds canary bytes.
inline bool PointUntouched(const TShapeGrid &grid, int row, int col) {
  const std::uint8_t *p = Bytes(grid) + PointOffset(row, col);
  for (std::size_t i = 0; i < sizeof(TDbl3D); ++i) {
    if (p[i] != kCanary) {
      return false;
    }
  }
  return true;
}

// True when the group number (row, col) still holds canary bytes.
inline bool GroupUntouched(const TShapeGrid &grid, int row, int col) {
  const std::uint8_t *p = Bytes(grid) + GroupOffset(row, col);
  return p[0] == kCanary && p[1] == kCanary && p[2] == kCanary && p[3] == kCanary;
}

// Offsets of bytes outside the header fields, the points and the group
// numbers that no longer hold kCanary; at most a few, for the message.
inline std::vector<std::size_t> HostBytesChanged(const std::uint8_t *record) {
  std::vector<std::size_t> changed;
  const auto scan = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && changed.size() < 8; ++i) {
      if (record[i] != kCanary) {
        changed.push_back(i);
      }
    }
  };
  scan(1, 4);
  scan(12, offsetof(TShapeGrid, Points));
  scan(offsetof(TShapeGrid, Points) + sizeof(TShapeGrid::Points), offsetof(TShapeGrid, Groups));
  return changed;
}

// A file in a fresh temporary folder, removed with the folder.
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

// The path as the UTF-16 text a host passes.
std::u16string HostPath(const std::filesystem::path &path);

// Text as UTF-16LE bytes behind a byte-order mark.
std::string Utf16LeWithBom(std::u16string_view text);

// A loaded library: LoadLibraryW/GetProcAddress on Windows, dlopen/dlsym elsewhere.
void *OpenLibrary(const char *path, std::string &error);
void *FindSymbol(void *library, const char *name);
void CloseLibrary(void *library);

} // namespace lumivex::test
