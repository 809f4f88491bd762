// lumivex-host: runs the plug-in the way a host does - loads the library at
// run time, hands it a settings path and a record of its own - then works only
// from the record: a summary, mesh exports and a picture.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumivex/plugin.h"
#include "uFileIdentity.h"
#include "uHostOptions.h"
#include "uHostVersion.h"
#include "uOutputCheck.h"
#include "uOutputFile.h"
#include "uOutputPlan.h"
#include "uPluginLoader.h"
#include "uPluginProcess.h"
#include "uProgressLine.h"
#include "uRunSummary.h"
#include "uSettingsExplain.h"
#include "uSettingsSnapshot.h"
#include "uShapeExport.h"
#include "uShapeMesh.h"
#include "uShapeNotes.h"
#include "uShapeRender.h"
#include "uShapeRun.h"
#include "uSignalCleanup.h"
#include "uStandardOutput.h"
#include "uUnicodeText.h"
#include "uUtf8Text.h"
#if defined(_WIN32)
#include "uConsoleText.h"
#include "uWideArgs.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using namespace lumivex;
using namespace lumivex::host;
using namespace lumivex::shape;

// A path named on the command line: as typed, and the file it names.
struct TPathArgument {
  std::string Text;
  std::filesystem::path Path;
};

// The command line's inputs, each parsed once.
struct TPaths {
  std::optional<TPathArgument> Settings;
  std::optional<TPathArgument> Plugin;
};

std::optional<TPathArgument> ParsePath(const std::string &text) {
  return text.empty() ? std::nullopt : std::optional<TPathArgument>({text, PathFromUtf8(text)});
}

// One line on standard error, the way every failure is reported; text from
// input in it (a path, a name, a value) reaches the terminal with its control
// characters written out (ShownMessage).
int Fail(int code, const std::string &message) {
  std::cerr << "lumivex-host: " << ShownMessage(message) << '\n';
  return code;
}

void Warn(const std::string &message) {
  std::cerr << "lumivex-host: warning: " << ShownMessage(message) << '\n';
}

// The files the command line reads, and those the plan writes.
TCommandFiles CommandFiles(const TPaths &paths, const std::filesystem::path &plugin,
                           const TOutputPlan &plan) {
  TCommandFiles files{{{"the plug-in", plugin}}, {}};
  if (paths.Settings) {
    files.Inputs.push_back({"the settings file", paths.Settings->Path});
  }
  for (const TPlannedFile *file : plan.Files()) {
    files.Outputs.push_back({file->Role, file->Path});
  }
  return files;
}

// What the run made, for the outputs.
struct TRunResult {
  const TOptions &Options;
  const TPaths &Paths;
  const TSettingsReport &Report;
  const TShapeMesh &Mesh;
  const std::vector<std::string> &Notes;
};

// The picture's width and height: --size, or its default.
int PictureSize(const TOptions &options) {
  return static_cast<int>(options.Export.PictureSize.value_or(FindPrintOption("size")->Default));
}

// The picture drawn, its progress on a terminal; nothing when it cannot be
// encoded.
std::optional<std::string> Picture(const TRunResult &run) {
  const TOptions &options = run.Options;
  TProgressLine progress("drawing the picture", !options.Quiet && StandardErrorIsTerminal());
  const TRenderOptions render{
      PictureSize(options),
      options.Export.TrueScale.has_value(),
      Caption(run.Paths.Settings ? std::optional(run.Paths.Settings->Path) : std::nullopt,
              run.Report, run.Mesh),
      Footer(options.Export.TrueScale.has_value(), run.Report),
      run.Notes,
      [&progress](double done) { progress.Show(done); }};
  const TImage image = RenderShape(run.Mesh, render);
  progress.End();
  return PngFile(image);
}

// The bytes of file, one of output's files.
TResultOf<std::string> FileBytes(const TPlannedOutput &output, const TPlannedFile &file,
                                 const TRunResult &run) {
  const TOutputFormat &format = *file.Format;
  if (!format.Mesh) {
    if (std::optional<std::string> picture = Picture(run)) {
      return std::move(*picture);
    }
    return TResult::Fail("cannot encode " + output.File.Text);
  }
  const std::string companion =
      output.Companion ? PathToUtf8(output.Companion->Path.filename()) : std::string();
  return ShapeFile(format, run.Mesh, run.Options.Export, companion);
}

// "wrote OBJ: shape.obj (colours in shape.mtl)", once output is written.
void SayWritten(const TPlannedOutput &output, const TRunResult &run) {
  std::string what = output.File.Text;
  if (output.Companion) {
    what += " (colours in " + output.Companion->Text + ")";
  } else if (!output.File.Format->Mesh) {
    const std::string size = std::to_string(PictureSize(run.Options));
    what += " (" + size + " x " + size + ")";
  }
  Wrote(std::cout, std::string(output.File.Format->Label), what);
}

