// uShapeNotes: why a shape has fewer units or faces than its settings ask
// for, in words, from the settings the run used and the record it made.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uShapeMesh.h"
#include "uToolInterface.h"

namespace lumivex::shape {

// Units the layout preset of config places when they all fit: 0 for a
// PanelType that is no preset.
int UnitsWanted(const TPanelConfig &config);

// One sentence per thing a person would miss: units the preset asks for but
// the grid did not take (with the columns a unit needs against those there
// were), placed units without faces (with the reason where it is known), and
// heights at which the faces above meet those below only at single points
// (a print stands on points there: slicers find an empty layer, and the part
// above may come off). Empty when every unit of the preset was placed and
// has faces, and the shape stands on no points.
std::vector<std::string> ShapeNotes(const TPanelConfig &config, const TShapeMesh &mesh);

// The heights (z, ascending) above the lowest and below the highest corner
// at which no face crosses and the faces that reach it touch it only at
// single corners: no edge and no face lies at that height.
std::vector<double> PointContactHeights(const TShapeMesh &mesh);

// Why a file of the format would hold nothing, or nothing when it holds
// something. The shape's files ("obj", "ply", "stl", "3mf", "glb") need a
// face with area, and without one the sentence says so and why: no unit
// placed, or units without a face with area, each with its note. The
// record's files (those of the formats table that need no faces: JSON, the
// picture) describe any record.
std::optional<std::string> NothingToExport(std::string_view format, const TPanelConfig &config,
                                           const TShapeMesh &mesh);

// The faces a mesh holds, as the summary says it: "32 (each panel one face,
// seen from both sides)", or "0".
std::string FacesWritten(const TShapeMesh &mesh);

} // namespace lumivex::shape
