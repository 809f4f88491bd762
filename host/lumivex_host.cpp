// lumivex-host: runs the plug-in the way a host does - loads the library at
// run time, hands it a settings path and a record of its own - then works only
// from the record: a summary, mesh exports and a picture.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "lumivex/plugin.h"
#include "uCommandLine.h"
#include "uFileIdentity.h"
#include "uHostVersion.h"
#include "uMeshExport.h"
#include "uOutputCheck.h"
#include "uOutputFile.h"
#include "uPluginLoader.h"
#include "uPrintSolids.h"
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

using namespace lumivex;
using namespace lumivex::host;
using namespace lumivex::shape;

// Exit codes, as --help and the README list them.
constexpr int kExitDone = 0;       // done, perhaps with warnings
constexpr int kExitUnexpected = 1; // an unexpected failure
constexpr int kExitUsage = 2;      // the command line is wrong
constexpr int kExitPlugin = 3;     // the plug-in cannot be loaded
constexpr int kExitWrite = 4;      // an output file cannot be written
constexpr int kExitNothing = 5;    // the shape has no face to export

constexpr const char *kExitCodesHelp = "Exit codes:\n"
                                       "  0  done (warnings, if any, on standard error)\n"
                                       "  1  unexpected failure\n"
                                       "  2  wrong command line\n"
                                       "  3  the plug-in cannot be loaded\n"
                                       "  4  an output file cannot be written\n"
                                       "  5  nothing to export: no face with area\n";

// One kind of file the command line may ask for.
struct TOutputKind {
  const char *Option; // "--obj"
  const char *Label;  // "OBJ", as "wrote OBJ:" names it
  const char *Format; // the format MeshFile writes; nullptr for the picture
  bool Material;      // an OBJ's material file is written beside it
  const char *Help;   // its line in --help
};

// Every output, in the order --help lists them and they are written.
constexpr TOutputKind kOutputKinds[] = {
    {"--obj", "OBJ", "obj", true,
     "write the mesh as Wavefront OBJ, one group per unit, and the units' colours beside it in a "
     "material file (e.g. --obj shape.obj, which writes shape.mtl too)"},
    {"--ply", "PLY", "ply", false,
     "write the mesh as binary PLY with each face's unit and colour (e.g. --ply shape.ply)"},
    {"--stl", "STL", "stl", false,
     "write the mesh as binary STL; with --thickness, the printable solids of --3mf instead "
     "(e.g. --stl shape.stl --thickness 1.2)"},
    {"--3mf", "3MF", "3mf", false,
     "write the shape ready to print as 3MF: every face a closed solid of --thickness, the "
     "largest side --print-size long, one object per unit in its legend colour "
     "(e.g. --3mf shape.3mf)"},
    {"--glb", "glTF", "glb", false,
     "write the mesh as binary glTF 2.0, one mesh per unit in its legend colour, for web viewers, "
     "game engines and Blender (e.g. --glb shape.glb)"},
    {"--png", "PNG", nullptr, false,
     "draw the shape into a PNG picture with a caption, a legend of the units' colours and an "
     "axis triad (e.g. --png shape.png)"},
    {"--json", "JSON", "json", false,
     "write the whole record - header, points, group numbers (null where no unit took the "
     "column) - as JSON (e.g. --json record.json)"},
};
constexpr std::size_t kOutputKindCount = std::size(kOutputKinds);

// A path named on the command line: as typed, and the file it names.
struct TPathArgument {
  std::string Text;
  std::filesystem::path Path;
};

// An output the command line asks for.
struct TOutput {
  const TOutputKind *Kind;
  TPathArgument File;
};

struct TOptions {
  std::string Settings;
  std::string Plugin;
  std::string Outputs[kOutputKindCount]; // as kOutputKinds lists them
  std::optional<double> Thickness;       // --stl writes solids when given
  std::optional<double> PrintSize;
  int Size = 800;
  bool TrueScale = false;
  bool Explain = false;
  bool Quiet = false;
  bool Version = false;
};