// Writes every output of the plan, all or none: every file's bytes to a
// temporary in its slot of files, then each renamed into place.
TResult WriteOutputs(const TRunResult &run, const TOutputPlan &plan, TOutputFiles &files) {
  for (const TPlannedOutput &output : plan.Outputs()) {
    for (const TPlannedFile *file :
         {&output.File, output.Companion ? &*output.Companion : nullptr}) {
      if (file == nullptr) {
        continue;
      }
      const TResultOf<std::string> bytes = FileBytes(output, *file, run);
      if (!bytes) {
        return bytes.Failure();
      }
      if (TResult written = files.Write(file->Slot, bytes.Value()); !written) {
        return written;
      }
    }
  }
  TResult committed = files.Commit();
  for (const std::string &note : files.TakeNotes()) {
    Warn(note);
  }
  if (!committed) {
    return committed;
  }
  if (!run.Options.Quiet) {
    for (const TPlannedOutput &output : plan.Outputs()) {
      SayWritten(output, run);
    }
  }
  return {};
}

int Run(const TOptions &options) {
  const TPaths paths{ParsePath(options.Settings), ParsePath(options.Plugin)};
  const TOutputPlan plan(options.Outputs);
  // An OBJ names its material file on a line of its own: a name holding a line
  // break or another control character cannot be written there.
  for (const TPlannedOutput &output : plan.Outputs()) {
    const std::string name = output.Companion ? PathToUtf8(output.Companion->Path.filename()) : "";
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
      return Fail(kExitUsage, output.File.Role + " " + ShownText(output.File.Text) +
                                  ": an OBJ names its material file on one line, and this name "
                                  "holds a control character (see --help)");
    }
  }
  if (paths.Settings) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(paths.Settings->Path, ec);
    if (ec || !std::filesystem::exists(status)) {
      return Fail(kExitUsage, "settings: File does not exist: " + ShownText(paths.Settings->Text) +
                                  " (see --help)");
    }
    if (std::filesystem::is_directory(status)) {
      return Fail(kExitUsage, "settings: File is actually a directory: " +
                                  ShownText(paths.Settings->Text) + " (see --help)");
    }
  }
  const std::filesystem::path pluginPath = paths.Plugin ? paths.Plugin->Path : DefaultPluginPath();
  if (options.Version) {
    std::cout << ProgramVersion() << '\n'; // known even when the plug-in cannot be loaded
  }
  // No output may be a file read or another output, nor a FIFO or device.
  const TCommandFiles checked = CommandFiles(paths, pluginPath, plan);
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
    if (const TResult added = files.Add(output.Path); !added) {
      return Fail(kExitWrite, added.Error());
    }
  }
  for (const std::string &note : files.TakeNotes()) {
    Warn(note); // an earlier run's hidden files found, and what was done with them
  }
  std::optional<std::filesystem::path> settings;
  if (paths.Settings) {
    // A full path, as a host should hand it over: on Windows a bare file
    // name would be looked for in the Windows folder.
    settings = FullPath(paths.Settings->Path);
    try {
      static_cast<void>(settings->u16string());
    } catch (const std::exception &) {
      return Fail(kExitUsage,
                  "settings path is not valid UTF-8: " + ShownText(paths.Settings->Text));
    }
  }

  // Loaded and run in a process of its own: a crash there is the plug-in's.
  TPluginProcess plugin(pluginPath);
  if (!plugin.Loaded()) {
    // None named and none found: every place looked in.
    return Fail(kExitPlugin, options.Plugin.empty() && plugin.Missing() ? NoPluginFoundText()
                                                                        : plugin.Loaded().Error());
  }
  if (options.Version) {
    const std::string name = DisplayName(plugin.Name());
    if (const TResult unloaded = plugin.Unload(); !unloaded) {
      return Fail(kExitPlugin, unloaded.Error());
    }
    std::cout << ShownMessage(PluginVersion(plugin.Path(), plugin.File(), name));
    return kExitDone;
  }

  // The file read once: explained, and handed to the plug-in as a private
  // copy, so that both tell of one version of it.
  std::optional<TSettingsSnapshot> snapshot;
  std::optional<TShapeSettings> handed; // the settings the plug-in is handed
  if (settings) {
    snapshot.emplace(*settings);
    handed = {snapshot->Read(), snapshot->Bytes(), snapshot->CopyPath(), paths.Settings->Text};
    if (const TResult &copied = snapshot->Copied(); !copied) {
      // No private folder (an unusable TMPDIR, a full disk): the plug-in
      // reads the file itself, as any host's plug-in does.
      handed->Handed = *settings;
      Warn(copied.Error() + "; the plug-in reads the file itself, so a change made to it "
                            "meanwhile may not be in the explanation");
    }
  }
  const std::string name = DisplayName(plugin.Name());
  TResult ran;
  const TShapeRun run =
      RunShape([&plugin, &ran](const std::uint16_t *const *cell,
                               void *record) { ran = plugin.Exec(*cell, record); },
               handed);
  if (snapshot) {
    snapshot->Remove();
  }
  if (ran) {
    ran = plugin.Unload();
  }
  if (!ran) {
    return Fail(kExitPlugin, ran.Error());
  }
  if (run.Warning) {
    Warn(*run.Warning);
  }
  // --explain asks about the settings: their mistakes are told even when quiet.
  if (snapshot && (!options.Quiet || options.Explain)) {
    for (const std::string &mistake : run.Mistakes) {
      Warn(ShownText(paths.Settings->Text) + ": " + mistake);
    }
  }
  const TSettingsReport &report = run.Settings;
  const TShapeMesh &mesh = run.Mesh;
  const std::vector<std::string> &notes = run.Notes;
  if (!options.Quiet) {
    Summarise(std::cout, plugin.Path(), name,
              paths.Settings ? std::optional(paths.Settings->Text) : std::nullopt, mesh, notes);
  }
  if (options.Explain) {
    std::cout << ShownMessage(FormatExplanations(report.Keys));
  }
  // All or none: a shape's file that would hold nothing stops every output.
  // Decided on what the file would hold: a print file's solids, not the faces.
  for (const TPlannedOutput &output : plan.Outputs()) {
    if (const auto why = NothingInFile(*output.File.Format, report.Config, mesh, options.Export)) {
      return Fail(kExitNothing, output.File.Text + ": " + *why +
                                    " (--json and --png alone describe such a record)");
    }
  }
  if (const TResult written = WriteOutputs({options, paths, report, mesh, notes}, plan, files);
      !written) {
    return Fail(kExitWrite, written.Error());
  }
  return kExitDone;
}

