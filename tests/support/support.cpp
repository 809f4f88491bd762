/*
 * Implements the helpers of support.h. HostBytesChanged finds host bytes a run changed, and
 * PluginPath resolves where the built plug-in lies. TPathCell holds a settings path as the
 * NUL-terminated UTF-16 text and address cell a host passes. TempDir makes and fills unique
 * temporary folders, and the Utf16…WithBom functions encode text behind a byte-order mark in
 * either byte order. HostBytesChanged checks whole stretches against a canary block before listing
 * any offsets, and reports at most eight across all its regions.
 */
#include "support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>

#include "uPluginLoader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace lumivex::test {

std::vector<std::size_t> HostBytesChanged(const std::uint8_t *record, std::size_t size) {
  std::vector<std::size_t> changed;
  // This canary block is built once and compared against in chunks of LUMIVEX_GRID_MIN_SIZE.
  static const std::vector<std::uint8_t> canary(LUMIVEX_GRID_MIN_SIZE, kCanary);
  const auto scan = [&](std::size_t from, std::size_t to) {
    // Clamping to size means a region past the record's end scans nothing, since from is then not
    // below to.
    to = std::min(to, size);
    // Whole stretches at memcmp's speed first: this runs on every fuzz input.
    for (std::size_t at = from; at < to; at += canary.size()) {
      const std::size_t length = std::min(to - at, canary.size());
      if (std::memcmp(record + at, canary.data(), length) != 0) {
        // At the first chunk that differs, the byte-by-byte pass below rescans the region from its
        // start.
        break;
      }
      // When every chunk matched the region is clean, and the slow pass is skipped.
      if (at + length == to) {
        return;
      }
    }
    for (std::size_t i = from; i < to && changed.size() < 8; ++i) {
      if (record[i] != kCanary) {
        changed.push_back(i);
      }
    }
  };
  // Starting one past the kind offset leaves the kind's first byte to the plug-in. The bytes after
  // it, up to the row count, are checked as host bytes.
  scan(LUMIVEX_GRID_KIND_OFFSET + 1, LUMIVEX_GRID_ROW_COUNT_OFFSET);
  scan(LUMIVEX_GRID_HEADER_END, LUMIVEX_GRID_POINTS_OFFSET);
  scan(LUMIVEX_GRID_POINTS_END, LUMIVEX_GRID_GROUPS_OFFSET);
  // Everything past the group numbers up to size, the slack included, belongs to the host.
  scan(LUMIVEX_GRID_GROUPS_END, size);
  return changed;
}

std::filesystem::path PluginPath(const char *path) {
  const std::filesystem::path given(path);
  if (given.is_absolute()) {
    return given;
  }
  // A relative path is taken against the folder of host::PluginBesideProgram().
  return host::PluginBesideProgram().parent_path() / given;
}

TPathCell::TPathCell(std::u16string_view path) : text_(path.begin(), path.end()) {
  // address_ points into text_'s buffer, so text_ must not grow after this line.
  text_.push_back(0);
  address_ = text_.data();
}

TempDir::TempDir() {
  // Unique within this process by a counter, across processes by id and time.
  static std::atomic<int> counter{0};
#if defined(_WIN32)
  const unsigned long id = GetCurrentProcessId();
#else
  const unsigned long id = static_cast<unsigned long>(::getpid());
#endif
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = std::filesystem::temp_directory_path() /
          ("lumivex-test-" + std::to_string(id) + "-" + std::to_string(stamp) + "-" +
           std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

std::filesystem::path TempDir::Write(const std::string &name, std::string_view bytes) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

namespace {

// Text as UTF-16 bytes of the given order behind a byte-order mark.
std::string Utf16WithBom(std::u16string_view text, bool bigEndian) {
  // FE FF marks big-endian and FF FE little-endian. u'A' becomes 00 41 in big-endian and 41 00 in
  // little-endian.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

} // namespace

std::string Utf16LeWithBom(std::u16string_view text) {
  return Utf16WithBom(text, false);
}

std::string Utf16BeWithBom(std::u16string_view text) {
  return Utf16WithBom(text, true);
}

} // namespace lumivex::test
