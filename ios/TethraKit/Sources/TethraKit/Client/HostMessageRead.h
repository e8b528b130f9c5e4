#pragma once
// How the client reads a host message: every key with a type test. A missing
// key and a key of another JSON type count alike as absent; booleans are only
// true and false; integers only whole numbers that fit in 64 bits (a number
// written with a fraction is not an integer); lists are absent as a whole when
// one entry has the wrong type.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tethra::hm {

std::optional<int64_t> integer(const boost::json::value& v);
// A finite number, integer or not.
std::optional<double> number(const boost::json::value& v);
std::optional<int64_t> intAt(const boost::json::object& o, std::string_view key);
// A number with a whole value that fits in 64 bits, written with a fraction or
// not (2048.0 is 2048), as the Mac's readers of assistant records take them.
std::optional<int64_t> wholeAt(const boost::json::object& o, std::string_view key);
std::optional<bool> boolAt(const boost::json::object& o, std::string_view key);
std::optional<std::string> textAt(const boost::json::object& o, std::string_view key);
// A finite number, integer or not.
std::optional<double> numberAt(const boost::json::object& o, std::string_view key);
const boost::json::array* arrayAt(const boost::json::object& o, std::string_view key);
// The list under `key` when every entry is an object; none otherwise.
const boost::json::array* objectsAt(const boost::json::object& o, std::string_view key);
const boost::json::object* objectAt(const boost::json::object& o, std::string_view key);
std::optional<std::vector<std::string>> textsAt(const boost::json::object& o, std::string_view key);
std::optional<std::set<int64_t>> intSetAt(const boost::json::object& o, std::string_view key);

// A member's key against a name, for readers that take a frequent message in
// one pass over its members instead of one lookup (a scan) per field: a
// compare of fixed size that the compiler writes out inline. An object holds
// each key once, so a pass reads what the lookups would.
template <std::size_t N>
bool keyIs(std::string_view key, const char (&name)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

}  // namespace tethra::hm
