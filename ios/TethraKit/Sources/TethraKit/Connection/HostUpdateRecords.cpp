#include "TethraKit/Connection/HostUpdateRecords.h"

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

}  // namespace tethra
