#include "TethraKit/Connection/HostUpdateRecords.h"

#include <algorithm>
#include <cmath>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

std::optional<HostUpdateState> HostUpdateState::fromJson(const boost::json::object& m) {
  static constexpr std::pair<std::string_view, Phase> names[] = {
      {"checking", Phase::checking}, {"current", Phase::current},       {"downloading", Phase::downloading},
      {"waiting", Phase::waiting},   {"installing", Phase::installing}, {"failed", Phase::failed}};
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
  auto cut = to->find(" (");
  return cut == std::string::npos ? *to : to->substr(0, cut);
}

std::optional<std::string> HostUpdateAsk::label(const std::optional<HostUpdateState>& state) {
  if (state && state->isUnderway()) return std::string("Updating your Mac…");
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
