#include "uHostOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <span>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <CLI/CLI.hpp>

#include "uCommandLine.h"
#include "uPrint3mf.h"
#include "uPrintSolids.h"

namespace lumivex::host {

using namespace lumivex::shape;

namespace {

constexpr const char *kExitCodesHelp = "Exit codes:\n"
                                       "  0  done (warnings, if any, on standard error)\n"
                                       "  1  unexpected failure\n"
                                       "  2  wrong command line\n"
                                       "  3  the plug-in cannot be loaded\n"
                                       "  4  an output file cannot be written\n"
                                       "  5  nothing to export: no face with area\n";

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

// --thickness, --print-size, --filaments or --base when no output takes it;
// nullptr when each given is taken.
const char *UnusedPrintOption(const TOptions &options) {
  const auto named = [&options](std::string_view name) {
    return std::any_of(options.Outputs.begin(), options.Outputs.end(),
                       [name](const TOutputRequest &output) {
                         return output.Format->Name == name && !output.File.empty();
                       });
  };
  if (!named("3mf")) {
    if (options.Filaments) {
      return "--filaments";
    }
    if (options.Base) {
      return "--base";
    }
  }
  const bool solids = named("3mf") || (named("stl") && options.Thickness);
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

} // namespace

TCommandLine ParseCommandLine(int argc, char **argv) {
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
    return std::string(e.what()) + " (see --help)";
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
  for (const TOutputFormat &format : OutputFormats()) {
    if (!format.Option.empty()) {
      options.Outputs.push_back({&format, {}});
    }
  }
  // Bound once every request is in place: the list no longer moves.
  for (TOutputRequest &output : options.Outputs) {
    app.add_option(std::string(output.Format->Option), output.File,
                   std::string(output.Format->Help))
        ->type_name("FILE")
        ->check(FileName())
        ->group("Outputs");
  }
  app.add_option("--thickness", options.Thickness,
                 "thickness of every printed panel in millimetres, from 0.3 to 100; 1.2 by "
                 "default; for --3mf and for --stl, which then writes solids (e.g. --thickness "
                 "0.8)")
      ->type_name("MM")
      ->default_str("1.2")
      ->check(Millimetres(kMinThickness, kMaxThickness))
      ->group("Outputs");
  app.add_option("--print-size", options.PrintSize,
                 "length of the printed object's largest side in millimetres (the solids, "
                 "thickness included, without the footing), from 1 to 10000; 80 by default; for "
                 "--3mf and --stl with --thickness (e.g. --print-size 120)")
      ->type_name("MM")
      ->default_str("80")
      ->check(Millimetres(kMinPrintSize, kMaxPrintSize))
      ->group("Outputs");
  app.add_option("--filaments", options.Filaments,
                 "number of extruders (filaments) --3mf gives the units, from 1 to " +
                     std::to_string(kMaxFilaments) +
                     "; one per unit by default; unit i (from 0) prints with extruder i mod N + 1 "
                     "(e.g. --filaments 1 for one colour)")
      ->type_name("N")
      ->check(WholeNumber(1, static_cast<int>(kMaxFilaments)))
      ->group("Outputs");
  app.add_option("--base", options.Base,
                 "thickness in millimetres, from 0.2 to 10, of a plate --3mf puts under the "
                 "shape, 2 mm wider than its footprint on every side (4 mm in all), in the "
                 "first unit's colour: it joins "
                 "the units and gives the fins a footing; none by default (e.g. --base 0.6)")
      ->type_name("MM")
      ->check(Millimetres(kMinBase, kMaxBase))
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
  TCommandLine line;
  line.Exit = kExitUsage;
  if (const auto unknown = UnknownOption(args, OptionNames(app))) {
    line.Error = *unknown + " (see --help)";
    return line;
  }
  if (const auto option = EmptyInlineValue(args, OptionNames(app))) {
    line.Error = *option + ": nothing after the =; an empty name names no file (see --help)";
    return line;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    std::ostringstream out, error;
    const int code = app.exit(e, out, error); // the help, or the error in one line
    line.Exit = code == 0 ? kExitDone : kExitUsage;
    line.Output = out.str();
    line.Error = error.str();
    return line;
  }
  if (const char *option = UnusedPrintOption(options)) {
    const bool threeMfOnly =
        std::string_view(option) == "--filaments" || std::string_view(option) == "--base";
    line.Error = std::string(option) + (threeMfOnly ? " shapes only --3mf (see --help)"
                                                    : " shapes only --3mf and --stl (with "
                                                      "--thickness) (see --help)");
    return line;
  }
  line.Exit = kExitDone;
  line.Options = std::move(options);
  return line;
}

} // namespace lumivex::host
