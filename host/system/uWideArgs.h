// uWideArgs: a Windows program's command line as UTF-8. Windows hands it over
// as UTF-16 (wmain); the program works in UTF-8 and names files with
// PathFromUtf8, so that a path in any language reaches the wide file API.
#pragma once

#include <string>
#include <vector>

#include "uResult.h"

namespace lumivex::host {

class TUtf8Arguments {
public:
  // The arguments argv[0] to argv[argc - 1] as UTF-8.
  TUtf8Arguments(int argc, const wchar_t *const *argv);
  TUtf8Arguments(const TUtf8Arguments &) = delete;
  TUtf8Arguments &operator=(const TUtf8Arguments &) = delete;

  // Whether every argument is Unicode; when one holds an unpaired
  // surrogate, which.
  const TResult &Converted() const { return converted_; }

  // argc and argv for a main that takes UTF-8.
  int Count() const { return static_cast<int>(texts_.size()); }
  char **Values() { return values_.data(); }

private:
  std::vector<std::string> texts_;
  std::vector<char *> values_; // into texts_, then a null pointer
  TResult converted_;
};

} // namespace lumivex::host
