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
                                       "  3  the plug-in cannot be loaded, or it crashed\n"
                                       "  4  an output file or standard output cannot be written\n"
                                       "  5  nothing to export: no face with area\n";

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

// The first print option given that no output asked for takes, and the
// outputs it shapes in words ("--3mf and --stl (with --thickness)");
// nothing when each given is taken. A format that takes the print options
// only with one of them given (the STL's solids) takes none without it.
std::optional<std::pair<std::string, std::string>> UnusedPrintOption(const TOptions &options) {
  const auto requested = [&options](std::string_view name) {
    return std::any_of(options.Outputs.begin(), options.Outputs.end(),
                       [name](const TOutputRequest &output) {
                         return output.Format->Name == name && !output.File.empty();
                       });
  };
  const auto takes = [&options](const TOutputFormat &format) {
    const TPrintOption *with = FindPrintOption(format.SolidsWith);
    return with == nullptr || (options.Export.*with->Field).has_value();
  };
  for (const TPrintOption &option : PrintOptions()) {
    if (!(options.Export.*option.Field) || option.Shapes[0].empty()) {
      continue;
    }
    bool taken = false;
    std::string shapes;
    for (const std::string_view name : option.Shapes) {
      const TOutputFormat *format = name.empty() ? nullptr : FindOutputFormat(name);
      if (format == nullptr) {
        continue;
      }
      taken = taken || (requested(name) && takes(*format));
      const TPrintOption *with = FindPrintOption(format->SolidsWith);
      shapes += (shapes.empty() ? "" : " and ") + std::string(format->Option) +
                (with == nullptr ? "" : " (with " + std::string(with->Option) + ")");
    }
    if (!taken) {
      return std::pair(std::string(option.Option), shapes);
    }
  }
  if (options.ThreeMfFor && !requested("3mf")) {
    return std::pair(std::string("--3mf-for"), std::string("--3mf"));
  }
  return std::nullopt;
}

// A print option's value as lumivex-host reads it (ParseOptionText), said
// so when it is not one.
CLI::Validator OptionValue(const TPrintOption &option) {
  return CLI::Validator(
      [&option](const std::string &text) -> std::string {
        const TResultOf<double> value = ParseOptionText(option, text);
        return value ? std::string() : value.Error();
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
  // The print's and the picture's options, as uPrintOptions describes them.
  for (const TPrintOption &option : PrintOptions()) {
    std::optional<double> &value = options.Export.*option.Field;
    if (option.Kind == TOptionKind::Switch) {
      app.add_flag_callback(
             std::string(option.Option), [&value] { value = 1.0; }, OptionHelp(option))
          ->group(std::string(option.Group));
      continue;
    }
    CLI::Option *added = app.add_option_function<std::string>(
                                std::string(option.Option),
                                [&value, &option](const std::string &text) {
                                  if (TResultOf<double> read = ParseOptionText(option, text)) {
                                    value = read.Value(); // else OptionValue has refused the text
                                  }
                                },
                                OptionHelp(option))
                             ->type_name(std::string(option.TypeName))
                             ->check(OptionValue(option))
                             ->group(std::string(option.Group));
    if (option.DefaultWords.empty()) {
      added->default_str(OptionNumber(option.Default));
    }
  }
  app.add_option("--3mf-for", options.ThreeMfFor,
                 "the slicer --3mf is for: prusaslicer by default (its parts, extruders and "
                 "paint); bambu adds each triangle's filament as Bambu Studio and OrcaSlicer "
                 "read it (paint_color), which strict 3MF readers such as lib3mf refuse (e.g. "
                 "--3mf-for bambu)")
      ->type_name("SLICER")
      ->check(CLI::Validator(
          [](const std::string &text) -> std::string {
            return text == "prusaslicer" || text == "bambu" ? std::string()
                                                            : text + " is not prusaslicer or bambu";
          },
          ""))
      ->group("Outputs");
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
  if (const auto unused = UnusedPrintOption(options)) {
    line.Error = unused->first + " shapes only " + unused->second + " (see --help)";
    return line;
  }
  if (options.ThreeMfFor == "bambu") {
    options.Export.BambuPaint = 1.0;
  }
  line.Exit = kExitDone;
  line.Options = std::move(options);
  return line;
}

} // namespace lumivex::host
