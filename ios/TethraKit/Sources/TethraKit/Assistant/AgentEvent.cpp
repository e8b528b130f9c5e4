#include "TethraKit/Assistant/AgentEvent.h"

#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace {
constexpr std::array<std::string_view, AgentEvent::kindCount> kRaw{
    "accepted", "step", "reply", "image", "question", "answered", "error", "done",  "stopped", "reset", "taken_over",
    "mode",     "delta", "busy", "thinking", "said",  "asked",    "heard", "spoken", "card",    "find"};
}

const std::array<AgentEvent::Kind, AgentEvent::kindCount> AgentEvent::allKinds = [] {
  std::array<Kind, kindCount> all{};
  for (std::size_t i = 0; i < kindCount; ++i) all[i] = static_cast<Kind>(i);
  return all;
}();

std::string_view AgentEvent::rawValue(Kind k) { return kRaw[static_cast<std::size_t>(k)]; }

std::optional<AgentEvent::Kind> AgentEvent::kindFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kindCount; ++i)
    if (kRaw[i] == raw) return static_cast<Kind>(i);
  return std::nullopt;
}

std::optional<AgentEvent> AgentEvent::fromJson(const boost::json::object& m) {
  if (hm::textAt(m, "type") != "agent_event") return std::nullopt;
  auto raw = hm::textAt(m, "kind");
  auto kind = raw ? kindFromRaw(*raw) : std::nullopt;
  if (!kind) return std::nullopt;
  AgentEvent e;
  e.kind = *kind;
  e.text = hm::textAt(m, "text");
  if (auto image = hm::textAt(m, "image"))
    if (auto bytes = corvane::Base64::decode(*image)) e.image = SharedBytes(std::move(*bytes));
  e.id = hm::textAt(m, "id");
  e.options = hm::textsAt(m, "options").value_or(std::vector<std::string>{});
  if (const auto* card = hm::objectAt(m, "card")) e.card = AgentCard::fromJson(*card);
  return e;
}

}  // namespace tethra
