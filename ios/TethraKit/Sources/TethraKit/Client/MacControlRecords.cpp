#include "TethraKit/Client/MacControlRecords.h"

#include "CorvaneCore/JsonRead.h"

namespace tethra {

HostCapabilities HostCapabilities::fromAuthOk(const boost::json::object& message) {
  HostCapabilities caps;
  auto it = message.find(authOkKey);
  if (it == message.end() || !it->value().is_array()) return caps;
  for (const auto& v : it->value().get_array()) {
    if (!v.is_string()) return none();
    caps.names.emplace(v.get_string());
  }
  return caps;
}

std::vector<std::pair<std::string_view, bool>> HostCapabilities::predicates() const {
  return {{"runsAuto", runsAuto()},
          {"adaptsOnRealScreen", adaptsOnRealScreen()},
          {"supportsPrecisionTouch", supportsPrecisionTouch()},
          {"supportsTextCaret", supportsTextCaret()},
          {"smoothsResize", smoothsResize()},
          {"takesMicInput", takesMicInput()},
          {"installsMic", installsMic()},
          {"stacksFolders", stacksFolders()},
          {"updatesOnRequest", updatesOnRequest()},
          {"answersItemInfo", answersItemInfo()},
          {"switchesStayAwake", switchesStayAwake()},
          {"keepsAwakeClosed", keepsAwakeClosed()},
          {"enablesTerminal", enablesTerminal()},
          {"takesUnlockSecret", takesUnlockSecret()}};
}

MacCursorShape MacCursorShapes::fromWire(const boost::json::value* shape) {
  return shape && shape->is_string() && shape->get_string() == "text" ? MacCursorShape::text : MacCursorShape::arrow;
}

std::string_view MacCursorShapes::wire(MacCursorShape shape) {
  return shape == MacCursorShape::text ? "text" : "arrow";
}

std::string takeoverDevice(const boost::json::object& message) {
  auto it = message.find("device");
  if (it != message.end() && it->value().is_string()) {
    const auto text = corvane::jr::trimmed(it->value().get_string());
    if (!text.empty()) return std::string(text);
  }
  return std::string(MacTaken::anyDevice);
}

std::optional<MacTaken> MacTaken::fromJson(const boost::json::object& message, int64_t serial) {
  auto type = message.find("type");
  if (type == message.end() || !type->value().is_string() || type->value().get_string() != "mac_taken")
    return std::nullopt;
  return MacTaken{takeoverDevice(message), serial};
}

std::string MacTaken::message() const {
  if (device == anyDevice) return "This Mac moved to another device. Your tabs here were closed.";
  return "This Mac moved to your " + device + ". Your tabs here were closed.";
}

}  // namespace tethra