// The command line's paths, each parsed once.
struct TPaths {
  std::optional<TPathArgument> Settings;
  std::optional<TPathArgument> Plugin;
  std::vector<TOutput> Outputs; // in kOutputKinds' order
};

TPathArgument ParsePath(const std::string &text) {
  return {text, PathFromUtf8(text)};
}

TPaths ParsePaths(const TOptions &options) {
  TPaths paths;
  if (!options.Settings.empty()) {
    paths.Settings = ParsePath(options.Settings);
  }
  if (!options.Plugin.empty()) {
    paths.Plugin = ParsePath(options.Plugin);
  }
  for (std::size_t i = 0; i < kOutputKindCount; ++i) {
    if (!options.Outputs[i].empty()) {
      paths.Outputs.push_back({&kOutputKinds[i], ParsePath(options.Outputs[i])});
    }
  }
  return paths;
}

// A file an output writes: the one named and any beside it.
struct TOutputFile {
  std::string Role; // "--obj", "--obj's material file"
  std::filesystem::path Path;
};

// The files output writes, the one named first.
std::vector<TOutputFile> FilesOf(const TOutput &output) {
  std::vector<TOutputFile> files{{output.Kind->Option, output.File.Path}};
  if (output.Kind->Material) {
    files.push_back(
        {std::string(output.Kind->Option) + "'s material file", ObjMaterialPath(output.File.Path)});
  }
  return files;
}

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

std::string FormatPoint(const TDbl3D &p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", p[0], p[1], p[2]);
  return text;
}

// "wrote KIND: FILE", aligned with the summary.
void Wrote(const std::string &what, const std::string &file) {
  std::cout << "wrote " << what << ':' << std::string(11 - what.size(), ' ') << file << '\n';
}

