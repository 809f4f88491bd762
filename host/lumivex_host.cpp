// lumivex-host: runs the plug-in the way a host does - loads the library at
// run time, hands it a settings path and a record of its own - then works only
// from the record: a summary, mesh exports and a picture.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "lumivex/plugin.h"
#include "uHostVersion.h"
#include "uMeshExport.h"
#include "uOutputCheck.h"
#include "uOutputFile.h"
#include "uPluginLoader.h"
#include "uProgressLine.h"
#include "uSettingsExplain.h"
#include "uSettingsSnapshot.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"
#include "uShapeRender.h"
#include "uSignalCleanup.h"
#include "uUtf8Text.h"
#if defined(_WIN32)
#include "uConsoleText.h"
#include "uWideArgs.h"
#endif

namespace {

using namespace lumivex::host;

// Exit codes, as --help and the README list them.
constexpr int kExitDone = 0;       // done, perhaps with warnings
constexpr int kExitUnexpected = 1; // an unexpected failure
constexpr int kExitUsage = 2;      // the command line is wrong
constexpr int kExitPlugin = 3;     // the plug-in cannot be loaded
constexpr int kExitWrite = 4;      // an output file cannot be written

constexpr const char *kExitCodesHelp = "Exit codes:\n"
                                       "  0  done (warnings, if any, on standard error)\n"
                                       "  1  unexpected failure\n"
                                       "  2  wrong command line\n"
                                       "  3  the plug-in cannot be loaded\n"
                                       "  4  an output file cannot be written\n";

struct TOptions {
  std::string Settings;
  std::string Plugin;
  std::string Obj, Ply, Stl, Glb, Png, Json;
  int Size = 800;
  bool TrueScale = false;
  bool Explain = false;
  bool Quiet = false;
  bool Version = false;
};

// One line on standard error, the way every failure is reported.
int Fail(int code, const std::string &message) {
  std::cerr << "lumivex-host: " << message << '\n';
  return code;
}

void Warn(const std::string &message) {
  std::cerr << "lumivex-host: warning: " << message << '\n';
}

std::string DisplayName(const std::uint16_t *name) {
  if (name == nullptr) {
    return "(none)";
  }
  std::string out;
  for (std::size_t i = 0; name[i] != 0 && i < 256; ++i) {
    out += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  }
  return out;
}

std::string FormatPoint(const TVec3 &p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", p[0], p[1], p[2]);
  return text;
}

// "wrote KIND: FILE", aligned with the summary.
void Wrote(const std::string &what, const std::string &file) {
  std::cout << "wrote " << what << ':' << std::string(11 - what.size(), ' ') << file << '\n';
}

// "2 (unit 0: 64 faces, unit 1: 64 faces)": the units the group numbers show,
// with their faces.
std::string UnitsPlaced(const TShapeMesh &mesh) {
  std::string text = std::to_string(mesh.Units.size());
  for (std::size_t i = 0; i < mesh.Units.size(); ++i) {
    text += (i == 0 ? " (" : ", ") + std::string("unit ") + std::to_string(mesh.Units[i].Number) +
            ": " + std::to_string(mesh.Units[i].Faces) + " faces";
  }
  return text + (mesh.Units.empty() ? "" : ")");
}

void Summarise(std::ostream &out, const TLoadedPlugin &plugin, const std::string &name,
               const TOptions &options, const TShapeMesh &mesh,
               const std::vector<std::string> &notes) {
  const std::string &settings = options.Settings;
  out << "plug-in:          " << PathToUtf8(plugin.Path()) << '\n';
  out << "display name:     " << name << '\n';
  out << "settings:         " << (settings.empty() ? "none" : settings) << '\n';
  out << "units placed:     " << UnitsPlaced(mesh) << '\n';
  out << "faces with area:  " << mesh.Faces.size() << '\n';
  if (const auto box = FaceBounds(mesh)) {
    out << "bounding box:     " << FormatPoint(box->Min) << " to " << FormatPoint(box->Max) << '\n';
  } else {
    out << "bounding box:     empty\n";
  }
  for (const std::string &note : notes) {
    out << "note:             " << note << '\n';
  }
}

// The caption of the picture: which settings, what came of them.
std::vector<std::string> Caption(const TOptions &options, const TSettingsReport &report,
                                 const TShapeMesh &mesh) {
  const std::string file = options.Settings.empty()
                               ? "no settings file: defaults"
                               : PathToUtf8(PathFromUtf8(options.Settings).filename());
  const int wanted = UnitsWanted(report.Config);
  const auto placed = static_cast<int>(mesh.Units.size());
  std::string units = placed == 0
                          ? "no unit placed"
                          : std::to_string(placed) + (placed == 1 ? " unit" : " units") + " placed";
  if (placed > 0 && placed < wanted) {
    units = std::to_string(placed) + " of " + std::to_string(wanted) + " units placed";
  }
  return {file, units};
}

// The footer of the picture: the settings the run used, and the scale.
std::vector<std::string> Footer(const TOptions &options, const TSettingsReport &report) {
  const lumivex::TPanelConfig &c = report.Config;
  return {"preset " + std::to_string(c.Preset) + ", " + std::to_string(c.Dimension) +
          (c.Dimension == 1 ? " axis set" : " axis sets") + " of " + std::to_string(c.Count) +
          " quads, step " + std::to_string(c.ColumnStep) + ", " + (c.Twisted ? "twisted" : "flat") +
          (options.TrueScale ? ", true scale" : "")};
}

// The files the command line reads, and those it writes (an OBJ's material
// file included).
TCommandFiles CommandFiles(const TOptions &options, const std::filesystem::path &plugin) {
  TCommandFiles files{{{"the plug-in", plugin}}, {}};
  if (!options.Settings.empty()) {
    files.Inputs.push_back({"the settings file", PathFromUtf8(options.Settings)});
  }
  std::vector<TNamedFile> &outputs = files.Outputs;
  const std::pair<const char *, const std::string *> named[] = {
      {"--obj", &options.Obj}, {"--ply", &options.Ply}, {"--stl", &options.Stl},
      {"--glb", &options.Glb}, {"--png", &options.Png}, {"--json", &options.Json}};
  for (const auto &[option, file] : named) {
    if (!file->empty()) {
      outputs.push_back({option, PathFromUtf8(*file)});
    }
  }
  if (!options.Obj.empty()) {
    outputs.push_back({"--obj's material file", ObjMaterialPath(PathFromUtf8(options.Obj))});
  }
  return files;
}

// Writes the mesh files the command line names, each whole, an OBJ file's
// material file after it; false, and why in error, at the first that cannot
// be written.
bool WriteMeshFiles(const TOptions &options, const TShapeMesh &mesh, std::string &error) {
  const std::tuple<const std::string &, const char *, const char *> outputs[] = {
      {options.Obj, "obj", "OBJ"},
      {options.Ply, "ply", "PLY"},
      {options.Stl, "stl", "STL"},
      {options.Glb, "glb", "glTF"},
      {options.Json, "json", "JSON"}};
  for (const auto &[file, format, what] : outputs) {
    if (file.empty()) {
      continue;
    }
    const std::filesystem::path path = PathFromUtf8(file);
    const std::filesystem::path material = ObjMaterialPath(path);
    const bool obj = &file == &options.Obj;
    const std::string bytes = *MeshFile(format, mesh, PathToUtf8(material.filename()));
    if (!WriteWholeFile(path, bytes, error) ||
        (obj && !WriteWholeFile(material, MtlFile(mesh), error))) {
      return false;
    }
    if (!options.Quiet) {
      Wrote(what, obj ? file + " (colours in " + PathToUtf8(material) + ")" : file);
    }
  }
  return true;
}

// The settings file as a full path, as a host should hand it over: on
// Windows a bare file name would be looked for in the Windows folder.
std::filesystem::path FullSettingsPath(const std::string &settings) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(PathFromUtf8(settings), ec);
  return ec ? PathFromUtf8(settings) : full;
}

