#pragma once
// Outcomes of platform calls that can fail with the system's error: a code in
// an error domain and the localized description the Parts put in their logs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct PlatformError {
  std::string domain;       // e.g. "NSCocoaErrorDomain", "SCStreamErrorDomain"
  int64_t code = 0;
  std::string description;  // the localized description
  friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(PlatformError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const PlatformError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, PlatformError> v_;
};

// Asynchronous calls answer through a completion, called once, never under a
// lock of the platform, on the platform's executor.
template <class T>
using Completion = std::function<void(Result<T>)>;
// A completion that only reports failure: nothing means success.
using DoneCompletion = std::function<void(std::optional<PlatformError>)>;

}  // namespace platform
