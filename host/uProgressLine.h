// uProgressLine: how far a long job has got, on one line of standard error
// that rewrites itself - only on a terminal, and only once the job has taken
// a second, so that quick jobs, pipes and log files stay silent.
#pragma once

#include <chrono>
#include <string>

namespace lumivex::host {

// Whether standard error is a terminal (not a pipe or a file).
bool StandardErrorIsTerminal();

class TProgressLine {
public:
  // what: the job in a few words ("drawing the picture"). shown: whether the
  // line may appear at all.
  TProgressLine(std::string what, bool shown);
  TProgressLine(const TProgressLine &) = delete;
  TProgressLine &operator=(const TProgressLine &) = delete;
  ~TProgressLine() { End(); }

  // The share of the job done, 0 to 1: shown as a percentage once a second
  // has passed since the line was made.
  void Show(double done);

  // The job moves on to a step that cannot say how far it is: shown at once
  // if the line has appeared.
  void Say(std::string what);

  // Clears the line, if it appeared, and shows nothing more.
  void End();

private:
  void Write(const std::string &text);

  std::string what_;
  bool shown_;
  std::chrono::steady_clock::time_point start_;
  int percent_ = -1;      // what the line shows, -1 before it appeared
  std::size_t width_ = 0; // characters the line holds
};

} // namespace lumivex::host
