// uOutputCheck: the files lumivex-host is told to write, checked before any
// is written: none may be one of the files it reads or another output, and
// none that exists may be anything but a regular file it can replace.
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
    Unknown,    // it cannot be told which file an output is: a wrong command line too
    NotRegular, // an output exists and is no regular file, or cannot be replaced (write-
                // protected, immutable, on a read-only file system): it cannot be written
  };
  TKind Kind;
  std::string Message; // one line, naming both files of a clash
};

// The files of one command line.
struct TCommandFiles {
  std::vector<TNamedFile> Inputs;  // read: the settings file, the plug-in
  std::vector<TNamedFile> Outputs; // written
};

// The first problem with the outputs; nothing when every output is a file
// of its own. No file is opened.
std::optional<TOutputProblem> CheckOutputs(const TCommandFiles &files);

} // namespace lumivex::host
