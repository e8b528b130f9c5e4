#pragma once
// Small records of the Mac's desktop controls that the client holds and the
// host-message dispatcher fills: the host's capability names, the pointer's
// shape and the tab being reshaped. Plain values, equal over all fields.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tethra {

struct HostCapabilities {
  std::set<std::string, std::less<>> names;

  static HostCapabilities none() { return {}; }
  // The text entries of "capabilities" in an "auth_ok"; anything else is no name.
  static HostCapabilities fromAuthOk(const boost::json::object& message);
  bool has(std::string_view name) const { return names.find(name) != names.end(); }
  friend bool operator==(const HostCapabilities&, const HostCapabilities&) = default;
};

enum class MacCursorShape { arrow, text };
namespace MacCursorShapes {
// Text only when the value is the text "text"; every other value is the arrow.
MacCursorShape fromWire(const boost::json::value* shape);
}  // namespace MacCursorShapes

// The last tab the Mac reported as being reshaped, numbered so that a repeat still differs.
struct TabReshaping {
  int64_t tab = -1;
  int64_t serial = 0;
  TabReshaping next(int64_t newTab) const { return {newTab, serial + 1}; }
  friend bool operator==(const TabReshaping&, const TabReshaping&) = default;
};

// The last notice that another device took the Mac over.
struct MacTaken {
  std::string device;
  int64_t serial = 1;
  // Nothing without a text "device".
  static std::optional<MacTaken> fromJson(const boost::json::object& message, int64_t serial);
  friend bool operator==(const MacTaken&, const MacTaken&) = default;
};

}  // namespace tethra
