// The sweep of settings whose records are kept as digests in
// tests/golden/records.txt, one line per record:
//   preset dimension count step twisted digest
// the digest being FNV-1a (64 bits, hex) over the header fields, the points
// and the group numbers of the record built on a canary-filled one.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <vector>

#include "uPanelConfig.h"

namespace lumivex::test {

// Every preset (and two that are none), dimension, flatness and a spread of
// counts and column steps, dividing 256 or not, beyond it too; then every count from 1 to 64 -
// every quad angle a run can reach - for each preset and axis set at step 1.
std::vector<TPanelConfig> GoldenSweep();

// "preset dimension count step twisted" of config.
std::string SweepKey(const TPanelConfig &config);

// The digest of the record at bytes, as hex.
std::string RecordDigest(const std::uint8_t *record);

// The first lines of the kept file.
inline constexpr const char *kGoldenHeader =
    "# Digests of the records of a sweep of settings, one per line:\n"
    "#   preset dimension count step twisted digest\n"
    "# FNV-1a (64 bits) over the header fields, the points and the group numbers\n"
    "# of each record, built on a record whose every byte was 0xA5.\n";

// The kept digests by SweepKey.
std::map<std::string, std::string> ParseGoldenDigests(std::istream &in);

} // namespace lumivex::test
