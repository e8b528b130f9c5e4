#pragma once
// A plain native alert (a title, a message and a row of buttons) read from a prompt window's
// accessibility tree, so that a device can show it as a card with real buttons and a press on the
// device presses the same button on the Mac ("system_dialog").
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Geometry.h"

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

// The accessibility tree of one window, as the alert reader reads it.
struct DialogTree {
  std::string role;  // empty when unreadable
  std::optional<std::string> subrole;
  std::optional<std::string> value;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> identifier;
  std::vector<DialogTree> children;

  // The first of value, title and description that is present and not empty.
  std::string_view text() const;
  bool operator==(const DialogTree&) const = default;
};

struct SystemDialogButton {
  int64_t index = 0;  // among the alert's buttons, in tree order
  std::string title;
  bool isDefault = false;
  std::vector<int64_t> path;  // child indices from the window element down to the button
  bool operator==(const SystemDialogButton&) const = default;
};

struct SystemDialog {
  int64_t id = 0;  // the prompt's window number
  std::string title;
  std::string message;  // the other texts, one per line
  std::vector<SystemDialogButton> buttons;

  static constexpr std::string_view textRole = "AXStaticText";
  static constexpr std::string_view imageRole = "AXImage";
  static constexpr std::string_view buttonRole = "AXButton";
  static constexpr std::string_view defaultButtonId = "action-button-1";
  static constexpr std::size_t maxNodes = 24;
  static constexpr double frameSlack = 1;
  static constexpr std::chrono::seconds pressSettle{1};

  // The alert in a window's tree: at most 24 elements below the window, only texts, images and
  // buttons, at least one titled button. Nothing otherwise.
  static std::optional<SystemDialog> from(const DialogTree& window, int64_t id);
  // The one window of the prompt's process lying inside the prompt's frame (1 point of slack), when
  // it carries an alert whose message is still `message` (when given): its position in `within` and
  // its alert under the given id.
  static std::optional<std::pair<std::size_t, SystemDialog>> unique(
      const platform::Rect& promptFrame,
      const std::vector<std::pair<platform::Rect, std::optional<SystemDialog>>>& within, int64_t id,
      const std::optional<std::string>& message);

  SystemDialog with(int64_t newId) const;
  // A pressed alert still there a second after the press did not take the press.
  static bool isStuck(HostClock::time_point pressedAt, HostClock::time_point now);
  // The button at that index when its title is exactly the given one.
  std::optional<SystemDialogButton> button(int64_t index, std::string_view title) const;
  // "type" "system_dialog", "id", "title", "message", "buttons" [{"index", "title", "default"}].
  boost::json::object fields() const;

  bool operator==(const SystemDialog&) const = default;
};

}  // namespace corvane
