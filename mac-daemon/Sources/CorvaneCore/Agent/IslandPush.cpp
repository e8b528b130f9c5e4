#include "CorvaneCore/Agent/IslandPush.h"

#include <array>

namespace corvane {

namespace {
constexpr std::array<std::pair<IslandPhase, std::string_view>, 5> phaseNames{{
    {IslandPhase::working, "working"},
    {IslandPhase::asking, "asking"},
    {IslandPhase::done, "done"},
    {IslandPhase::stopped, "stopped"},
    {IslandPhase::error, "error"},
}};
}  // namespace

std::string_view IslandPhases::rawValue(IslandPhase p) {
  for (const auto& [phase, name] : phaseNames)
    if (phase == p) return name;
  return "working";
}

std::optional<IslandPhase> IslandPhases::from(std::string_view raw) {
  for (const auto& [phase, name] : phaseNames)
    if (name == raw) return phase;
  return std::nullopt;
}

boost::json::object IslandState::wire() const {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count();
  return {{"phase", IslandPhases::rawValue(phase)}, {"status", status}, {"message", message}, {"since", seconds}};
}

std::string_view IslandPush::rawValue(Event e) {
  switch (e) {
    case Event::start: return "start";
    case Event::update: return "update";
    case Event::end: return "end";
  }
  return "update";
}

boost::json::object IslandPush::wire() const {
  boost::json::object o{{"event", rawValue(event)}, {"ref", ref}, {"state", state.wire()}};
  if (!mac.empty()) o["mac"] = mac;
  if (quiet) o["quiet"] = true;
  if (attributes) {
    boost::json::object a;
    for (const auto& [k, v] : *attributes) a[k] = v;
    o["attributes"] = std::move(a);
  }
  if (alert) o["alert"] = boost::json::object{{"title", alert->title}, {"body", alert->body}};
  if (dismissAfterSeconds) o["dismissAfterSeconds"] = *dismissAfterSeconds;
  return o;
}

}  // namespace corvane