// "2 (unit 0: 32 faces, unit 1: 32 faces)": the units the group numbers show,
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
               const TPaths &paths, const TShapeMesh &mesh, const std::vector<std::string> &notes) {
  out << "plug-in:          " << PathToUtf8(plugin.Path()) << '\n';
  out << "display name:     " << name << '\n';
  out << "settings:         " << (paths.Settings ? paths.Settings->Text : "none") << '\n';
  out << "units placed:     " << UnitsPlaced(mesh) << '\n';
  out << "faces with area:  " << FacesWritten(mesh) << '\n';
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
std::vector<std::string> Caption(const TPaths &paths, const TSettingsReport &report,
                                 const TShapeMesh &mesh) {
  const std::string file =
      !paths.Settings ? "no settings file: defaults" : PathToUtf8(paths.Settings->Path.filename());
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
TCommandFiles CommandFiles(const TPaths &paths, const std::filesystem::path &plugin) {
  TCommandFiles files{{{"the plug-in", plugin}}, {}};
  if (paths.Settings) {
    files.Inputs.push_back({"the settings file", paths.Settings->Path});
  }
  // The files named first, then those beside them.
  for (const bool named : {true, false}) {
    for (const TOutput &output : paths.Outputs) {
      std::vector<TOutputFile> written = FilesOf(output);
      for (std::size_t i = named ? 0 : 1; i < (named ? 1 : written.size()); ++i) {
        files.Outputs.push_back({std::move(written[i].Role), std::move(written[i].Path)});
      }
    }
  }
  return files;
}

// The settings file's bytes read once, explained; any warning said, and the
// mistakes in it unless quiet.
TSettingsReport Explain(const TPaths &paths, const std::optional<TSettingsSnapshot> &snapshot,
                        bool quiet) {
  TSettingsReport report = snapshot ? ExplainSettingsBytes(snapshot->Read(), snapshot->Bytes())
                                    : ExplainSettingsBytes(std::nullopt, {});
  if (const auto warning =
          SettingsWarning(report, paths.Settings ? paths.Settings->Text : std::string())) {
    Warn(*warning);
  }
  if (snapshot && !quiet) {
    for (const std::string &mistake : SettingsMistakes(snapshot->Read(), snapshot->Bytes())) {
      Warn(paths.Settings->Text + ": " + mistake);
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

// What the run made, for the outputs.
struct TRunResult {
  const TOptions &Options;
  const TPaths &Paths;
  const TSettingsReport &Report;
  const TShapeMesh &Mesh;
  const std::vector<std::string> &Notes;
};

// The picture drawn, its progress on a terminal; nothing when it cannot be
// encoded.
std::optional<std::string> Picture(const TRunResult &run) {
  const TOptions &options = run.Options;
  TProgressLine progress("drawing the picture", !options.Quiet && StandardErrorIsTerminal());
  const TRenderOptions render{options.Size,
                              options.TrueScale,
                              Caption(run.Paths, run.Report, run.Mesh),
                              Footer(options, run.Report),
                              run.Notes,
                              [&progress](double done) { progress.Show(done); }};
  const TImage image = RenderShape(run.Mesh, render);
  progress.End();
  return PngFile(image);
}

// The printable solids' file where the command line asks for one: the 3MF,
// and the STL when a thickness is given.
std::optional<std::string> PrintFile(const TOptions &options, std::string_view format,
                                     const TShapeMesh &mesh) {
  TPrintSize size;
  size.Thickness = options.Thickness.value_or(size.Thickness);
  size.LargestSide = options.PrintSize.value_or(size.LargestSide);
  if (format == "3mf") {
    return ThreeMfFile(mesh, size);
  }
  if (format == "stl" && options.Thickness) {
    return SolidStlFile(mesh, size);
  }
  return std::nullopt;
}

// The bytes of each file output writes, in FilesOf's order; nothing when
// they cannot be made.
std::optional<std::vector<std::string>> OutputBytes(const TOutput &output, const TRunResult &run) {
  const TOutputKind &kind = *output.Kind;
  if (kind.Format == nullptr) {
    std::optional<std::string> png = Picture(run);
    if (!png) {
      return std::nullopt;
    }
    return std::vector<std::string>{std::move(*png)};
  }
  const std::filesystem::path material = ObjMaterialPath(output.File.Path);
  std::optional<std::string> file = PrintFile(run.Options, kind.Format, run.Mesh);
  if (!file) {
    file = MeshFile(kind.Format, run.Mesh, PathToUtf8(material.filename()));
  }
  std::vector<std::string> bytes{std::move(*file)};
  if (kind.Material) {
    bytes.push_back(MtlFile(run.Mesh));
  }
  return bytes;
}

// "wrote OBJ: shape.obj (colours in shape.mtl)", once output is written.
void SayWritten(const TOutput &output, const TRunResult &run) {
  std::string what = output.File.Text;
  if (output.Kind->Material) {
    what += " (colours in " + PathToUtf8(ObjMaterialPath(output.File.Path)) + ")";
  } else if (output.Kind->Format == nullptr) {
    const std::string size = std::to_string(run.Options.Size);
    what += " (" + size + " x " + size + ")";
  }
  Wrote(output.Kind->Label, what);
}

// Writes every output the command line names, all or none: every file's
// bytes to a temporary, then each renamed into place. files holds the
// outputs' files in CommandFiles' order. False, and why in error, when
// they could not all be written.
bool WriteOutputs(const TRunResult &run, TOutputFiles &files, std::string &error) {
  const std::vector<TOutput> &outputs = run.Paths.Outputs;
  // CommandFiles lists the files named first, then those beside them.
  std::size_t beside = outputs.size();
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::optional<std::vector<std::string>> bytes = OutputBytes(outputs[i], run);
    if (!bytes) {
      error = "cannot encode " + outputs[i].File.Text;
      return false;
    }
    for (std::size_t k = 0; k < bytes->size(); ++k) {
      if (!files.Write(k == 0 ? i : beside++, (*bytes)[k], error)) {
        return false;
      }
    }
  }
  if (!files.Commit(error)) {
    return false;
  }
  if (!run.Options.Quiet) {
    for (const TOutput &output : outputs) {
      SayWritten(output, run);
    }
  }
  return true;
}

int Run(const TOptions &options) {
  const TPaths paths = ParsePaths(options);
  if (paths.Settings) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(paths.Settings->Path, ec);
    if (ec || !std::filesystem::exists(status)) {
      return Fail(kExitUsage,
                  "settings: File does not exist: " + paths.Settings->Text + " (see --help)");
    }
    if (std::filesystem::is_directory(status)) {
      return Fail(kExitUsage, "settings: File is actually a directory: " + paths.Settings->Text +
                                  " (see --help)");
    }
  }
  const std::filesystem::path pluginPath = paths.Plugin ? paths.Plugin->Path : DefaultPluginPath();
  if (options.Version) {
    std::cout << ProgramVersion() << '\n'; // known even when the plug-in cannot be loaded
  }
  // No output may be a file read or another output, nor a FIFO or device.
  const TCommandFiles checked = CommandFiles(paths, pluginPath);
  if (const auto problem = CheckOutputs(checked)) {
    const bool usage = problem->Kind != TOutputProblem::TKind::NotRegular;
    return Fail(usage ? kExitUsage : kExitWrite, problem->Message);
  }
  // Every output's folder held from now on, and checked before the run.
  TOutputFiles files;
  for (const TNamedFile &input : checked.Inputs) {
    files.Keep(input.Role, input.Path);
  }
  for (const TNamedFile &output : checked.Outputs) {
    if (std::string error; !files.Add(output.Path, error)) {
      return Fail(kExitWrite, error);
    }
  }
  std::optional<std::filesystem::path> settings;
  if (paths.Settings) {
    // A full path, as a host should hand it over: on Windows a bare file
    // name would be looked for in the Windows folder.
    settings = FullPath(paths.Settings->Path);
    try {
      static_cast<void>(settings->u16string());
    } catch (const std::exception &) {
      return Fail(kExitUsage, "settings path is not valid UTF-8: " + paths.Settings->Text);
    }
  }

  const TLoadedPlugin plugin(pluginPath);
  if (!plugin.Ok()) {
    // None named and none found: every place looked in.
    return Fail(kExitPlugin,
                options.Plugin.empty() && plugin.Missing() ? NoPluginFoundText() : plugin.Error());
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
  // --explain asks about the settings: their mistakes are told even when quiet.
  const TSettingsReport report = Explain(paths, snapshot, options.Quiet && !options.Explain);
  const std::string name = DisplayName(plugin.Name()());
  const std::vector<std::uint8_t> record = RunPlugin(plugin, handed);
  if (snapshot) {
    snapshot->Remove();
  }

  const TShapeMesh mesh = MeshFromRecord(record.data());
  const std::vector<std::string> notes = ShapeNotes(report.Config, mesh);
  if (!options.Quiet) {
    Summarise(std::cout, plugin, name, paths, mesh, notes);
  }
  if (options.Explain) {
    std::cout << FormatExplanations(report.Keys);
  }
  // All or none: a shape's file that would hold nothing stops every output.
  for (const TOutput &output : paths.Outputs) {
    const char *format = output.Kind->Format != nullptr ? output.Kind->Format : "png";
    if (const auto why = NothingToExport(format, report.Config, mesh)) {
      const std::string hint = " (--json and --png alone describe such a record)";
      return Fail(kExitNothing, output.File.Text + ": " + *why + hint);
    }
  }
  std::string error;
  if (!WriteOutputs({options, paths, report, mesh, notes}, files, error)) {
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
      ""); // --help says the range in words
}

// A file's name on the command line, said so when it is empty: an empty
// value (an unset shell variable) must not pass for an option not given.
CLI::Validator FileName() {
  return CLI::Validator(
      [](const std::string &text) -> std::string {
        return text.empty() ? "an empty name names no file" : std::string();
      },
      ""); // no parser notation in --help
}

// The groups of --help, in their order; every option is in one.
constexpr const char *kHelpGroups[] = {"Inputs", "Outputs", "Picture", "Other"};

// --help: the options by group, each described within 80 columns, with no
// parser notation (types, ranges and defaults are in the words).
class THelpFormatter final : public CLI::Formatter {
public:
  std::string make_help(const CLI::App *app, std::string, CLI::AppFormatMode) const override {
    std::vector<THelpGroup> groups;
    for (const char *title : kHelpGroups) {
      THelpGroup group{title, {}};
      for (const CLI::Option *option : app->get_options()) {
        if (option->get_group() == title) {
          group.Entries.push_back({EntryName(*option), option->get_description()});
        }
      }
      groups.push_back(std::move(group));
    }
    return FormatHelp("Usage: lumivex-host [SETTINGS.ini] [OPTIONS]", app->get_description(),
                      groups, app->get_footer());
  }

private:
  // "SETTINGS.ini", "--size PIXELS", "-h, --help".
  static std::string EntryName(const CLI::Option &option) {
    if (!option.nonpositional()) {
      return option.get_type_name();
    }
    std::string name;
    for (const std::string &s : option.get_snames()) {
      name += (name.empty() ? "-" : ", -") + s;
    }
    for (const std::string &l : option.get_lnames()) {
      name += (name.empty() ? "--" : ", --") + l;
    }
    return option.get_type_size() != 0 ? name + " " + option.get_type_name() : name;
  }
};

// Every spelling of app's options, and whether a value follows it.
std::vector<TOptionName> OptionNames(const CLI::App &app) {
  std::vector<TOptionName> names;
  for (const CLI::Option *option : app.get_options()) {
    const bool value = option->get_type_size() != 0;
    for (const std::string &s : option->get_snames()) {
      names.push_back({"-" + s, value});
    }
    for (const std::string &l : option->get_lnames()) {
      names.push_back({"--" + l, value});
    }
  }
  return names;
}

// The first "--name=" with nothing after the "=" for an option that takes a
// value; nothing when there is none. CLI11 would take the next argument as
// its value, so that "--obj= s.ini" wrote the OBJ over the settings file.
std::optional<std::string> EmptyInlineValue(std::span<const std::string> args,
                                            std::span<const TOptionName> known) {
  for (const std::string &arg : args) {
    if (arg == "--") {
      break;
    }
    if (arg.size() < 2 || arg.back() != '=') {
      continue;
    }
    const std::string name = arg.substr(0, arg.size() - 1);
    if (std::any_of(known.begin(), known.end(), [&name](const TOptionName &option) {
          return option.TakesValue && option.Name == name;
        })) {
      return name;
    }
  }
  return std::nullopt;
}

// --thickness or --print-size when no output takes it; nullptr when each
// given is taken.
const char *UnusedPrintOption(const TOptions &options) {
  const auto named = [&options](std::string_view option) {
    for (std::size_t i = 0; i < kOutputKindCount; ++i) {
      if (kOutputKinds[i].Option == option && !options.Outputs[i].empty()) {
        return true;
      }
    }
    return false;
  };
  const bool solids = named("--3mf") || (named("--stl") && options.Thickness);
  if (solids) {
    return nullptr;
  }
  return options.Thickness ? "--thickness" : options.PrintSize ? "--print-size" : nullptr;
}

// A length in millimetres from min to max, as a decimal number ("1.2",
// "80"), said so when it is not.
CLI::Validator Millimetres(double min, double max) {
  const auto text = [](double value) {
    std::string out = std::to_string(value);
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') {
      out.pop_back();
    }
    return out;
  };
  return CLI::Validator(
      [min, max, text](const std::string &value) -> std::string {
        double mm = 0.0;
        const char *begin = value.data() + (value.rfind('+', 0) == 0 ? 1 : 0);
        const char *end = value.data() + value.size();
        const auto [at, error] = std::from_chars(begin, end, mm);
        if (value.empty() || error == std::errc::invalid_argument || at != end ||
            (begin != value.data() && *begin == '-') ||
            value.find_first_not_of("0123456789.+-eE") != std::string::npos) {
          return value + " is not a number of millimetres";
        }
        if (error == std::errc::result_out_of_range || !std::isfinite(mm) || mm < min || mm > max) {
          return value + " mm is not from " + text(min) + " to " + text(max) + " mm";
        }
        return {};
      },
      ""); // --help says the range in words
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
                         "  lumivex-host settings.ini --3mf shape.3mf     ready for a slicer\n"
                         "\n") +
             kExitCodesHelp);
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    return "lumivex-host: " + std::string(e.what()) + " (see --help)\n";
  });
  app.formatter(std::make_shared<THelpFormatter>());
  app.set_help_flag("-h,--help", "show this help and exit")->group("Other");

  TOptions options;
  app.add_option("settings", options.Settings,
                 "INI settings file handed to the plug-in; without one the plug-in's defaults "
                 "apply (e.g. examples/shape.ini)")
      ->type_name("SETTINGS.ini")
      ->check(FileName())
      ->group("Inputs");
  app.add_option("--plugin", options.Plugin,
                 "plug-in library to load; by default the one beside this program, else the "
                 "installed one (e.g. --plugin build/gcc/lumivex.so)")
      ->type_name("PATH")
      ->check(FileName())
      ->group("Inputs");
  for (std::size_t i = 0; i < kOutputKindCount; ++i) {
    app.add_option(kOutputKinds[i].Option, options.Outputs[i], kOutputKinds[i].Help)
        ->type_name("FILE")
        ->check(FileName())
        ->group("Outputs");
  }
  app.add_option("--thickness", options.Thickness,
                 "thickness of every printed panel in millimetres, from 0.2 to 100; 1.2 by "
                 "default; for --3mf and for --stl, which then writes solids (e.g. --thickness "
                 "0.8)")
      ->type_name("MM")
      ->default_str("1.2")
      ->check(Millimetres(kMinThickness, kMaxThickness))
      ->group("Outputs");
  app.add_option("--print-size", options.PrintSize,
                 "length of the printed shape's largest side in millimetres, from 1 to 10000; 80 "
                 "by default; for --3mf and --stl with --thickness (e.g. --print-size 120)")
      ->type_name("MM")
      ->default_str("80")
      ->check(Millimetres(kMinPrintSize, kMaxPrintSize))
      ->group("Outputs");
  app.add_option("--size", options.Size,
                 "width and height of the picture in pixels, from 16 to 8192; 800 by default "
                 "(e.g. --size 400)")
      ->type_name("PIXELS")
      ->check(WholeNumber(16, 8192))
      ->group("Picture");
  app.add_flag("--true-scale", options.TrueScale,
               "draw the whole cube the plug-in fills instead of fitting the shape to the "
               "picture, so that small units look small (e.g. --png shape.png --true-scale)")
      ->group("Picture");
  app.add_flag("--explain", options.Explain,
               "show, for each settings key, the text found, the value used and why a default "
               "was used (e.g. settings.ini --explain)")
      ->group("Other");
  app.add_flag("--quiet", options.Quiet,
               "print nothing but warnings and errors, and not the settings file's mistakes "
               "unless --explain is given (e.g. --png shape.png --quiet)")
      ->group("Other");
  app.add_flag("--version", options.Version,
               "print lumivex-host's version and the plug-in's file, display name and version, "
               "then exit (e.g. --version --plugin build/gcc/lumivex.so)")
      ->group("Other");

  // An unknown option is named, with the nearest known one, before any
  // file is looked at (CLI11 would take its value for the settings file).
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (const auto unknown = UnknownOption(args, OptionNames(app))) {
    return Fail(kExitUsage, *unknown + " (see --help)");
  }
  if (const auto option = EmptyInlineValue(args, OptionNames(app))) {
    return Fail(kExitUsage,
                *option + ": nothing after the =; an empty name names no file (see --help)");
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    const int code = app.exit(e); // prints the help, or the error in one line
    return code == 0 ? kExitDone : kExitUsage;
  }
  if (const char *option = UnusedPrintOption(options)) {
    return Fail(kExitUsage, std::string(option) +
                                " shapes only --3mf and --stl (with --thickness) (see --help)");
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
