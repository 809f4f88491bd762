// uRunSummary: what lumivex-host tells of a run in words - the summary on
// standard output, the plug-in's display name, and the picture's caption and
// footer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "uSettingsExplain.h"
#include "uShapeMesh.h"

namespace lumivex::host {

// The plug-in's display name as text (ASCII, at most 256 characters, '?' for
// any other); "(none)" when the plug-in gives none.
std::string DisplayName(const std::uint16_t *name);

// "2 (unit 0: 32 faces, unit 1: 32 faces)": the units the group numbers show,
// with their faces.
std::string UnitsPlaced(const shape::TShapeMesh &mesh);

// The summary of a run: the plug-in, its name, the settings file as typed
// (nothing: none), the units and faces, the bounding box and the notes.
void Summarise(std::ostream &out, const std::filesystem::path &plugin, const std::string &name,
               const std::optional<std::string> &settings, const shape::TShapeMesh &mesh,
               const std::vector<std::string> &notes);

// The caption of the picture: which settings file (nothing: none), what came
// of them.
std::vector<std::string> Caption(const std::optional<std::filesystem::path> &settings,
                                 const shape::TSettingsReport &report,
                                 const shape::TShapeMesh &mesh);

// The footer of the picture: the settings the run used, and the scale.
std::vector<std::string> Footer(bool trueScale, const shape::TSettingsReport &report);

// "wrote KIND: FILE", aligned with the summary.
void Wrote(std::ostream &out, const std::string &what, const std::string &file);

} // namespace lumivex::host
