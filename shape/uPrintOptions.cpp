/*
 * Describes the print and picture options once, in a constant table. Each row gives an option's
 * name, command-line spelling, kind, accepted range, default, unit, help template, the formats it
 * serves and, through a pointer to member, the TExportOptions field it fills. ParseOptionText
 * turns an option's command-line text into a range-checked number. CheckExportOptions re-checks
 * options already filled in, walking the same table, so both keep the same ranges. OptionNumber
 * writes the shortest fixed-point text that reads back exactly, and both OptionHelp and the range
 * messages use it, so help and errors show numbers alike.
 */
#include "uPrintOptions.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "uPrint3mf.h"
#include "uPrintSolids.h"

namespace lumivex::shape {

namespace {

// Row order is the order CheckExportOptions checks in, so with several bad values only the first
// row's is reported. Thickness and print-size take their defaults from TPrintSize{}, the same
// values PrintSizeOf falls back to.
constexpr std::array kOptions = {
    TPrintOption{"thickness",
                 "--thickness",
                 TOptionKind::Real,
                 kMinThickness,
                 kMaxThickness,
                 TPrintSize{}.Thickness,
                 "mm",
                 "thickness of every printed panel",
                 "MM",
                 "Outputs",
                 "",
                 "thickness of every printed panel in millimetres, {range}; {default}; for "
                 "--3mf and for --stl, which then writes solids (e.g. --thickness 0.8)",
                 {"3mf", "stl"},
                 &TExportOptions::Thickness},
    TPrintOption{"print-size",
                 "--print-size",
                 TOptionKind::Real,
                 kMinPrintSize,
                 kMaxPrintSize,
                 TPrintSize{}.LargestSide,
                 "mm",
                 "length of the printed object's largest side (the solids, thickness "
                 "included, without the footing)",
                 "MM",
                 "Outputs",
                 "",
                 "length of the printed object's largest side in millimetres (the solids, "
                 "thickness included, without the footing), {range}; {default}; for --3mf and "
                 "--stl with --thickness (e.g. --print-size 120)",
                 {"3mf", "stl"},
                 &TExportOptions::PrintSize},
    TPrintOption{"filaments",
                 "--filaments",
                 TOptionKind::Whole,
                 1,
                 static_cast<double>(kMaxFilaments),
                 0,
                 "",
                 "extruders the units are folded onto",
                 "N",
                 "Outputs",
                 "one per unit",
                 "number of extruders (filaments) --3mf gives the units, {range}; {default}; "
                 "unit i (from 0) prints with extruder i mod N + 1 (e.g. --filaments 1 for one "
                 "colour)",
                 {"3mf", ""},
                 &TExportOptions::Filaments},
    TPrintOption{"base",
                 "--base",
                 TOptionKind::Real,
                 kMinBase,
                 kMaxBase,
                 0,
                 "mm",
                 "thickness of a footing plate under the shape",
                 "MM",
                 "Outputs",
                 "none",
                 "thickness in millimetres, {range}, of a plate --3mf puts under the shape, 2 mm "
                 "wider than its footprint on every side (4 mm in all), in the first unit's "
                 "colour: it joins the units and "
                 "gives the fins a footing, but leaves a slicer's supports \"on build plate "
                 "only\" no bed to stand on: use supports everywhere; {default} (e.g. --base "
                 "0.6)",
                 {"3mf", ""},
                 &TExportOptions::Base},
    TPrintOption{"size",
                 "--size",
                 TOptionKind::Whole,
                 16,
                 8192,
                 800,
                 "pixels",
                 "width and height of the picture",
                 "PIXELS",
                 "Picture",
                 "",
                 "width and height of the picture in pixels, {range}; {default} (e.g. --size "
                 "400)",
                 {"", ""},
                 &TExportOptions::PictureSize},
    TPrintOption{"true-scale",
                 "--true-scale",
                 TOptionKind::Switch,
                 0,
                 1,
                 0,
                 "",
                 "the picture shows the whole cube the plug-in fills",
                 "",
                 "Picture",
                 "",
                 "draw the whole cube the plug-in fills instead of fitting the shape to the "
                 "picture, so that small units look small (e.g. --png shape.png --true-scale)",
                 {"", ""},
                 &TExportOptions::TrueScale},
};

// How a range's numbers are followed: " mm" for millimetres; nothing for a
// count or pixels, as lumivex-host's words have it.
std::string UnitAfter(const TPrintOption &option) {
  std::string unit;
  // Only Real options get a unit, with a space before it: " mm" for --base, and nothing for
  // --filaments or the pixels of --size.
  if (option.Kind == TOptionKind::Real) {
    unit.append(" ").append(option.Unit);
  }
  return unit;
}

std::string OutOfRange(const TPrintOption &option, std::string_view value) {
  const std::string unit = UnitAfter(option);
  std::string out(value);
  // For example, --base given "12" yields "12 mm is not from 0.2 to 10 mm", and --filaments given
  // "65" yields "65 is not from 1 to 64".
  out.append(unit).append(" is not from ").append(OptionNumber(option.Min));
  out.append(" to ").append(OptionNumber(option.Max)).append(unit);
  return out;
}

} // namespace

std::span<const TPrintOption> PrintOptions() {
  return kOptions;
}

TPrintSize PrintSizeOf(const TExportOptions &options) {
  TPrintSize size;
  size.Thickness = options.Thickness.value_or(size.Thickness);
  size.LargestSide = options.PrintSize.value_or(size.LargestSide);
  return size;
}

// Looks an option up by Name without its dashes, e.g. "print-size"; an unknown name gives nullptr.
const TPrintOption *FindPrintOption(std::string_view name) {
  for (const TPrintOption &option : kOptions) {
    if (option.Name == name) {
      return &option;
    }
  }
  return nullptr;
}

std::string OptionNumber(double value) {
  // NaN never equals what strtod reads back, so it gets a fixed spelling here instead of going
  // through the loop; infinities get fixed spellings too.
  if (std::isnan(value)) {
    return "nan";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  // The fewest decimals that give value back (every standard library has
  // snprintf and strtod; not every one has to_chars for doubles).
  std::array<char, 400> text{};
  // Tries 0 to 17 decimals and keeps the first text that reads back as the same double: 10.0 stops
  // at "10" and 0.2 at "0.2". When none does, the 17-decimal text stays.
  for (int decimals = 0; decimals <= 17; ++decimals) {
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    if (std::strtod(text.data(), nullptr) == value) {
      break;
    }
  }
  return text.data();
}

std::string OptionHelp(const TPrintOption &option) {
  std::string help(option.Help);
  // Each mark is replaced at its first place only; a template without the mark is left as it is.
  const auto put = [&help](std::string_view mark, const std::string &text) {
    if (const std::size_t at = help.find(mark); at != std::string::npos) {
      help.replace(at, mark.size(), text);
    }
  };
  std::string range = "from ";
  range.append(OptionNumber(option.Min)).append(" to ").append(OptionNumber(option.Max));
  put("{range}", range);
  // DefaultWords win over the number, so --base shows "none by default" and --filaments "one per
  // unit by default" rather than 0.
  std::string fallback =
      option.DefaultWords.empty() ? OptionNumber(option.Default) : std::string(option.DefaultWords);
  put("{default}", fallback.append(" by default"));
  return help;
}

TResultOf<double> ParseOptionText(const TPrintOption &option, std::string_view text) {
  // Keeps the text as given, blanks and sign included, for the messages, since text itself is
  // trimmed below.
  const std::string shown(text);
  if (option.Kind == TOptionKind::Whole) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
      text.remove_prefix(1); // as std::stoi reads, which lumivex-host took
    }
    int value = 0;
    // A leading '+' is skipped because from_chars accepts only '-'. A '-' after it, as in "+-3",
    // is refused below, while a lone "-3" parses and then fails the range instead.
    const char *begin = text.data() + (text.starts_with('+') ? 1 : 0);
    const char *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(begin, end, value);
    // Empty text, no digits, or anything after the digits, e.g. "7 " or "7x", is not a number; "
    // 7" and "+7" pass.
    if (text.empty() || error == std::errc::invalid_argument || at != end ||
        (begin != text.data() && *begin == '-')) {
      return TResult::Fail(std::string(shown).append(" is not a number"),
                           TFailure::InvalidArgument);
    }
    // An int overflow such as "99999999999" is reported as out of range, not as not a number.
    if (error == std::errc::result_out_of_range || value < option.Min || value > option.Max) {
      return TResult::Fail(OutOfRange(option, shown), TFailure::OutOfRange);
    }
    return static_cast<double>(value);
  }
  // strtod over the digits, signs and exponents alone: no "inf", "nan" or
  // hexadecimal, no blanks; a sign only at the start or in the exponent.
  const std::string digits(text.substr(text.starts_with('+') ? 1 : 0));
  // errno is cleared because strtod sets it only on a range error, so a leftover value would
  // otherwise read as one.
  errno = 0;
  char *at = nullptr;
  const double value = std::strtod(digits.c_str(), &at);
  const bool range = errno == ERANGE;
  // The character set shuts out blanks, "inf", "nan" and hexadecimal, all of which strtod would
  // accept; "+-1" and "++1" are refused by the sign test.
  if (text.empty() || digits.empty() || at != digits.c_str() + digits.size() ||
      (text.starts_with('+') && (digits.front() == '-' || digits.front() == '+')) ||
      text.find_first_not_of("0123456789.+-eE") != std::string_view::npos) {
    return TResult::Fail(std::string(shown).append(" is not a number of millimetres"),
                         TFailure::InvalidArgument);
  }
  // "1e999" sets ERANGE and is reported as out of range rather than as not a number; "12" for
  // --base fails the Max of 10.
  if (range || !std::isfinite(value) || value < option.Min || value > option.Max) {
    return TResult::Fail(OutOfRange(option, shown), TFailure::OutOfRange);
  }
  return value;
}

// Checks in table order, skipping unset values and switches. The first failure is returned with
// the option's spelling in front, e.g. "--base: 12 mm is not from 0.2 to 10 mm".
TResult CheckExportOptions(const TExportOptions &options) {
  for (const TPrintOption &option : kOptions) {
    // The row's pointer to member picks its own field out of options, e.g. Base for --base.
    const std::optional<double> &value = options.*option.Field;
    if (!value || option.Kind == TOptionKind::Switch) {
      continue;
    }
    std::string why(option.Option);
    // Written as a negated pair of comparisons so that NaN, for which both comparisons are false,
    // fails as out of range.
    if (!(*value >= option.Min && *value <= option.Max)) {
      why.append(": ").append(OutOfRange(option, OptionNumber(*value)));
      return TResult::Fail(why, TFailure::OutOfRange);
    }
    // A Whole option given a fraction fails; for example, filaments of 2.5 gives "--filaments: 2.5
    // is not a whole number".
    if (option.Kind == TOptionKind::Whole && std::trunc(*value) != *value) {
      why.append(": ").append(OptionNumber(*value)).append(" is not a whole number");
      return TResult::Fail(why, TFailure::OutOfRange);
    }
  }
  return {};
}

} // namespace lumivex::shape
