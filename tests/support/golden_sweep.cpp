/*
 * Builds the list of panel settings whose records are kept as golden digests, names each setting
 * by a text key, hashes a record with 64-bit FNV-1a, and reads a kept digest file back. The hash
 * covers the header fields, the points and the group numbers only, so host bytes between them
 * never change a digest. ParseGoldenDigests keys its map by the same text SweepKey produces, so a
 * record's kept digest is found by its settings' key.
 */
#include "golden_sweep.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "lumivex/plugin.h"

namespace lumivex::test {

namespace {

// FNV-1a over a byte range.
std::uint64_t Fnv1a(std::uint64_t hash, const std::uint8_t *bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // FNV-1a step: xor in the byte, then multiply by the 64-bit FNV prime, wrapping modulo 2^64.
    hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  }
  return hash;
}

} // namespace

std::vector<TPanelConfig> GoldenSweep() {
  static const int spreadCounts[] = {0, 1, 2, 3, 4, 5, 6, 8, 12, 16, 32, 33, 64};
  static const int steps[] = {1, 2, 3, 4, 5, 7, 8, 16, 32, 64, 100, 128, 255, 256, 300};
  std::vector<TPanelConfig> sweep;
  // First part: 9 presets (-1 to 7) × 4 dimensions × 2 × 13 counts × 15 steps gives 14040
  // settings.
  for (int preset = -1; preset <= 7; ++preset) {
    for (int dimension = 0; dimension <= 3; ++dimension) {
      for (const bool twisted : {false, true}) {
        for (const int count : spreadCounts) {
          for (const int step : steps) {
            sweep.push_back(TPanelConfig{preset, dimension, count, step, twisted});
          }
        }
      }
    }
  }
  for (int preset = 0; preset <= 6; ++preset) {
    for (int dimension = 1; dimension <= 3; ++dimension) {
      for (const bool twisted : {false, true}) {
        for (int count = 1; count <= 64; ++count) {
          // Adds only the counts from 1 to 64 that spreadCounts lacks (52 of them), at step 1. No
          // key repeats the first part, which gives 7 × 3 × 2 × 52 = 2184 more settings.
          if (std::find(std::begin(spreadCounts), std::end(spreadCounts), count) ==
              std::end(spreadCounts)) {
            sweep.push_back(TPanelConfig{preset, dimension, count, 1, twisted});
          }
        }
      }
    }
  }
  return sweep;
}

std::string SweepKey(const TPanelConfig &c) {
  std::ostringstream key;
  key << c.Preset << ' ' << c.Dimension << ' ' << c.Count << ' ' << c.ColumnStep << ' '
      << (c.Twisted ? 1 : 0);
  return key.str();
}

std::string RecordDigest(const std::uint8_t *record) {
  // This is the FNV-1a 64-bit offset basis. Feeding the three ranges in turn chains them into one
  // digest.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  hash = Fnv1a(hash, record, LUMIVEX_GRID_HEADER_END);
  hash = Fnv1a(hash, record + LUMIVEX_GRID_POINTS_OFFSET,
               LUMIVEX_GRID_POINTS_END - LUMIVEX_GRID_POINTS_OFFSET);
  hash = Fnv1a(hash, record + LUMIVEX_GRID_GROUPS_OFFSET,
               LUMIVEX_GRID_GROUPS_END - LUMIVEX_GRID_GROUPS_OFFSET);
  std::ostringstream out;
  // The hex has no leading zeros, so kept digests must be compared as this text, not padded.
  out << std::hex << hash;
  return out.str();
}

std::map<std::string, std::string> ParseGoldenDigests(std::istream &in) {
  std::map<std::string, std::string> kept;
  for (std::string line; std::getline(in, line);) {
    // rfind makes the digest the last field, and everything before its space, inner spaces
    // included, the key.
    const std::size_t at = line.rfind(' ');
    // Empty lines, '#' lines and lines without a space are dropped. A key that appears twice keeps
    // its last digest.
    if (!line.empty() && line[0] != '#' && at != std::string::npos) {
      kept[line.substr(0, at)] = line.substr(at + 1);
    }
  }
  return kept;
}

} // namespace lumivex::test