// The program on a UTF-8 command line, standard output not yet checked.
int RunCommandLine(int argc, char **argv) {
  try {
    const TCommandLine line = ParseCommandLine(argc, argv);
    std::cout << line.Output;
    if (!line.Options) {
      return line.Error.empty() ? line.Exit : Fail(line.Exit, line.Error);
    }
    InstallSignalCleanup(); // Ctrl-C leaves no temporary file behind
    return Run(*line.Options);
  } catch (const std::exception &e) {
    return Fail(kExitUnexpected, e.what());
  } catch (...) {
    return Fail(kExitUnexpected, "unexpected failure");
  }
}

// Standard output is an output too: what could not be written to it (a full
// disk, a closed descriptor) fails the run as a file would, with the system's
// reason when it gave one. A run that failed already keeps its own code.
int CheckStandardOutput(int code) {
  FlushStandardOutput();
  const TStandardOutput state = StandardOutputState();
  bool failed = state.Failed;
  const int why = state.Reason;
  int closeWhy = 0;
#if !defined(_WIN32)
  // Some file systems report a failed write only when the file is closed.
  if (!failed && ::close(STDOUT_FILENO) != 0 && errno != EBADF) {
    failed = true;
    closeWhy = errno;
  }
#endif
  if (!failed) {
    return code;
  }
  const int reason = why != 0 ? why : closeWhy;
  std::cerr << "lumivex-host: write error" << (reason != 0 ? ": " : "")
            << (reason != 0 ? std::strerror(reason) : "") << '\n';
  return code == kExitDone ? kExitWrite : code;
}

#if !defined(_WIN32)
// A program started with standard input, output or error closed would give
// that number to the next file it opens - an output's temporary - and then
// write its summary into it. Each is held by /dev/null opened for reading
// only: nothing is read from it, and a write to it fails as one to the closed
// descriptor would.
void HoldStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // The lowest free number is taken: fd itself, those below it held already.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      [[maybe_unused]] const int held = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    }
  }
}
#endif

// The program on a UTF-8 command line.
int Utf8Main(int argc, char **argv) {
#if !defined(_WIN32)
  HoldStandardDescriptors();
  // What goes to a file or pipe waits in one buffer as large as the longest
  // text printed (--help, --explain, a summary), so that a failure to write it
  // comes at the final flush, with the system's reason.
  static char buffer[1 << 16];
  if (::isatty(STDOUT_FILENO) == 0) {
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
#endif
  return CheckStandardOutput(RunCommandLine(argc, argv));
}

} // namespace

#if defined(_WIN32)
// Windows hands the command line over as UTF-16: paths in any language reach
// the program whole, as UTF-8, and its words reach a console whole.
int wmain(int argc, wchar_t **argv) {
  // Started again by itself as the plug-in's process (uPluginProcess.h).
  if (IsPluginProcess(argc, argv)) {
    return RunPluginProcess(argc, argv);
  }
  const TConsoleText console;
  TUtf8Arguments arguments(argc, argv);
  if (const TResult &converted = arguments.Converted(); !converted) {
    return Fail(kExitUsage, converted.Error());
  }
  return Utf8Main(arguments.Count(), arguments.Values());
}
#else
int main(int argc, char **argv) {
  return Utf8Main(argc, argv);
}
#endif
