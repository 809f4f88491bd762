// uShapeMesh: the finished record as a mesh. Vertices are the grid points;
// faces are the grid's quads between neighbouring rows and columns, without
// the zero-area strips that join quads and units, and each surface once: of
// the record's back-to-back pairs (the same four corners, but for the last
// bits, in the opposite order) only the first, to be seen from both sides.
// A quad two of whose neighbouring corners are one point is the triangle of
// the other three.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "uDbl3D.h" // TDbl3D and its arithmetic

namespace lumivex::shape {

// The group number the host puts in every column before a run. The plug-in
// numbers units 0, 1, 2, ... and writes group numbers only in the columns a
// unit took, so a column that still holds this one belongs to no unit.
inline constexpr std::int32_t kNoUnit = -1;

// Makes the LUMIVEX_GRID_MIN_SIZE bytes at record what a host hands the
// plug-in: all zero but the group numbers, which are all kNoUnit.
void PrepareRecord(std::uint8_t *record);

// A new record, made by PrepareRecord.
std::vector<std::uint8_t> NewRecord();

// The fourth vertex of a face that is a triangle.
inline constexpr int kNoCorner = -1;

// A face: four vertex indexes (row-major grid order), or three and
// kNoCorner, and its unit (the group number of its first vertex's column;
// kNoUnit where no unit took it).
struct TMeshFace {
  std::array<int, 4> Vertex;
  std::int32_t Unit;

  // 4 for a quad, 3 for a triangle.
  [[nodiscard]] std::size_t CornerCount() const { return Vertex[3] == kNoCorner ? 3 : 4; }
  // The vertex indexes of its corners, in order.
  [[nodiscard]] std::span<const int> Corners() const { return {Vertex.data(), CornerCount()}; }
};

// A unit as the group numbers show it: its number and its faces with area.
struct TMeshUnit {
  std::int32_t Number;
  std::size_t Faces;
};

struct TShapeMesh {
  // The record as the host sees it.
  int Kind = 0;
  int Rows = 0;
  int Columns = 0;
  std::vector<TDbl3D> Points;       // Rows x Columns, row by row
  std::vector<std::int32_t> Groups; // Rows x Columns, row by row

  std::vector<TMeshFace> Faces;        // faces with area, no two with the same corners
  std::vector<TMeshUnit> Units;        // every group number but kNoUnit in the record, ascending
  std::int32_t LowestTakenColumn = -1; // lowest column a unit took; -1 when none did
};

// Reads a record of LUMIVEX_GRID_MIN_SIZE bytes or more, made by NewRecord.
TShapeMesh MeshFromRecord(const std::uint8_t *record);

// The triangles of a face, as vertex indexes: (0, 1, 2) and, for a quad,
// (0, 2, 3); a range of one or two.
struct TFaceTriangles {
  std::array<std::array<int, 3>, 2> Triangle;
  std::size_t Count;
  [[nodiscard]] const std::array<int, 3> *begin() const { return Triangle.data(); }
  [[nodiscard]] const std::array<int, 3> *end() const { return Triangle.data() + Count; }
};
TFaceTriangles FaceTriangles(const TMeshFace &face);

// Axis-aligned box of the vertices of the faces; nothing when there are none.
struct TBox {
  TDbl3D Min;
  TDbl3D Max;
};
std::optional<TBox> FaceBounds(const TShapeMesh &mesh);

// Normal of the triangle (a, b, c), of length 1 (or zero when degenerate).
TDbl3D UnitNormal(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c);

// Twice the area of the triangle (a, b, c).
double DoubleArea(const TDbl3D &a, const TDbl3D &b, const TDbl3D &c);

} // namespace lumivex::shape
