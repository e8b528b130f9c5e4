#pragma once
// What the on-Mac assistant is doing, as viewers and the pointer overlay see
// it: the windows it holds, its pointer, and the kinds of its events.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct AgentWindowInfo {
  int64_t tab = 0;
  int64_t windowId = 0;
  std::string app;  // "Zuro" for a tab without an application name
  std::string title;
  int64_t width = 0;
  int64_t height = 0;

  bool operator==(const AgentWindowInfo&) const = default;

  // Item of "agent_windows": all six keys always.
  boost::json::object json() const;
};

enum class AgentPointerAction { move, click, menu, down, drag, up, scroll, type };

namespace AgentPointerActions {
inline constexpr std::array<AgentPointerAction, 8> allCases{
    AgentPointerAction::move, AgentPointerAction::click, AgentPointerAction::menu, AgentPointerAction::down,
    AgentPointerAction::drag, AgentPointerAction::up,    AgentPointerAction::scroll, AgentPointerAction::type};
std::string_view rawValue(AgentPointerAction a);
std::optional<AgentPointerAction> from(std::string_view raw);  // exact, case-sensitive
}  // namespace AgentPointerActions

enum class AgentEventKind {
  accepted, step, reply, image, question, answered, error, done, stopped, reset, takenOver,
  mode, delta, busy, said, asked, find, heard, spoken, thinking, card, paused, resumed
};

namespace AgentEventKinds {
inline constexpr std::size_t count = 23;
extern const std::array<AgentEventKind, count> allCases;
std::string_view rawValue(AgentEventKind k);  // "taken_over" for takenOver
std::optional<AgentEventKind> from(std::string_view raw);
}  // namespace AgentEventKinds

// Which way the assistant's pointer arrow faces.
enum class PointerFacingSide { left, right };
std::string_view rawValue(PointerFacingSide s);

// Where the assistant's pointer should appear on the Mac's own screen. It never
// leaves the host: the engine hands it to the pointer overlay.
struct AgentPointerSighting {
  double x = 0;  // global screen points
  double y = 0;
  AgentPointerAction action = AgentPointerAction::move;
  std::string app;
  double glide = 0;  // seconds
  PointerFacingSide facing = PointerFacingSide::right;

  bool operator==(const AgentPointerSighting&) const = default;
};

}  // namespace corvane
