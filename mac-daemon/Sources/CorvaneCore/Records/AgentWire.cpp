#include "CorvaneCore/Records/AgentWire.h"

namespace corvane {

boost::json::object AgentWindowInfo::json() const {
  boost::json::object o;
  o.reserve(6);
  o["tab"] = tab;
  o["windowId"] = windowId;
  o["app"] = app;
  o["title"] = title;
  o["width"] = width;
  o["height"] = height;
  return o;
}

namespace AgentPointerActions {
namespace {
constexpr std::array<std::string_view, 8> kRaw{"move", "click", "menu", "down", "drag", "up", "scroll", "type"};
}
std::string_view rawValue(AgentPointerAction a) { return kRaw[static_cast<std::size_t>(a)]; }
std::optional<AgentPointerAction> from(std::string_view raw) {
  for (std::size_t i = 0; i < kRaw.size(); ++i)
    if (kRaw[i] == raw) return allCases[i];
  return std::nullopt;
}
}  // namespace AgentPointerActions

namespace AgentEventKinds {
namespace {
constexpr std::array<std::string_view, count> kRaw{
    "accepted", "step", "reply", "image", "question", "answered", "error", "done",  "stopped", "reset", "taken_over",
    "mode",     "delta", "busy", "said",  "asked",    "find",     "heard", "spoken", "thinking", "card", "paused",
    "resumed"};
constexpr std::array<AgentEventKind, count> makeAll() {
  std::array<AgentEventKind, count> all{};
  for (std::size_t i = 0; i < count; ++i) all[i] = static_cast<AgentEventKind>(i);
  return all;
}
}  // namespace
const std::array<AgentEventKind, count> allCases = makeAll();
std::string_view rawValue(AgentEventKind k) { return kRaw[static_cast<std::size_t>(k)]; }
std::optional<AgentEventKind> from(std::string_view raw) {
  for (std::size_t i = 0; i < count; ++i)
    if (kRaw[i] == raw) return static_cast<AgentEventKind>(i);
  return std::nullopt;
}
}  // namespace AgentEventKinds

std::string_view rawValue(PointerFacingSide s) { return s == PointerFacingSide::left ? "left" : "right"; }

}  // namespace corvane
