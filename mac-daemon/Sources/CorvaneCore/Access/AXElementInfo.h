#pragma once
// One element of a window's accessibility tree as a snapshot lists it, and the
// snapshot itself. Frames are window-relative fractions (see AXFrame).
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Access/AXFrame.h"

namespace corvane {

struct AXElementInfo {
  std::string id;               // unique within one snapshot ("e1", "e2", ...)
  std::optional<int64_t> mark;  // the number the assistant acts on the element by
  std::string role;
  std::optional<std::string> subrole;
  std::optional<std::string> title;
  std::optional<std::string> value;
  std::optional<std::string> description;
  bool enabled = true;
  bool focused = false;
  std::optional<bool> selected;  // absent when the element reports no selection state
  AXFrame frame;
  std::vector<std::string> actions;
  // Only ever true or absent: an element whose value cannot be set says nothing.
  std::optional<bool> settable;

  AXElementInfo() = default;
  AXElementInfo(std::string id, std::optional<int64_t> mark, std::string role, std::optional<std::string> subrole,
                std::optional<std::string> title, std::optional<std::string> value,
                std::optional<std::string> description, bool enabled, bool focused, std::optional<bool> selected,
                AXFrame frame, std::vector<std::string> actions, bool settable);

  bool isSettable() const { return settable == true; }
  // A copy whose value is settable (true) or says nothing about it (false).
  AXElementInfo withSettable(bool settable) const;

  // "id", "role", "enabled", "focused", "frame", "actions" always; the optionals
  // when present; "settable" only as true.
  boost::json::object json() const;

  // Nothing unless "id" and "role" are text and "frame" holds four numbers
  // "x", "y", "w", "h"; every other key falls back to its default when it is
  // missing or of another type.
  static std::optional<AXElementInfo> from(const boost::json::object& json);
  static std::optional<AXElementInfo> from(const boost::json::value& json);

  bool operator==(const AXElementInfo&) const = default;
};

// The answer to a snapshot request; its JSON form is the snapshot answer of AXResult.
struct AXSnapshotInfo {
  int64_t tab = 0;
  std::vector<AXElementInfo> items;  // in the reader's list order (marks increase along it)
  bool truncated = false;            // the reader stopped at its item limit
  int64_t seq = 0;                   // the tab's picture-change sequence number at the time

  bool operator==(const AXSnapshotInfo&) const = default;
};

// The answer to a focus request.
struct AXFocusInfo {
  std::optional<int64_t> tab;
  std::optional<std::string> role;
  bool editable = false;     // the focused element takes typed text
  bool editingText = false;  // text is being edited in it

  // The complete focus answer: "ok", "action" "focus", "editable", "editingText",
  // and "tab" and "role" when set.
  boost::json::object json() const;

  bool operator==(const AXFocusInfo&) const = default;
};

// One run of text recognised in a tab's picture.
struct AXTextItem {
  std::string text;
  AXFrame frame;
  double confidence = 0;  // 0 to 1

  boost::json::object json() const;

  bool operator==(const AXTextItem&) const = default;
};

}  // namespace corvane
