#pragma once
// Small text helpers the records share: trimming of white space and line
// breaks at both ends (Unicode White_Space), and strict keyed-form readers
// (a key must be present with exactly the asked JSON type).
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::records {

// The text without leading and trailing white space and line breaks.
std::string_view trimmed(std::string_view utf8);

// Keyed-form readers: a JSON string, or a JSON number with a whole value that
// fits in 64 bits (booleans are not numbers here).
std::optional<std::string_view> keyedText(const boost::json::object& o, std::string_view key);
std::optional<int64_t> keyedInteger(const boost::json::object& o, std::string_view key);

}  // namespace corvane::records

namespace corvane::records {
// A JSON boolean (the keyed form has no 0/1 flags).
std::optional<bool> keyedFlag(const boost::json::object& o, std::string_view key);
// Optional keyed text: missing or null is absent (outer optional holds nothing
// inside); another type is a malformed record (outer optional empty).
std::optional<std::optional<std::string>> keyedOptionalText(const boost::json::object& o, std::string_view key);
}  // namespace corvane::records
