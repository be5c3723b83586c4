// What a step that can fail gives back: its value, or what failed and why. The toolkit and every
// backend speak it at the backend interface, so that a failure keeps its cause up to the fatal
// error's message. (std::expected would do, but it is C++23; this is the little of it we use.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tk {

// The step that failed, in words for whoever is asked for help ("gtk_init_check failed: no
// display"), and the platform's own number for the failure where it gives one (an HRESULT, a
// GetLastError value), 0 where it gives none.
struct Failure {
  std::uint32_t code = 0;
  std::string message;

  // The message with the code after it in hex, as Windows' tools look codes up.
  std::string text() const {
    if (code == 0) return message;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return message + " (" + hex + ")";
  }
  // The same failure as part of a larger step: "control \"b\": " + message.
  Failure within(std::string_view step) const { return Failure{code, std::string(step) + ": " + message}; }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}
  // A number of another type is no value: `return 0;`, the old way to fail, must not compile as a
  // window handle that succeeded.
  template <class U>
    requires(std::is_arithmetic_v<U> && !std::is_same_v<U, T>)
  Result(U) = delete;

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The value, or `fallback` after a failure.
  T value_or(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }
  // Meaningful only after a failure.
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), failure_(std::move(failure)) {}

  explicit operator bool() const { return !failed_; }
  const Failure& failure() const { return failure_; }

 private:
  bool failed_ = false;
  Failure failure_;
};

}  // namespace tk
