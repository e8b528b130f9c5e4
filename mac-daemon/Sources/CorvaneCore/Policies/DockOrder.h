#pragma once
// The order of the dock items a device shows, as a device sends it ("dock_order").
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane::DockOrderWire {

inline constexpr std::size_t longestList = 200;
inline constexpr std::size_t longestKey = 256;  // user-perceived characters

// "order": a list of at most 200 texts, each non-empty and at most 256 characters (one bad entry
// refuses the whole order); repeats are dropped, first occurrences kept in order. An empty list
// is a valid order.
std::optional<std::vector<std::string>> decode(const boost::json::object& body);

}  // namespace corvane::DockOrderWire
