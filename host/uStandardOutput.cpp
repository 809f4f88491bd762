#include "uStandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace lumivex::host {

namespace {
int gFirstReason = 0; // the reason of the first flush that failed (0: none, or none given)
} // namespace

void FlushStandardOutput() {
  // C++'s stream, synchronised with C's, flushes C's buffer itself: the
  // system's reason is what it leaves in errno.
  errno = 0;
  std::cout.flush();
  if (!std::cout.good() && gFirstReason == 0) {
    gFirstReason = errno;
  }
  errno = 0;
  if (std::fflush(stdout) != 0 && gFirstReason == 0) {
    gFirstReason = errno;
  }
}

TStandardOutput StandardOutputState() {
  TStandardOutput state;
  state.Failed = gFirstReason != 0 || std::ferror(stdout) != 0 || !std::cout.good();
  state.Reason = gFirstReason;
  return state;
}

} // namespace lumivex::host
