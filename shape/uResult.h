// uResult: the one result type of lumivex-host's calls that can fail: done,
// or one line that says why not, ready to print after "lumivex-host: ". A
// call that also yields a value returns TResultOf<T>.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace lumivex::host {

class [[nodiscard]] TResult {
public:
  TResult() = default; // done
  static TResult Fail(std::string why) { return TResult(std::move(why)); }

  bool Ok() const { return error_.empty(); }
  explicit operator bool() const { return Ok(); }
  // Why not; "" when done.
  const std::string &Error() const { return error_; }

private:
  explicit TResult(std::string why) : error_(why.empty() ? "failed" : std::move(why)) {}
  std::string error_;
};

template <class T> class [[nodiscard]] TResultOf {
public:
  TResultOf(T value) : value_(std::move(value)) {} // NOLINT(google-explicit-constructor): done
  TResultOf(TResult failure) : failure_(std::move(failure)) {} // NOLINT: not done, failure says why

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  const std::string &Error() const { return failure_.Error(); }
  // The value; only when Ok().
  T &Value() { return *value_; }
  const T &Value() const { return *value_; }

private:
  std::optional<T> value_;
  TResult failure_;
};

} // namespace lumivex::host
