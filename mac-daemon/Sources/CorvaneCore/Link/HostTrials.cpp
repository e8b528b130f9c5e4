#include "CorvaneCore/Link/HostTrials.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane {

std::array<bool HostTrials::*, 11> HostTrials::fields() const {
  return {&HostTrials::dedupesDeskPush, &HostTrials::limitsPromptPixels, &HostTrials::galleryOnlyToWatchers,
          &HostTrials::usesRealScreen,  &HostTrials::autoAsSmooth,       &HostTrials::fixesLinkAlarm,
          &HostTrials::fixesBlindStart, &HostTrials::recoversFpsCap,     &HostTrials::tracesAcks,
          &HostTrials::warmsResize,     &HostTrials::offersAuto};
}

bool HostTrials::isOnByDefault(std::string_view key) {
  return std::find(onByDefault.begin(), onByDefault.end(), key) != onByDefault.end();
}

HostTrials::HostTrials(const std::function<bool(std::string_view)>& isOn) {
  const auto f = fields();
  for (std::size_t i = 0; i < keys.size(); ++i) this->*f[i] = isOn(keys[i]);
}

HostTrials HostTrials::reading(const Lookup& defaults) {
  return HostTrials([&](std::string_view key) {
    if (auto stored = defaults(key)) return stored->boolReading();
    return isOnByDefault(key);
  });
}

std::vector<std::string> HostTrials::enabledKeys() const {
  std::vector<std::string> out;
  const auto f = fields();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (this->*f[i]) out.emplace_back(keys[i]);
  }
  return out;
}

std::optional<std::string> HostTrials::line() const {
  auto on = enabledKeys();
  if (on.empty()) return std::nullopt;
  return "testes ligados: " + Format::join(on, ", ");
}

}  // namespace corvane
