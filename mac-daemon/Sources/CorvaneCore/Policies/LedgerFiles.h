#pragma once
// What the three window ledgers share on disk: a load that tells a missing
// file (an empty ledger) from one that cannot be read or decoded (an error
// with a description), and a compact, atomic, whole-file save.
#include <boost/json/object.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

template <class T>
class LedgerLoad {
 public:
  LedgerLoad(T value) : v_(std::move(value)) {}
  static LedgerLoad failure(std::string description) { return LedgerLoad(Failure{std::move(description)}); }
  bool ok() const { return v_.index() == 0; }
  const T& value() const { return std::get<0>(v_); }
  // The description of what went wrong; empty when the load succeeded.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(v_).description;
  }
  // The loaded ledger, or `fallback` when the load failed.
  T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  struct Failure {
    std::string description;
  };
  explicit LedgerLoad(Failure f) : v_(std::move(f)) {}
  std::variant<T, Failure> v_;
};

namespace ledgerfiles {

// The file's JSON object; nothing (no error) when there is no file; an error
// text when it cannot be read or its top level is not a JSON object.
struct Read {
  std::optional<boost::json::object> object;
  std::optional<std::string> error;
};
Read readObject(const std::filesystem::path& file);
// Compact JSON written atomically, missing folders created; an error text on failure.
std::optional<std::string> writeObject(const std::filesystem::path& file, const boost::json::object& object);

}  // namespace ledgerfiles
}  // namespace corvane
