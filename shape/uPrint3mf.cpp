#include "uPrint3mf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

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
  const TRgb rgb = FaceColourRgb(unit);
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "#";
  for (const std::uint8_t channel : rgb) {
    text += digits[channel >> 4];
    text += digits[channel & 0xF];
  }
  return text + "FF";
}

// One part of the shape's object: a unit's solids or the footing, its
// corners and triangles, its colour (an index into the base materials) and
// the extruder PrusaSlicer gives it.
struct TPart {
  std::string Name;
  const std::vector<TDbl3D> *Corners;
  const std::vector<std::array<std::uint32_t, 3>> *Triangles;
  std::size_t Material;
  std::size_t Extruder;
};

// A box from low to high as a closed solid, its triangles facing out.
TUnitSolids Box(const TDbl3D &low, const TDbl3D &high) {
  TUnitSolids box;
  for (int k = 0; k < 8; ++k) {
    box.Corners.push_back({(k & 1) != 0 ? high[0] : low[0], (k & 2) != 0 ? high[1] : low[1],
                           (k & 4) != 0 ? high[2] : low[2]});
  }
  // Corner k has x from bit 0, y from bit 1, z from bit 2.
  box.Triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  box.Solids = 1;
  return box;
}

// The units' solids moved so that their footprint (with the footing's) is
// centred on x = y = 0 and they stand on z = 0, on the footing when there is
// one; the footing, when asked for, as the last element.
std::vector<TUnitSolids> PlacedSolids(std::vector<TUnitSolids> units, double base) {
  if (units.empty()) {
    return units;
  }
  TDbl3D low = units.front().Corners.front();
  TDbl3D high = low;
  for (const TUnitSolids &unit : units) {
    for (const TDbl3D &p : unit.Corners) {
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], p[k]);
        high[k] = std::max(high[k], p[k]);
      }
    }
  }
  const TDbl3D shift = {-(low[0] + high[0]) / 2, -(low[1] + high[1]) / 2, base - low[2]};
  for (TUnitSolids &unit : units) {
    for (TDbl3D &p : unit.Corners) {
      p = {p[0] + shift[0], p[1] + shift[1], p[2] + shift[2]};
    }
  }
  if (base > 0.0) {
    const double x = (high[0] - low[0]) / 2 + kBaseMargin;
    const double y = (high[1] - low[1]) / 2 + kBaseMargin;
    units.push_back(Box({-x, -y, 0.0}, {x, y, base}));
  }
  return units;
}

// The extruder (from 1) of the unit at position i of filaments, or of one
// per unit when filaments is 0.
std::size_t Extruder(std::size_t i, std::size_t filaments) {
  return filaments == 0 ? i + 1 : i % filaments + 1;
}

// The 3MF model part: the units' colours as base materials, one object whose
// mesh holds every part (each triangle with its part's colour), placed by one
// build item at the bed's centre.
std::string ModelXml(const std::vector<TUnitSolids> &units, const std::vector<TPart> &parts) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<model unit=\"millimeter\" xml:lang=\"en-US\" "
                    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
                    "xmlns:slic3rpe=\"http://schemas.slic3r.org/3mf/2017/06\">\n"
                    " <metadata name=\"Application\">lumivex-host</metadata>\n"
                    " <metadata name=\"slic3rpe:Version3mf\">1</metadata>\n"
                    " <resources>\n";
  if (!parts.empty()) {
    xml += "  <basematerials id=\"1\">\n";
    for (const TUnitSolids &unit : units) {
      xml += "   <base name=\"" + UnitName(unit.Unit) + "\" displaycolor=\"" +
             HexColour(unit.Unit) + "\"/>\n";
    }
    xml += "  </basematerials>\n";
    xml += "  <object id=\"2\" type=\"model\" name=\"shape\" pid=\"1\" pindex=\"0\">\n"
           "   <mesh>\n    <vertices>\n";
    for (const TPart &part : parts) {
      for (const TDbl3D &p : *part.Corners) {
        xml += "     <vertex x=\"";
        PutMillimetres(xml, p[0]);
        xml += "\" y=\"";
        PutMillimetres(xml, p[1]);
        xml += "\" z=\"";
        PutMillimetres(xml, p[2]);
        xml += "\"/>\n";
      }
    }
    xml += "    </vertices>\n    <triangles>\n";
    std::size_t first = 0;
    for (const TPart &part : parts) {
      const std::string colour = "\" pid=\"1\" p1=\"" + std::to_string(part.Material) + "\"/>\n";
      for (const auto &t : *part.Triangles) {
        xml += "     <triangle v1=\"" + std::to_string(first + t[0]) + "\" v2=\"" +
               std::to_string(first + t[1]) + "\" v3=\"" + std::to_string(first + t[2]) + colour;
      }
      first += part.Corners->size();
    }
    xml += "    </triangles>\n   </mesh>\n  </object>\n";
  }
  xml += " </resources>\n <build>\n";
  if (!parts.empty()) {
    xml += "  <item objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 ";
    PutMillimetres(xml, kBedCentre[0]);
    xml += ' ';
    PutMillimetres(xml, kBedCentre[1]);
    xml += " 0\"/>\n";
  }
  return xml + " </build>\n</model>\n";
}

// PrusaSlicer's model configuration: the object's parts as ranges of its
// triangles, each with its name and extruder.
std::string PartsConfig(const std::vector<TPart> &parts) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
  if (!parts.empty()) {
    xml += " <object id=\"2\" instances_count=\"1\">\n"
           "  <metadata type=\"object\" key=\"name\" value=\"shape\"/>\n";
    std::size_t first = 0;
    for (const TPart &part : parts) {
      const std::size_t last = first + part.Triangles->size() - 1;
      xml += "  <volume firstid=\"" + std::to_string(first) + "\" lastid=\"" +
             std::to_string(last) + "\">\n   <metadata type=\"volume\" key=\"name\" value=\"" +
             part.Name +
             "\"/>\n   <metadata type=\"volume\" key=\"volume_type\" value=\"ModelPart\"/>\n"
             "   <metadata type=\"volume\" key=\"extruder\" value=\"" +
             std::to_string(part.Extruder) + "\"/>\n  </volume>\n";
      first = last + 1;
    }
    xml += " </object>\n";
  }
  return xml + "</config>\n";
}

} // namespace

std::string ThreeMfFile(const TShapeMesh &mesh, const TPrintSize &size,
                        const TThreeMfOptions &options) {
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
  const std::vector<TUnitSolids> solids = PlacedSolids(PrintSolids(mesh, size), options.Base);
  const std::size_t unitCount = solids.size() - (options.Base > 0.0 && !solids.empty() ? 1 : 0);
  const std::vector<TUnitSolids> units(solids.begin(),
                                       solids.begin() + static_cast<std::ptrdiff_t>(unitCount));
  std::vector<TPart> parts;
  for (std::size_t i = 0; i < solids.size(); ++i) {
    const bool base = i == unitCount;
    parts.push_back({base ? std::string("base") : UnitName(solids[i].Unit), &solids[i].Corners,
                     &solids[i].Triangles, base ? 0 : i,
                     base ? 1 : Extruder(i, options.Filaments)});
  }
  return StoredZip({{"[Content_Types].xml", types},
                    {"_rels/.rels", relationships},
                    {"3D/3dmodel.model", ModelXml(units, parts)},
                    {"Metadata/Slic3r_PE_model.config", PartsConfig(parts)}});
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
