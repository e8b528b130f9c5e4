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
#include <utility>
#include <vector>

namespace tethra {

// The host's optional features, named in its "auth_ok". Names are whole,
// case-sensitive texts; names this client does not know are kept, so two
// hosts that differ only in them still differ.
struct HostCapabilities {
  std::set<std::string, std::less<>> names;

  static constexpr std::string_view autoName = "auto";
  static constexpr std::string_view realScreenName = "windows.realScreen";
  static constexpr std::string_view precisionTouchName = "touch.disambiguation";
  static constexpr std::string_view textCaretName = "text.caret";
  static constexpr std::string_view smoothResizeName = "video.smoothResize";
  static constexpr std::string_view micInputName = "mic.input";
  static constexpr std::string_view micInstallName = "mic.install";
  static constexpr std::string_view folderStackName = "folder.stack";
  static constexpr std::string_view hostUpdateName = "host.update";
  static constexpr std::string_view itemInfoName = "item.info";
  static constexpr std::string_view stayAwakeName = "stay.awake";
  static constexpr std::string_view lidAwakeName = "lid.awake";
  static constexpr std::string_view terminalEnableName = "terminal.enable";
  static constexpr std::string_view unlockSecretName = "unlock.secret";
  static constexpr std::string_view authOkKey = "capabilities";

  static HostCapabilities none() { return {}; }
  // The names of the "capabilities" list of an "auth_ok". Anything but a list
  // of texts is no capability at all: one entry of another type drops the
  // whole list, since a host that writes it so cannot be trusted on the rest.
  static HostCapabilities fromAuthOk(const boost::json::object& message);
  bool has(std::string_view name) const { return names.find(name) != names.end(); }

  bool runsAuto() const { return has(autoName); }
  bool adaptsOnRealScreen() const { return has(realScreenName); }
  bool supportsPrecisionTouch() const { return has(precisionTouchName); }
  bool supportsTextCaret() const { return has(textCaretName); }
  bool smoothsResize() const { return has(smoothResizeName); }
  bool takesMicInput() const { return has(micInputName); }
  bool installsMic() const { return has(micInstallName); }
  bool stacksFolders() const { return has(folderStackName); }
  bool updatesOnRequest() const { return has(hostUpdateName); }
  bool answersItemInfo() const { return has(itemInfoName); }
  bool switchesStayAwake() const { return has(stayAwakeName); }
  bool keepsAwakeClosed() const { return has(lidAwakeName); }
  bool enablesTerminal() const { return has(terminalEnableName); }
  bool takesUnlockSecret() const { return has(unlockSecretName); }

  // Each predicate's name and answer, in the order above.
  std::vector<std::pair<std::string_view, bool>> predicates() const;
  friend bool operator==(const HostCapabilities&, const HostCapabilities&) = default;
};

enum class MacCursorShape { arrow, text };
namespace MacCursorShapes {
// Text only when the value is the text "text"; every other value is the arrow.
MacCursorShape fromWire(const boost::json::value* shape);
// The shape's wire text: "arrow" or "text".
std::string_view wire(MacCursorShape shape);
}  // namespace MacCursorShapes

// The last tab the Mac reported as being reshaped, numbered so that a repeat still differs.
struct TabReshaping {
  int64_t tab = -1;
  int64_t serial = 0;
  TabReshaping next(int64_t newTab) const { return {newTab, serial + 1}; }
  friend bool operator==(const TabReshaping&, const TabReshaping&) = default;
};

// The last notice that another device took the Mac over; `serial` comes from
// the caller so that two notices about one device still differ.
struct MacTaken {
  std::string device;  // never empty: "another device" when the host names none
  int64_t serial = 1;
  static constexpr std::string_view anyDevice = "another device";
  // Needs "type" "mac_taken"; a missing, mistyped or blank "device" is `anyDevice`.
  static std::optional<MacTaken> fromJson(const boost::json::object& message, int64_t serial);
  std::string message() const;
  friend bool operator==(const MacTaken&, const MacTaken&) = default;
};

// The name of the device in a takeover notice: the trimmed "device" text, or
// "another device" when it is missing, of another type or blank.
std::string takeoverDevice(const boost::json::object& message);

}  // namespace tethra
