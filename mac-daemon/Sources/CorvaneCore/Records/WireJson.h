#pragma once
// The one JSON writer for text that leaves the host. Boost.JSON's serializer
// passes invalid UTF-8 through unchanged and writes non-finite doubles in forms
// that are not JSON; this writer does neither:
// - invalid UTF-8 in keys and strings (a window title or file name the system
//   gave us as raw bytes) becomes U+FFFD, so the output is always valid UTF-8;
// - a non-finite number makes the whole writing fail (nothing is returned),
//   since no JSON form exists for it and a silent substitute would lie.
// Object members whose value is null are left out (an absent value is an
// absent key on the wire). Output is compact; the sorted form orders keys by their bytes at every level
// and is the canonical form over which content ids are computed.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::WireJson {

// Appends the JSON text of `v` to `out`; false (with `out` in an unspecified
// state) when a number is not finite.
bool append(std::string& out, const boost::json::value& v, bool sorted = false);
bool append(std::string& out, const boost::json::object& o, bool sorted = false);
// Appends `s` as a JSON string literal, quotes included.
void appendString(std::string& out, std::string_view s);

std::optional<std::string> write(const boost::json::object& o);
std::optional<std::string> writeSorted(const boost::json::object& o);
// Indented, one member per line, keys sorted at every level: for files a person may read.
std::optional<std::string> writePretty(const boost::json::object& o);
std::optional<std::string> writePretty(const boost::json::value& v);
// The pretty form with null members written as null: for giving back a file's
// own content as it was read.
std::optional<std::string> writePrettyKeepingNulls(const boost::json::value& v);

// Writes one object straight into `out`, under the same rules, for the hot
// messages that are not worth building as objects first. Keys are the
// caller's ASCII constants and are written as they are.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  void text(std::string_view key, std::string_view v) {
    key_(key);
    appendString(out_, v);
  }
  void integer(std::string_view key, int64_t v);
  void flag(std::string_view key, bool v) {
    key_(key);
    out_ += v ? "true" : "false";
  }
  // A number that is not finite fails the whole object.
  void number(std::string_view key, double v);
  void integers(std::string_view key, std::span<const int64_t> list);
  // Starts a value the caller writes itself (a nested object or array).
  std::string& raw(std::string_view key) {
    key_(key);
    return out_;
  }
  void fail() { ok_ = false; }
  // Closes the object; false when something in it could not be written.
  bool close() {
    out_ += '}';
    return ok_;
  }

 private:
  void key_(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }
  std::string& out_;
  bool first_ = true;
  bool ok_ = true;
};

}  // namespace corvane::WireJson
