#include "uShapeRun.h"

#include <cstring>
#include <utility>

#include "uShapeNotes.h"

namespace lumivex::shape {

TShapeRun RunShape(PluginExecKV7Fn exec, const std::optional<TShapeSettings> &settings,
                   std::optional<std::uint8_t> fill) {
  std::vector<std::uint8_t> record = NewRecord();
  if (fill) {
    std::memset(record.data(), *fill, record.size());
  }
  const std::u16string text = settings ? settings->Handed.u16string() : std::u16string();
  std::vector<std::uint16_t> path(text.begin(), text.end());
  path.push_back(0);
  const std::uint16_t *cell = settings ? path.data() : nullptr;
  exec(&cell, record.data());
  return ReadShapeRun(std::move(record), settings);
}

TShapeRun ReadShapeRun(std::vector<std::uint8_t> record,
                       const std::optional<TShapeSettings> &settings) {
  TShapeRun run;
  run.Record = std::move(record);
  run.Mesh = MeshFromRecord(run.Record.data());
  const std::optional<TSettingsRead> read =
      settings ? std::optional<TSettingsRead>(settings->Read) : std::nullopt;
  const std::string_view bytes = settings ? settings->Bytes : std::string_view();
  run.Settings = ExplainSettingsBytes(read, bytes);
  run.Mistakes = run.Settings.Mistakes; // from the same scan of the bytes
  run.Warning = SettingsWarning(run.Settings, settings ? settings->Name : std::string());
  run.Notes = ShapeNotes(run.Settings.Config, run.Mesh);
  return run;
}

} // namespace lumivex::shape
