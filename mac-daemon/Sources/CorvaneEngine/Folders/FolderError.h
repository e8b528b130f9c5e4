#pragma once
// The failure of a folder, file-operation or upload request that reaches a
// device: its reason is the sentence the device is sent.
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

struct FolderError {
  std::string reason;

  explicit FolderError(std::string reason) : reason(std::move(reason)) {}
  const std::string& description() const { return reason; }
  bool operator==(const FolderError&) const = default;
};

// A path a check let through, or the reason it did not.
class FolderOutcome {
 public:
  FolderOutcome(std::filesystem::path url) : v_(std::move(url)) {}
  FolderOutcome(FolderError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const std::filesystem::path& value() const { return std::get<0>(v_); }
  const FolderError& error() const { return std::get<1>(v_); }

 private:
  std::variant<std::filesystem::path, FolderError> v_;
};

// A value, or the reason a folder request failed.
template <class T>
class FolderResult {
 public:
  FolderResult(T value) : v_(std::move(value)) {}
  FolderResult(FolderError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const FolderError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, FolderError> v_;
};

}  // namespace corvane