// The settings file's bytes read once, explained; any warning said, and the
// mistakes in it unless quiet.
TSettingsReport Explain(const TOptions &options, const std::optional<TSettingsSnapshot> &snapshot) {
  TSettingsReport report = snapshot ? ExplainSettingsBytes(snapshot->Read(), snapshot->Bytes())
                                    : ExplainSettingsBytes(std::nullopt, {});
  if (const auto warning = SettingsWarning(report, options.Settings)) {
    Warn(*warning);
  }
  if (snapshot && !options.Quiet) {
    for (const std::string &mistake : SettingsMistakes(snapshot->Read(), snapshot->Bytes())) {
      Warn(options.Settings + ": " + mistake);
    }
  }
  return report;
}

// One run of the plug-in as a host makes it: a new record, and the settings
// file's path (none: a null path cell).
std::vector<std::uint8_t> RunPlugin(const TLoadedPlugin &plugin,
                                    const std::filesystem::path *settings) {
  std::vector<std::uint8_t> record = NewRecord();
  const std::u16string text = settings != nullptr ? settings->u16string() : std::u16string();
  std::vector<std::uint16_t> path(text.begin(), text.end());
  path.push_back(0);
  const std::uint16_t *cell = settings != nullptr ? path.data() : nullptr;
  plugin.Exec()(&cell, record.data());
  return record;
}

