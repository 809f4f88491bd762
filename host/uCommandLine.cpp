#include "uCommandLine.h"

#include <algorithm>
#include <cctype>

#include "uEditDistance.h"
#include "uUnicodeText.h"

namespace lumivex::host {

using namespace lumivex::shape;
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view WithoutDashes(std::string_view name) {
  return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

} // namespace

std::optional<std::string> NearestOption(std::string_view word,
                                         std::span<const TOptionName> known) {
  const std::string typed = Lower(word);
  const TOptionName *best = nullptr;
  std::size_t bestDistance = 0;
  for (const TOptionName &option : known) {
    const std::size_t letters = WithoutDashes(option.Name).size();
    const std::size_t allowed = letters <= 4 ? 1 : 2;
    const std::size_t distance = EditDistance<char>(typed, Lower(option.Name), allowed);
    if (distance <= allowed && (best == nullptr || distance < bestDistance)) {
      best = &option;
      bestDistance = distance;
    }
  }
  if (best != nullptr) {
    return best->Name;
  }
  // "--expl": the one option it begins, when it is long enough to mean one.
  const std::string_view letters = WithoutDashes(typed);
  if (letters.size() < 3) {
    return std::nullopt;
  }
  for (const TOptionName &option : known) {
    if (Lower(WithoutDashes(option.Name)).starts_with(letters)) {
      if (best != nullptr) {
        return std::nullopt; // it begins more than one
      }
      best = &option;
    }
  }
  return best != nullptr ? std::optional(best->Name) : std::nullopt;
}

std::optional<std::string> UnknownOption(std::span<const std::string> args,
                                         std::span<const TOptionName> known) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--") {
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      continue; // the settings file, or "-"
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const auto option = std::find_if(known.begin(), known.end(),
                                     [&](const TOptionName &o) { return o.Name == name; });
    if (option == known.end()) {
      const std::optional<std::string> nearest = NearestOption(name, known);
      return ShownName(name) + " is not an option" +
             (nearest ? "; did you mean " + *nearest + "?" : std::string());
    }
    if (option->TakesValue && equals == std::string::npos) {
      ++i; // its value, whatever it looks like
    }
  }
  return std::nullopt;
}

std::string WrapHelpText(std::string_view text, std::size_t indent) {
  // The words, "e.g." glued to the word after it.
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    if (!words.empty() && words.back().ends_with("e.g.")) {
      words.back() += ' ';
      words.back() += word;
    } else {
      words.emplace_back(word);
    }
    at = end;
  }
  std::string out;
  std::size_t column = indent; // the first line starts where its caller is
  bool lineStart = true;
  for (const std::string &word : words) {
    if (!lineStart && column + 1 + word.size() > kHelpWidth) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out;
}

std::string FormatHelp(std::string_view usage, std::string_view description,
                       std::span<const THelpGroup> groups, std::string_view footer) {
  constexpr std::size_t kIndent = 2;
  std::size_t nameWidth = 0;
  for (const THelpGroup &group : groups) {
    for (const THelpEntry &entry : group.Entries) {
      nameWidth = std::max(nameWidth, entry.Name.size());
    }
  }
  const std::size_t textColumn = kIndent + nameWidth + 2;
  std::string out = WrapHelpText(usage, 7) + "\n\n" + WrapHelpText(description, 0) + "\n";
  for (const THelpGroup &group : groups) {
    if (group.Entries.empty()) {
      continue;
    }
    out += '\n' + group.Title + ":\n";
    for (const THelpEntry &entry : group.Entries) {
      out += std::string(kIndent, ' ') + entry.Name +
             std::string(textColumn - kIndent - entry.Name.size(), ' ') +
             WrapHelpText(entry.Text, textColumn) + '\n';
    }
  }
  if (!footer.empty()) {
    out += '\n';
    out += footer;
  }
  return out;
}

} // namespace lumivex::host
