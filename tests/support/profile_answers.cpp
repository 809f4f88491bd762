#include "profile_answers.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <tuple>

namespace lumivex::test {

namespace {

// Escaped text back to UTF-16.
std::u16string Unescaped(const std::string &text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character other than a backslash maps to one UTF-16 unit.
    if (text[i] != '\\') {
      out.push_back(static_cast<char16_t>(text[i]));
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back(u'\\');
      ++i;
    } else if (i + 5 < text.size() && text[i + 1] == 'u') {
      out.push_back(static_cast<char16_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16)));
      // This skips the 'u' and the four hex digits; the loop's ++i then moves past the last digit.
      i += 5;
    }
  }
  return out;
}

} // namespace

std::string Escaped(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    if (unit == u'\\') {
      out += "\\\\";
    } else if (unit >= 0x20 && unit < 0x7F) {
      out.push_back(static_cast<char>(unit));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(unit));
      out += code;
    }
  }
  return out;
}

std::string FormatProfileAnswers(std::vector<TProfileAnswer> answers) {
  // Sorting the by-value copy makes the file independent of the order the answers were gathered
  // in.
  std::sort(answers.begin(), answers.end(), [](const TProfileAnswer &a, const TProfileAnswer &b) {
    return std::tie(a.File, a.Section, a.Key) < std::tie(b.File, b.Section, b.Key);
  });
  std::string out =
      "# What GetPrivateProfileStringW (under Wine) answers for every section and key\n"
      "# of tests/profile-corpus: file, section, key, value, tab-separated, escaped.\n"
      "# Written by the Windows leg; checked against our lookup by every leg.\n";
  for (const TProfileAnswer &a : answers) {
    out +=
        a.File + '\t' + Escaped(a.Section) + '\t' + Escaped(a.Key) + '\t' + Escaped(a.Value) + '\n';
  }
  return out;
}

std::vector<TProfileAnswer> ParseProfileAnswers(const std::string &text) {
  std::vector<TProfileAnswer> answers;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Each tab ends one field. The last field runs to the end of the line.
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    // Lines that split into other than four fields are skipped without notice.
    if (fields.size() == 4) {
      answers.push_back(
          {fields[0], Unescaped(fields[1]), Unescaped(fields[2]), Unescaped(fields[3])});
    }
  }
  return answers;
}

} // namespace lumivex::test
