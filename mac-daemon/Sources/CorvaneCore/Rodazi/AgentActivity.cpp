#include "CorvaneCore/Rodazi/AgentActivity.h"

#include <fmt/format.h>


#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {
namespace {

constexpr std::array<std::string_view, AgentActivity::kindCount> kActivityKindNames = {
    "process", "ready", "turnStarted", "thinking", "toolStarted", "toolFinished", "turnEnded", "error", "effort",
    "judge"};

std::optional<std::string> activityText(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().get_string());
}

// A whole number only: booleans, strings and fractions count as absent.
std::optional<int64_t> activityWholeNumber(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_bool()) return std::nullopt;
  return jr::integer(it->value());
}

}  // namespace

AgentActivity::AgentActivity(Kind kind, std::optional<std::string> turn, std::string text,
                             std::optional<std::string> detail, std::optional<int64_t> milliseconds,
                             std::optional<HostClock::WallTime> at)
    : id(newId()),
      kind(kind),
      turn(std::move(turn)),
      text(std::move(text)),
      detail(std::move(detail)),
      milliseconds(milliseconds),
      at(at.value_or(HostClock::wallNow())) {}

std::string AgentActivity::newId() {
  auto b = Crypto::randomBytes(16);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02X}", b[i]);
  }
  return out;
}

std::string_view AgentActivity::rawValue(Kind kind) { return kActivityKindNames[static_cast<std::size_t>(kind)]; }

std::optional<AgentActivity::Kind> AgentActivity::kindFrom(std::string_view raw) {
  for (std::size_t i = 0; i < kActivityKindNames.size(); ++i)
    if (kActivityKindNames[i] == raw) return static_cast<Kind>(i);
  return std::nullopt;
}

std::optional<AgentActivity> AgentActivity::from(std::string_view event, std::optional<std::string> turn,
                                                 const boost::json::object& o) {
  if (event == "thinking")
    return AgentActivity(Kind::thinking, std::move(turn), activityText(o, "text").value_or(""));
  if (event == "thinking_level") {
    auto text = activityText(o, "from").value_or("?") + " \u2192 " + activityText(o, "to").value_or("?");
    return AgentActivity(Kind::effort, std::move(turn), std::move(text), activityText(o, "why"));
  }
  if (event == "tool") {
    auto name = activityText(o, "name").value_or("?");
    if (activityText(o, "phase") == "end")
      return AgentActivity(Kind::toolFinished, std::move(turn), std::move(name), activityText(o, "result"),
                           activityWholeNumber(o, "ms"));
    return AgentActivity(Kind::toolStarted, std::move(turn), std::move(name), activityText(o, "args"));
  }
  return std::nullopt;
}

}  // namespace corvane
