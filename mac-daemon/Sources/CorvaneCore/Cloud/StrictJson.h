#pragma once
// Reading the cloud service's answers as records: keys exactly as the field
// names, unnamed keys ignored, a required key missing or of the wrong type
// fails the record, an optional key missing or null reads as absent (but of
// the wrong type it fails too).
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::StrictJson {

// The member, or nothing when missing or null.
const boost::json::value* member(const boost::json::object& o, std::string_view key);

std::optional<std::string> text(const boost::json::value& v);
// A JSON number with a whole value that fits 64 bits.
std::optional<int64_t> integer(const boost::json::value& v);
std::optional<bool> flag(const boost::json::value& v);

// Required: false when missing, null or of the wrong type.
bool read(const boost::json::object& o, std::string_view key, std::string& out);
bool read(const boost::json::object& o, std::string_view key, int64_t& out);
bool read(const boost::json::object& o, std::string_view key, bool& out);
// Optional: false only when present with the wrong type.
bool read(const boost::json::object& o, std::string_view key, std::optional<std::string>& out);
bool read(const boost::json::object& o, std::string_view key, std::optional<bool>& out);

// Every element read by `fn`; nothing when the value is not a list or one element fails.
template <class T, class Fn>
std::optional<std::vector<T>> list(const boost::json::value& v, Fn fn) {
  if (!v.is_array()) return std::nullopt;
  std::vector<T> out;
  for (const auto& e : v.as_array()) {
    auto item = fn(e);
    if (!item) return std::nullopt;
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace corvane::StrictJson
