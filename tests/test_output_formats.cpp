// The output formats table against the places outside C++ that must follow
// it: the bash completion's file kinds after each output option.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "uOutputFormats.h"

namespace lumivex {
namespace {

// The options of the completion's case that completes a file named by the
// option ("_filedir "${prev#--}"": --obj completes *.obj), as written.
std::set<std::string> CompletedByTheirName(const std::string &script) {
  std::istringstream lines(script);
  std::string line;
  std::string pattern;
  std::set<std::string> options;
  while (std::getline(lines, line)) {
    if (line.find("_filedir \"${prev#--}\"") != std::string::npos) {
      std::istringstream words(pattern);
      for (std::string word; words >> word;) {
        if (word != "|") {
          options.insert(word.back() == ')' ? word.substr(0, word.size() - 1) : word);
        }
      }
    }
    pattern = line;
  }
  return options;
}

TEST(OutputFormats, TheBashCompletionOffersEachOutputsFiles) {
  std::ifstream file(LUMIVEX_SOURCE_DIR "/packaging/lumivex-host.bash-completion");
  ASSERT_TRUE(file) << "no bash completion";
  const std::string script{std::istreambuf_iterator<char>(file), {}};
  std::set<std::string> wanted;
  for (const shape::TOutputFormat &format : shape::OutputFormats()) {
    if (format.Option.empty()) {
      continue; // written only beside another output
    }
    wanted.insert(std::string(format.Option));
    // The completion takes the option's name for the file's ending.
    EXPECT_EQ("." + std::string(format.Option.substr(2)), format.Extension) << format.Option;
  }
  EXPECT_EQ(CompletedByTheirName(script), wanted);
}

} // namespace
} // namespace lumivex
