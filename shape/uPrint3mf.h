// uPrint3mf: the printable solids packaged as a 3MF file (a ZIP of XML
// parts), and the small ZIP writer and CRC-32 it uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uPrintSolids.h"

namespace lumivex::shape {

// A 3MF package (a ZIP file): a base materials group of the units' colours
// (UnitColourRgb) and one object per unit with its material, each placed by
// a build item; unit millimetre. The shape stands on z = 0 and is centred on
// x = y = 0. The same settings give the same bytes.
std::string ThreeMfFile(const TShapeMesh &mesh, const TPrintSize &size);

// A ZIP file of the named entries as they are (stored, uncompressed), in
// order, each dated 1980-01-01 00:00 so that the bytes depend on the entries
// alone. For small files: every size below 4 GiB and fewer than 65,535 entries.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>> &entries);

// The CRC-32 of ZIP files (polynomial 0xEDB88320, reflected).
std::uint32_t Crc32(std::string_view bytes);

} // namespace lumivex::shape