// Draws the picture and writes it whole, its progress on a terminal; false,
// and why in error, when it cannot be written.
bool WritePicture(const TOptions &options, const TSettingsReport &report, const TShapeMesh &mesh,
                  const std::vector<std::string> &notes, std::string &error) {
  TProgressLine progress("drawing the picture", !options.Quiet && StandardErrorIsTerminal());
  const TRenderOptions render{options.Size,
                              options.TrueScale,
                              Caption(options, report, mesh),
                              Footer(options, report),
                              notes,
                              [&progress](double done) { progress.Show(done); }};
  const TImage image = RenderShape(mesh, render);
  progress.Say("writing the picture");
  const bool written = WritePng(image, PathFromUtf8(options.Png), error);
  progress.End();
  if (written && !options.Quiet) {
    Wrote("PNG", options.Png + " (" + std::to_string(options.Size) + " x " +
                     std::to_string(options.Size) + ")");
  }
  return written;
}

int Run(const TOptions &options) {
  const std::filesystem::path pluginPath =
      options.Plugin.empty() ? DefaultPluginPath() : PathFromUtf8(options.Plugin);
  if (options.Version) {
    std::cout << ProgramVersion() << '\n'; // known even when the plug-in cannot be loaded
  }
  // No output may be a file read or another output, nor a FIFO or device.
  if (const auto problem = CheckOutputs(CommandFiles(options, pluginPath))) {
    const bool clash = problem->Kind == TOutputProblem::TKind::Clash;
    return Fail(clash ? kExitUsage : kExitWrite, problem->Message);
  }
  std::optional<std::filesystem::path> settings;
  if (!options.Settings.empty()) {
    settings = FullSettingsPath(options.Settings);
    try {
      static_cast<void>(settings->u16string());
    } catch (const std::exception &) {
      return Fail(kExitUsage, "settings path is not valid UTF-8: " + options.Settings);
    }
  }

  const TLoadedPlugin plugin(pluginPath);
  if (!plugin.Ok()) {
    return Fail(kExitPlugin, plugin.Error());
  }
  if (options.Version) {
    std::cout << PluginVersion(plugin.Path(), DisplayName(plugin.Name()()));
    return kExitDone;
  }

  // The file read once: explained here, and handed to the plug-in as a
  // private copy, so that both tell of one version of it.
  std::optional<TSettingsSnapshot> snapshot;
  const std::filesystem::path *handed = nullptr; // the path the plug-in is handed
  if (settings) {
    snapshot.emplace(*settings);
    handed = &snapshot->CopyPath();
    if (!snapshot->Ok()) {
      // No private folder (an unusable TMPDIR, a full disk): the plug-in
      // reads the file itself, as any host's plug-in does.
      handed = &*settings;
      Warn(snapshot->Error() + "; the plug-in reads the file itself, so a change made to it "
                               "meanwhile may not be in the explanation");
    }
  }
  const TSettingsReport report = Explain(options, snapshot);
  const std::string name = DisplayName(plugin.Name()());
  const std::vector<std::uint8_t> record = RunPlugin(plugin, handed);
  if (snapshot) {
    snapshot->Remove();
  }

  const TShapeMesh mesh = MeshFromRecord(record.data());
  const std::vector<std::string> notes = ShapeNotes(report.Config, mesh);
  if (!options.Quiet) {
    Summarise(std::cout, plugin, name, options, mesh, notes);
  }
  if (options.Explain) {
    std::cout << FormatExplanations(report.Keys);
  }
  std::string error;
  if (!WriteMeshFiles(options, mesh, error) ||
      (!options.Png.empty() && !WritePicture(options, report, mesh, notes, error))) {
    return Fail(kExitWrite, error);
  }
  return kExitDone;
}

// A whole number from min to max, said so when it is not.
CLI::Validator WholeNumber(int min, int max) {
  return CLI::Validator(
      [min, max](const std::string &text) -> std::string {
        int value = 0;
        try {
          std::size_t used = 0;
          value = std::stoi(text, &used);
          if (used != text.size()) {
            return text + " is not a number";
          }
        } catch (const std::invalid_argument &) {
          return text + " is not a number";
        } catch (const std::out_of_range &) {
          value = text.find('-') == std::string::npos ? max + 1 : min - 1;
        }
        if (value < min || value > max) {
          return text + " is not from " + std::to_string(min) + " to " + std::to_string(max);
        }
        return {};
      },
      std::to_string(min) + " to " + std::to_string(max));
}

