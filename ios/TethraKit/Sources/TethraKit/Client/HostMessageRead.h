#pragma once
// How the client reads a host message: every key with a type test. A missing
// key and a key of another JSON type count alike as absent; booleans are only
// true and false; integers only whole numbers that fit in 64 bits (a number
// written with a fraction is not an integer); lists are absent as a whole when
// one entry has the wrong type.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tethra::hm {

std::optional<int64_t> integer(const boost::json::value& v);
std::optional<int64_t> intAt(const boost::json::object& o, std::string_view key);
// A number with a whole value that fits in 64 bits, written with a fraction or
// not (2048.0 is 2048), as the Mac's readers of assistant records take them.
std::optional<int64_t> wholeAt(const boost::json::object& o, std::string_view key);
std::optional<bool> boolAt(const boost::json::object& o, std::string_view key);
std::optional<std::string> textAt(const boost::json::object& o, std::string_view key);
// A finite number, integer or not.
std::optional<double> numberAt(const boost::json::object& o, std::string_view key);
const boost::json::array* arrayAt(const boost::json::object& o, std::string_view key);
const boost::json::object* objectAt(const boost::json::object& o, std::string_view key);
std::optional<std::vector<std::string>> textsAt(const boost::json::object& o, std::string_view key);
std::optional<std::set<int64_t>> intSetAt(const boost::json::object& o, std::string_view key);

}  // namespace tethra::hm
