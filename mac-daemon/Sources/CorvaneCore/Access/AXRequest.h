#pragma once
// One accessibility request against a mirrored window ("ax" message): read its elements, act on
// one, read or choose menus, read changes, the focused element or the recognised text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Access/AXFrame.h"

namespace corvane {

struct AXRequest {
  struct Snapshot {
    int64_t tab = 0;
    bool operator==(const Snapshot&) const = default;
  };
  struct SetValue {
    int64_t tab = 0;
    std::string element;  // an id from the latest snapshot of the tab, as sent
    std::string value;    // may be empty
    bool operator==(const SetValue&) const = default;
  };
  struct Press {
    int64_t tab = 0;
    std::string element;
    bool operator==(const Press&) const = default;
  };
  struct Menus {
    std::optional<int64_t> tab{};
    std::optional<std::string> app{};
    std::optional<std::string> only{};  // list only the top-level menu with this title
    bool titles = false;              // list only the titles of the top-level menus
    bool operator==(const Menus&) const = default;
  };
  struct Menu {
    std::optional<int64_t> tab;
    std::optional<std::string> app;
    std::vector<std::string> path;  // titles from the top-level menu down to the item, never empty
    bool operator==(const Menu&) const = default;
  };
  struct Changes {
    int64_t tab = 0;
    int64_t since = 0;
    bool tree = true;
    bool consume = true;
    AXEffectAsk effect;
    bool operator==(const Changes&) const = default;
  };
  struct Focus {
    int64_t tab = 0;
    bool operator==(const Focus&) const = default;
  };
  struct Text {
    int64_t tab = 0;
    std::optional<AXFrame> region;
    bool operator==(const Text&) const = default;
  };

  // Cases in their fixed order.
  std::variant<Snapshot, SetValue, Press, Menus, Menu, Changes, Focus, Text> value;

  // Reads the request from the message's own object (beside "type" and "id"); nothing when it
  // cannot be read. Never a partial request.
  static std::optional<AXRequest> decode(const boost::json::object& message);

  // The payload's tab; absent only for a menus or menu request without one.
  std::optional<int64_t> tab() const;
  // The app of a menus or menu request.
  std::optional<std::string_view> app() const;
  bool isMenu() const { return std::holds_alternative<Menus>(value) || std::holds_alternative<Menu>(value); }
  // The action name: "snapshot", "set_value", "press", "menus", "menu", "changes", "focus", "text".
  std::string_view label() const;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  bool operator==(const AXRequest&) const = default;
};

}  // namespace corvane
