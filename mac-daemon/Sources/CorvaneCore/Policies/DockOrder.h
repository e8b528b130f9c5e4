#pragma once
// The order of the dock items a device shows, as a device sends it ("dock_order") and as the host
// keeps it, and the rules by which the desk feed skips stale or repeated desk pictures.
#include <cstddef>
#include <cstdint>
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

namespace corvane {

// Where the host keeps the dock order between runs.
class DockOrderKeeping {
 public:
  virtual ~DockOrderKeeping() = default;
  virtual std::vector<std::string> load() const = 0;
  virtual void save(const std::vector<std::string>& order) = 0;
};

namespace DeskPush {

// Whether a viewer must be sent the desk whose content id is `current`, given the id last sent to it.
bool needs(const std::optional<std::string>& lastSent, const std::optional<std::string>& current);
// Whether an answer prepared at `generation` for a viewer's own request may still go out, given the
// generation last pushed to that viewer.
bool requestIsCurrent(int64_t generation, std::optional<int64_t> pushedGeneration);
// Whether a push prepared at `generation` is still the newest.
bool isLatest(int64_t generation, int64_t latest);

}  // namespace DeskPush

}  // namespace corvane
