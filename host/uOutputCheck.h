// uOutputCheck: the files lumivex-host is told to write, checked before any
// is written: none may be one of the files it reads or another output, and
// none that exists may be anything but a regular file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumivex::host {

// A file named on the command line: the option or role that names it, and
// its path as given.
struct TNamedFile {
  std::string Role; // "--png", "the settings file", ...
  std::filesystem::path Path;
};

struct TOutputProblem {
  enum class TKind {
    Clash,      // an output is an input or another output: a wrong command line
    NotRegular, // an output exists and is no regular file: it cannot be written
  };
  TKind Kind;
  std::string Message; // one line, naming both files of a clash
};

// The first problem with outputs, inputs read; nothing when every output is
// a file of its own. No file is opened.
std::optional<TOutputProblem> CheckOutputs(const std::vector<TNamedFile> &inputs,
                                           const std::vector<TNamedFile> &outputs);

} // namespace lumivex::host
