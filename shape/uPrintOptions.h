// uPrintOptions: lumivex-host's options of its files - the print's and the
// picture's - described once, as the settings are: name, option, kind,
// range, default, unit and meaning, and checked here alone. lumivex-host's
// options, their validators and --help, and the C interface's description
// and check (lumivex/shape.h) are made from this table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "uResult.h"

namespace lumivex::shape {

// The options of one export, each as given (nothing: not given, the
// default). Whole numbers and switches are held as doubles too, so that
// every option is one field of the same type.
struct TExportOptions {
  std::optional<double> Thickness;   // the solids' panels, millimetres
  std::optional<double> PrintSize;   // the solids' largest side, millimetres
  std::optional<double> Filaments;   // the 3MF's extruders (one per unit when not given)
  std::optional<double> Base;        // the 3MF's footing, millimetres (none when not given)
  std::optional<double> PictureSize; // the picture's width and height, pixels
  std::optional<double> TrueScale;   // the picture shows the whole cube (a switch: given or not)
};

enum class TOptionKind { Real, Whole, Switch };

// One option.
struct TPrintOption {
  std::string_view Name;     // "thickness": how the front ends call it
  std::string_view Option;   // "--thickness": lumivex-host's option
  TOptionKind Kind;          // a number with decimals, a whole number, or a switch
  double Min;                // the accepted values, Min to Max
  double Max;                // (a switch: 0 to 1)
  double Default;            // the value when not given (0 with DefaultWords: none)
  std::string_view Unit;     // "mm", "pixels"; "" for a count or a switch
  std::string_view Meaning;  // what it is, in a few words
  std::string_view TypeName; // its value in --help ("MM"); "" for a switch
  std::string_view Group;    // its group in --help
  // How --help says the default when it is no number ("one per unit");
  // "" for "<Default> by default".
  std::string_view DefaultWords;
  // Its line of --help: "{range}" stands for "from Min to Max" and
  // "{default}" for the default in words.
  std::string_view Help;
  // The outputs (format names) it shapes; lumivex-host refuses it without
  // one of them. None: it is never refused.
  std::string_view Shapes[2];
  std::optional<double> TExportOptions::*Field; // where an export keeps it
};

// Every option, in the order of --help.
std::span<const TPrintOption> PrintOptions();

// The option named name ("thickness"), or nullptr.
const TPrintOption *FindPrintOption(std::string_view name);

// A number as lumivex-host's words write it: "0.2", "100", "64".
std::string OptionNumber(double value);

// The option's line of --help.
std::string OptionHelp(const TPrintOption &option);

// The value of a command line's text for option (not a switch), as
// lumivex-host reads it, or why not in its words: "abc is not a number of
// millimetres", "0.05 mm is not from 0.2 to 100 mm", "0 is not from 1 to 64".
TResultOf<double> ParseOptionText(const TPrintOption &option, std::string_view text);

// Every option given in options within its range, or the first that is not,
// in lumivex-host's words: "--thickness: 0.05 mm is not from 0.2 to 100 mm"
// (OutOfRange).
TResult CheckExportOptions(const TExportOptions &options);

} // namespace lumivex::shape
