#include "TethraKit/Client/MacControlRecords.h"

namespace tethra {

HostCapabilities HostCapabilities::fromAuthOk(const boost::json::object& message) {
  HostCapabilities caps;
  auto it = message.find("capabilities");
  if (it == message.end() || !it->value().is_array()) return caps;
  for (const auto& v : it->value().get_array())
    if (v.is_string()) caps.names.emplace(v.get_string());
  return caps;
}

MacCursorShape MacCursorShapes::fromWire(const boost::json::value* shape) {
  return shape && shape->is_string() && shape->get_string() == "text" ? MacCursorShape::text : MacCursorShape::arrow;
}

std::optional<MacTaken> MacTaken::fromJson(const boost::json::object& message, int64_t serial) {
  auto it = message.find("device");
  if (it == message.end() || !it->value().is_string()) return std::nullopt;
  return MacTaken{std::string(it->value().get_string()), serial};
}

}  // namespace tethra
