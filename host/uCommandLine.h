// uCommandLine: lumivex-host's command line in a person's words - an option
// that is none of the known ones, named with the nearest known one before
// anything else is done, and --help laid out in groups within 80 columns.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex::host {

// One spelling of a known option ("--png", "-h") and whether a value follows it.
struct TOptionName {
  std::string Name;
  bool TakesValue = false;
};

// The known name nearest to word: one a slip of the keys away (a letter
// wrong, missing, extra or two swapped; two for longer names, case aside),
// or the only one word begins; nothing when none is that close.
std::optional<std::string> NearestOption(std::string_view word, std::span<const TOptionName> known);

// The first argument that is written as an option but is none of known, as
// a message ("--pgn is not an option; did you mean --png?", a long one
// shortened by ShownName); nothing when
// there is none. The value after an option that takes one, and everything
// after "--", is no option; "--name=value" is the option --name.
std::optional<std::string> UnknownOption(std::span<const std::string> args,
                                         std::span<const TOptionName> known);

// The columns --help fits in.
inline constexpr std::size_t kHelpWidth = 80;

// One entry of --help: the option as written ("--size PIXELS") and what it does.
struct THelpEntry {
  std::string Name;
  std::string Text;
};

// A titled group of entries ("Outputs").
struct THelpGroup {
  std::string Title;
  std::vector<THelpEntry> Entries;
};

// text as lines of at most kHelpWidth columns, the first starting at column
// indent and the others indented as far; words are never split, and "e.g."
// keeps the word after it.
std::string WrapHelpText(std::string_view text, std::size_t indent);

// The whole of --help: the usage line, the description, each group with
// its entries in two columns, then footer as it is.
std::string FormatHelp(std::string_view usage, std::string_view description,
                       std::span<const THelpGroup> groups, std::string_view footer);

} // namespace lumivex::host
