#include "TethraKit/Connection/HostUpdateRecords.h"

#include <algorithm>
#include <cmath>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace {
constexpr std::pair<std::string_view, HostUpdateState::Phase> hostUpdatePhaseNames[] = {
    {"checking", HostUpdateState::Phase::checking},       {"current", HostUpdateState::Phase::current},
    {"downloading", HostUpdateState::Phase::downloading}, {"waiting", HostUpdateState::Phase::waiting},
    {"installing", HostUpdateState::Phase::installing},   {"failed", HostUpdateState::Phase::failed}};
}  // namespace

std::string_view HostUpdateState::rawValue(Phase phase) {
  for (const auto& [name, p] : hostUpdatePhaseNames)
    if (p == phase) return name;
  return {};
}

std::optional<HostUpdateState> HostUpdateState::fromJson(const boost::json::object& m) {
  const auto& names = hostUpdatePhaseNames;
  auto word = hm::textAt(m, "state");
  if (!word) return std::nullopt;
  for (const auto& [name, phase] : names)
    if (name == *word) return HostUpdateState{phase, hm::textAt(m, "to"), hm::numberAt(m, "progress"), hm::textAt(m, "reason")};
  return std::nullopt;
}

std::optional<std::string> HostUpdateAsk::updatedVersion(const std::optional<HostUpdateState>& was,
                                                         const std::optional<std::string>& from,
                                                         const std::optional<std::string>& to) {
  if (!was || !was->isUnderway() || !to || to->empty() || (from && *from == *to)) return std::nullopt;
  return shortVersion(*to);
}

std::string HostUpdateAsk::shortVersion(std::string_view version) {
  auto cut = version.find('(');
  if (cut == std::string_view::npos) return std::string(version);
  std::string_view head = version.substr(0, cut);
  const auto first = head.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string(version);
  head = head.substr(first, head.find_last_not_of(" \t") - first + 1);
  return std::string(head);
}

std::string HostUpdateAsk::updatedLabel(std::string_view version) {
  return "Mac updated to " + std::string(version);
}

std::optional<std::string> HostUpdateAsk::label(const std::optional<HostUpdateState>& state) {
  if (state && state->isUnderway()) return std::string(updatingLabel);
  return std::nullopt;
}

std::optional<HostUpdateBar> HostUpdateBar::of(const std::optional<HostUpdateState>& state, bool connected) {
  using P = HostUpdateState::Phase;
  if (!state || state->phase == P::checking || state->phase == P::current || state->phase == P::failed)
    return std::nullopt;
  if (state->phase != P::downloading || !connected) return HostUpdateBar{true, 0};
  double p = state->progress.value_or(0);
  if (!std::isfinite(p)) p = 0;
  return HostUpdateBar{false, std::clamp(p, 0.0, 1.0)};
}

}  // namespace tethra
