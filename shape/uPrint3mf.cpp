#include "uPrint3mf.h"

#include <array>
#include <cmath>

#include "uMeshExport.h"
#include "uPutBytes.h"
#include "uUnitColours.h"

namespace lumivex::shape {

namespace {

// A length in millimetres to a tenth of a micrometre, as plain decimal text:
// the same characters from every build and locale.
void PutMillimetres(std::string &out, double value) {
  const long long tenths = std::llround(value * 10000.0);
  const unsigned long long magnitude =
      tenths < 0 ? 0ULL - static_cast<unsigned long long>(tenths) : tenths;
  if (tenths < 0) {
    out += '-';
  }
  out += std::to_string(magnitude / 10000);
  unsigned long long fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 4 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.' + digits;
  }
}

std::string HexColour(std::int32_t unit) {
  const TRgb rgb = unit == kNoUnit
                       ? TRgb{static_cast<std::uint8_t>(std::lround(kNoUnitColour[0] * 255.0)),
                              static_cast<std::uint8_t>(std::lround(kNoUnitColour[1] * 255.0)),
                              static_cast<std::uint8_t>(std::lround(kNoUnitColour[2] * 255.0))}
                       : UnitColourRgb(static_cast<std::size_t>(unit));
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "#";
  for (const std::uint8_t channel : rgb) {
    text += digits[channel >> 4];
    text += digits[channel & 0xF];
  }
  return text + "FF";
}

// The 3MF model part: the materials, one object per unit, the build.
std::string ModelXml(const std::vector<TUnitSolids> &units) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<model unit=\"millimeter\" xml:lang=\"en-US\" "
                    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
                    " <metadata name=\"Application\">lumivex-host</metadata>\n"
                    " <resources>\n";
  if (!units.empty()) {
    xml += "  <basematerials id=\"1\">\n";
    for (const TUnitSolids &unit : units) {
      xml += "   <base name=\"" + UnitName(unit.Unit) + "\" displaycolor=\"" +
             HexColour(unit.Unit) + "\"/>\n";
    }
    xml += "  </basematerials>\n";
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const TUnitSolids &unit = units[i];
    xml += "  <object id=\"" + std::to_string(i + 2) + "\" type=\"model\" name=\"" +
           UnitName(unit.Unit) + "\" pid=\"1\" pindex=\"" + std::to_string(i) +
           "\">\n   <mesh>\n    <vertices>\n";
    for (const TDbl3D &p : unit.Corners) {
      xml += "     <vertex x=\"";
      PutMillimetres(xml, p[0]);
      xml += "\" y=\"";
      PutMillimetres(xml, p[1]);
      xml += "\" z=\"";
      PutMillimetres(xml, p[2]);
      xml += "\"/>\n";
    }
    xml += "    </vertices>\n    <triangles>\n";
    for (const auto &t : unit.Triangles) {
      xml += "     <triangle v1=\"" + std::to_string(t[0]) + "\" v2=\"" + std::to_string(t[1]) +
             "\" v3=\"" + std::to_string(t[2]) + "\"/>\n";
    }
    xml += "    </triangles>\n   </mesh>\n  </object>\n";
  }
  xml += " </resources>\n <build>\n";
  for (std::size_t i = 0; i < units.size(); ++i) {
    xml += "  <item objectid=\"" + std::to_string(i + 2) + "\"/>\n";
  }
  return xml + " </build>\n</model>\n";
}

} // namespace

std::string ThreeMfFile(const TShapeMesh &mesh, const TPrintSize &size) {
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"model\" "
      "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>\n";
  const std::string relationships =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
      "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>\n";
  return StoredZip({{"[Content_Types].xml", types},
                    {"_rels/.rels", relationships},
                    {"3D/3dmodel.model", ModelXml(PrintSolids(mesh, size))}});
}

std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      }
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char byte : bytes) {
    crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFFU] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFU;
}

std::string StoredZip(const std::vector<std::pair<std::string, std::string>> &entries) {
  constexpr std::uint16_t kVersion = 20;           // 2.0: what stored entries need
  constexpr std::uint16_t kDosTime = 0;            // 00:00:00
  constexpr std::uint16_t kDosDate = (1 << 5) | 1; // 1980-01-01
  std::string zip;
  std::string directory;
  for (const auto &[name, data] : entries) {
    const auto offset = static_cast<std::uint32_t>(zip.size());
    const std::uint32_t crc = Crc32(data);
    const auto length = static_cast<std::uint32_t>(data.size());
    const auto nameLength = static_cast<std::uint16_t>(name.size());
    // The local header.
    Put<std::uint32_t>(zip, 0x04034B50);
    for (const std::uint16_t field :
         {kVersion, std::uint16_t{0}, std::uint16_t{0}, kDosTime, kDosDate}) {
      Put(zip, field); // version needed, flags, method (stored), time, date
    }
    for (const std::uint32_t field : {crc, length, length}) {
      Put(zip, field);
    }
    Put(zip, nameLength);
    Put<std::uint16_t>(zip, 0); // no extra field
    zip += name;
    zip += data;
    // Its central directory entry.
    Put<std::uint32_t>(directory, 0x02014B50);
    for (const std::uint16_t field :
         {kVersion, kVersion, std::uint16_t{0}, std::uint16_t{0}, kDosTime, kDosDate}) {
      Put(directory, field); // made by, needed, flags, method, time, date
    }
    for (const std::uint32_t field : {crc, length, length}) {
      Put(directory, field);
    }
    for (const std::uint16_t field :
         {nameLength, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0}}) {
      Put(directory, field); // name, extra and comment lengths, disk, internal attributes
    }
    Put<std::uint32_t>(directory, 0); // external attributes
    Put(directory, offset);
    directory += name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
  zip += directory;
  // The end of the central directory.
  const auto count = static_cast<std::uint16_t>(entries.size());
  Put<std::uint32_t>(zip, 0x06054B50);
  for (const std::uint16_t field : {std::uint16_t{0}, std::uint16_t{0}, count, count}) {
    Put(zip, field); // this disk, the directory's disk, entries here, entries in all
  }
  Put(zip, static_cast<std::uint32_t>(directory.size()));
  Put(zip, directoryOffset);
  Put<std::uint16_t>(zip, 0); // no comment
  return zip;
}

} // namespace lumivex::shape