// An existing file or other non-folder, its name read as UTF-8 (CLI::ExistingFile
// would read it in the ANSI code page on Windows).
CLI::Validator ExistingFile() {
  return CLI::Validator(
      [](const std::string &text) -> std::string {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(text), ec);
        if (ec || !std::filesystem::exists(status)) {
          return "File does not exist: " + text;
        }
        return std::filesystem::is_directory(status) ? "File is actually a directory: " + text
                                                     : std::string();
      },
      "FILE");
}

// Parses the command line and runs; every failure ends in one line and a
// non-zero exit.
int Main(int argc, char **argv) {
  CLI::App app{"Runs the Lumivex shape-generator plug-in as a host does, then summarises, exports "
               "and draws the shape it made.",
               "lumivex-host"};
  app.footer(std::string("Examples:\n"
                         "  lumivex-host                                  defaults, summary only\n"
                         "  lumivex-host examples/shape.ini --png shape.png --obj shape.obj\n"
                         "  lumivex-host settings.ini --explain           what each key gave\n"
                         "  lumivex-host settings.ini --glb shape.glb --json record.json --quiet\n"
                         "\n") +
             kExitCodesHelp);
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    return "lumivex-host: " + std::string(e.what()) + " (see --help)\n";
  });

  TOptions options;
  app.add_option("settings", options.Settings,
                 "INI settings file handed to the plug-in; without one the plug-in's defaults "
                 "apply (e.g. examples/shape.ini)")
      ->type_name("FILE")
      ->check(ExistingFile());
  app.add_option("--plugin", options.Plugin,
                 "plug-in library to load; by default the one beside this program, else the "
                 "installed one (e.g. --plugin build/gcc/lumivex.so)")
      ->type_name("PATH");
  app.add_option("--obj", options.Obj,
                 "write the mesh as Wavefront OBJ, one group per unit, and the units' colours "
                 "beside it in a material file (e.g. --obj shape.obj, which writes shape.mtl too)")
      ->type_name("FILE");
  app.add_option("--ply", options.Ply,
                 "write the mesh as binary PLY with each face's unit and colour "
                 "(e.g. --ply shape.ply)")
      ->type_name("FILE");
  app.add_option("--stl", options.Stl, "write the mesh as binary STL (e.g. --stl shape.stl)")
      ->type_name("FILE");
  app.add_option("--glb", options.Glb,
                 "write the mesh as binary glTF 2.0, one mesh per unit in its legend colour, "
                 "for web viewers, game engines and Blender (e.g. --glb shape.glb)")
      ->type_name("FILE");
  app.add_option("--png", options.Png,
                 "draw the shape into a PNG picture with a caption, a legend of the units' "
                 "colours and an axis triad (e.g. --png shape.png)")
      ->type_name("FILE");
  app.add_option("--size", options.Size,
                 "width and height of the picture in pixels (e.g. --size 400)")
      ->type_name("PIXELS")
      ->capture_default_str()
      ->check(WholeNumber(16, 8192));
  app.add_flag("--true-scale", options.TrueScale,
               "draw the whole cube the plug-in fills instead of fitting the shape to the "
               "picture, so that small units look small (e.g. --png shape.png --true-scale)");
  app.add_option("--json", options.Json,
                 "write the whole record - header, points, group numbers (null where no unit "
                 "took the column) - as JSON (e.g. --json record.json)")
      ->type_name("FILE");
  app.add_flag("--explain", options.Explain,
               "show, for each settings key, the text found, the value used and why a default "
               "was used (e.g. settings.ini --explain)");
  app.add_flag("--quiet", options.Quiet,
               "print nothing but warnings and errors (e.g. --png shape.png --quiet)");
  app.add_flag("--version", options.Version,
               "print lumivex-host's version and the plug-in's file, display name and version, "
               "then exit (e.g. --version --plugin build/gcc/lumivex.so)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    const int code = app.exit(e); // prints the help, or the error in one line
    return code == 0 ? kExitDone : kExitUsage;
  }
  InstallSignalCleanup(); // Ctrl-C leaves no temporary file behind
  return Run(options);
}

// The program on a UTF-8 command line.
int Utf8Main(int argc, char **argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception &e) {
    return Fail(kExitUnexpected, e.what());
  } catch (...) {
    return Fail(kExitUnexpected, "unexpected failure");
  }
}

} // namespace

#if defined(_WIN32)
// Windows hands the command line over as UTF-16: paths in any language reach
// the program whole, as UTF-8, and its words reach a console whole.
int wmain(int argc, wchar_t **argv) {
  const TConsoleText console;
  TUtf8Arguments arguments(argc, argv);
  if (!arguments.Ok()) {
    return Fail(kExitUsage, arguments.Error());
  }
  return Utf8Main(arguments.Count(), arguments.Values());
}
#else
int main(int argc, char **argv) {
  return Utf8Main(argc, argv);
}
#endif
