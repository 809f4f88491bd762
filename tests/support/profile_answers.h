// The answers of the Windows lookup for the settings corpus, as kept in
// tests/golden/profile-answers.txt: one line per lookup, tab-separated file,
// section, key and value, with everything outside printable ASCII escaped.
#pragma once

#include <string>
#include <vector>

namespace lumivex::test {

struct TProfileAnswer {
  std::string File;
  std::u16string Section;
  std::u16string Key;
  std::u16string Value;
};

// Text as printable ASCII: "\\" for a backslash, "\uXXXX" for anything else
// outside space to "~", the tab included.
std::string Escaped(std::u16string_view text);

// The answers as the kept file's text, in a stable order.
std::string FormatProfileAnswers(std::vector<TProfileAnswer> answers);

// The answers of the kept file's text; lines starting with "#" are comments.
std::vector<TProfileAnswer> ParseProfileAnswers(const std::string &text);

} // namespace lumivex::test
