// uFloatEnvironment: the default floating-point environment for the span of a
// run, whatever the host set, and the host's own given back afterwards.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#elif !defined(__wasm__)
#include <cfenv>
#endif

namespace lumivex {

// While it lives: round to nearest, no flush-to-zero or denormals-are-zero,
// every exception masked. When it goes, the environment it found - mode,
// masks and flags - is back. Doubles on x86-64 are computed in SSE only, so
// MXCSR is all there is; WebAssembly has a single, fixed environment.
class TDefaultFloatEnvironment {
public:
#if defined(__x86_64__) || defined(_M_X64)
  TDefaultFloatEnvironment() : saved_(_mm_getcsr()) {
    _mm_setcsr(kDefaultMxcsr);
  }
  ~TDefaultFloatEnvironment() {
    _mm_setcsr(saved_);
  }
#elif defined(__wasm__)
  TDefaultFloatEnvironment() = default;
#else
  TDefaultFloatEnvironment() {
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~TDefaultFloatEnvironment() {
    std::fesetenv(&saved_);
  }
#endif
  TDefaultFloatEnvironment(const TDefaultFloatEnvironment &) = delete;
  TDefaultFloatEnvironment &operator=(const TDefaultFloatEnvironment &) = delete;

#if defined(__x86_64__) || defined(_M_X64)
  // All exceptions masked, round to nearest, FTZ and DAZ off, no flags.
  static constexpr unsigned kDefaultMxcsr = 0x1F80;

private:
  unsigned saved_;
#elif !defined(__wasm__)
private:
  std::fenv_t saved_;
#endif
};

} // namespace lumivex
