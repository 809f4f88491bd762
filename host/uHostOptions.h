// uHostOptions: lumivex-host's command line - its options, what each
// accepts, --help and the exit codes - parsed into the options of one run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "uOutputPlan.h"
#include "uPrintOptions.h"

namespace lumivex::host {

// Exit codes, as --help and the README list them.
inline constexpr int kExitDone = 0;       // done, perhaps with warnings
inline constexpr int kExitUnexpected = 1; // an unexpected failure
inline constexpr int kExitUsage = 2;      // the command line is wrong
inline constexpr int kExitPlugin = 3;     // the plug-in cannot be loaded
inline constexpr int kExitWrite = 4;      // an output file cannot be written
inline constexpr int kExitNothing = 5;    // the shape has no face to export

struct TOptions {
  std::string Settings;
  std::string Plugin;
  std::vector<TOutputRequest> Outputs; // one per format with an option, in the table's order
  shape::TExportOptions Export;        // the print's and the picture's options (uPrintOptions)
  bool Explain = false;
  bool Quiet = false;
  bool Version = false;
};

// What the command line asks for: the options of a run, or an exit with
// what to print (the help on standard output, or one line of error).
struct TCommandLine {
  std::optional<TOptions> Options; // the run goes on
  int Exit = kExitDone;            // otherwise the exit code,
  std::string Output;              // what goes to standard output (--help)
  std::string Error;               // and the line that says what is wrong ("" for none)
};

// Parses argv; prints nothing.
TCommandLine ParseCommandLine(int argc, char **argv);

} // namespace lumivex::host
