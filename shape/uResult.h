// uResult: the one result type of the calls that can fail, in the shape layer
// and in lumivex-host: done, or one line that says why not (ready to print
// after "lumivex-host: ") and what kind of failure it is, which the C
// interface (lumivex/shape.h) turns into its code. A call that also yields a
// value returns TResultOf<T>.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace lumivex::shape {

// What kind of failure a result is: the codes of lumivex/shape.h.
enum class TFailure {
  Failed,          // anything else
  InvalidArgument, // an argument that cannot be used
  CannotRead,      // a file that cannot be read or copied
  OutOfRange,      // a value outside what is accepted
  NothingToExport, // a shape without a face with area, for a mesh's file
  UnknownFormat,   // no such output format
  NoSuchKey,       // no such settings key
};

class [[nodiscard]] TResult {
public:
  TResult() = default; // done
  static TResult Fail(std::string why, TFailure kind = TFailure::Failed) {
    return TResult(std::move(why), kind);
  }

  bool Ok() const { return error_.empty(); }
  explicit operator bool() const { return Ok(); }
  // Why not; "" when done.
  const std::string &Error() const { return error_; }
  // The kind of failure; Failed when done.
  TFailure Kind() const { return kind_; }

private:
  TResult(std::string why, TFailure kind)
      : error_(why.empty() ? "failed" : std::move(why)), kind_(kind) {}
  std::string error_;
  TFailure kind_ = TFailure::Failed;
};

template <class T> class [[nodiscard]] TResultOf {
public:
  TResultOf(T value) : value_(std::move(value)) {} // NOLINT(google-explicit-constructor): done
  TResultOf(TResult failure) : failure_(std::move(failure)) {} // NOLINT: not done, failure says why

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  const std::string &Error() const { return failure_.Error(); }
  TFailure Kind() const { return failure_.Kind(); }
  // The failure, to pass on; only when not Ok().
  const TResult &Failure() const { return failure_; }
  // The value; only when Ok().
  T &Value() { return *value_; }
  const T &Value() const { return *value_; }

private:
  std::optional<T> value_;
  TResult failure_;
};

} // namespace lumivex::shape

namespace lumivex::host {
// lumivex-host's calls return the same type.
using shape::TFailure;
using shape::TResult;
using shape::TResultOf;
} // namespace lumivex::host
