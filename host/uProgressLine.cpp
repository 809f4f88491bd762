#include "uProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lumivex::host {

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

TProgressLine::TProgressLine(std::string what, bool shown)
    : what_(std::move(what)), shown_(shown), start_(std::chrono::steady_clock::now()) {}

void TProgressLine::End() {
  shown_ = false;
  if (percent_ >= 0) {
    // Spaces over the line, and the cursor back at its start.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(stderr);
    percent_ = -1;
  }
}

void TProgressLine::Show(double done) {
  if (!shown_ || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) {
    return;
  }
  const int percent = static_cast<int>(std::floor(std::clamp(done, 0.0, 1.0) * 100));
  if (percent != percent_) {
    percent_ = percent;
    Write(what_ + ": " + std::to_string(percent) + "%");
  }
}

void TProgressLine::Say(std::string what) {
  what_ = std::move(what);
  if (percent_ >= 0) {
    Write(what_ + "...");
  }
}

// Rewrites the line with text, spaces over what is left of a longer line.
void TProgressLine::Write(const std::string &text) {
  const std::string line = "lumivex-host: " + text;
  const int pad = static_cast<int>(width_ > line.size() ? width_ - line.size() : 0);
  std::fprintf(stderr, "\r%s%*s", line.c_str(), pad, "");
  std::fflush(stderr);
  width_ = std::max(width_, line.size());
}

} // namespace lumivex::host
