// uShapeRun: one run of the plug-in as a host makes it, from the settings
// file's bytes to all a front end shows of it: the record, the mesh, the
// settings explained key by key, the notes on missing units and faces, the
// mistakes in the file and the warning about it. lumivex-host and the studio
// call it; the host loads the plug-in and hands its entry point over.
//
// The plug-in is called as any host calls it: with a path. The caller has
// read the settings file once (ReadSettingsBytes, bounded as the plug-in
// reads) and hands over the path of a copy of those bytes, so that the
// explanation and the shape tell of one version of the file. Where the copy
// lives is the caller's: lumivex-host writes it into a private folder
// (TSettingsSnapshot), the studio into its module's in-memory file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivex/plugin.h"
#include "uSettingsExplain.h"
#include "uShapeMesh.h"

namespace lumivex::shape {

// The settings file of a run, read once.
struct TShapeSettings {
  TSettingsRead Read = TSettingsRead::NoFile; // how reading the file ended
  std::string_view Bytes;                     // what it gave (none for NoFile)
  std::filesystem::path Handed;               // the path the plug-in is handed: a copy of Bytes
  std::string Name; // the file as a person named it, as the warning names it
};

// What one run made.
struct TShapeRun {
  std::vector<std::uint8_t> Record;   // LUMIVEX_GRID_MIN_SIZE bytes, as the plug-in left them
  TShapeMesh Mesh;                    // the record as a mesh
  TSettingsReport Settings;           // each key explained, and the parameters the run used
  std::vector<std::string> Notes;     // why units or faces are missing (ShapeNotes)
  std::vector<std::string> Mistakes;  // the settings file's mistakes (SettingsMistakes)
  std::optional<std::string> Warning; // why only defaults apply (SettingsWarning), if they do
};

// Runs exec (a plug-in's PluginExecKV7, not null) once on a new record
// (NewRecord; every byte fill when fill is given) with settings' path, or a
// null path cell when there are no settings, and reads what it made
// (ReadShapeRun).
TShapeRun RunShape(PluginExecKV7Fn exec, const std::optional<TShapeSettings> &settings,
                   std::optional<std::uint8_t> fill = std::nullopt);

// What a run that made record (LUMIVEX_GRID_MIN_SIZE bytes) of settings
// (none: no settings file) tells: for a host that ran the plug-in itself,
// and the second half of RunShape.
TShapeRun ReadShapeRun(std::vector<std::uint8_t> record,
                       const std::optional<TShapeSettings> &settings);

} // namespace lumivex::shape
