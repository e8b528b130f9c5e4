#pragma once
// One answer to an accessibility request. Its JSON form is the body of the
// "ax" message; the message envelope adds "type" and the request's "id".
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/Access/AXChangesInfo.h"
#include "CorvaneCore/Access/AXElementInfo.h"
#include "CorvaneCore/Access/AXMenuItemInfo.h"

namespace corvane {

struct AXResult {
  struct Menus {
    std::vector<AXMenuItemInfo> items{};  // top-level menus with their items
    std::optional<std::string> app{};     // the app they belong to, when the answer names it
    bool operator==(const Menus&) const = default;
  };
  struct Text {
    std::vector<AXTextItem> items;
    bool operator==(const Text&) const = default;
  };
  // An action was carried out; the label of the request that did it.
  struct Done {
    std::string action;
    bool operator==(const Done&) const = default;
  };
  // The request failed; a short English sentence for the asker.
  struct Failure {
    std::string error;
    bool operator==(const Failure&) const = default;
  };

  // Cases in their fixed order.
  std::variant<AXSnapshotInfo, AXChangesInfo, Menus, AXFocusInfo, Text, Done, Failure> value;

  static AXResult done(std::string action) { return AXResult{Done{std::move(action)}}; }
  static AXResult failure(std::string error) { return AXResult{Failure{std::move(error)}}; }

  // "ok" always; "action" on every successful answer; the case's own keys.
  // A done answer writes only "ok" and "action", a failure only "ok" false and
  // "error", a menus answer keeps an empty "items" array.
  boost::json::object json() const;

  bool operator==(const AXResult&) const = default;
};

}  // namespace corvane
