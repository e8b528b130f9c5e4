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

#include <optional>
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

}  // namespace corvane::WireJson
