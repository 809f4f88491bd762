// uRetry: a system call that a signal interrupted is made again, a bounded
// number of times, so that a storm of signals is ridden out while a call
// that is interrupted every time still ends.
#pragma once

#include <cerrno>

namespace lumivex {

// Interrupted tries of one call in a row before its failure stands.
inline constexpr int kInterruptedTries = 64;

// Makes call (a system call returning a negative value with errno set on
// failure) until it is not interrupted, at most kInterruptedTries times;
// returns the last result, errno as that call left it.
template <typename TCall> auto RetryInterrupted(const TCall &call) {
  for (int tries = 1;; ++tries) {
    const auto result = call();
    if (result >= 0 || errno != EINTR || tries == kInterruptedTries) {
      return result;
    }
  }
}

} // namespace lumivex
