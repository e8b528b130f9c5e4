#include "CorvaneCore/Adapt/LadderSnapshot.h"

#include "CorvaneCore/Format.h"

namespace corvane {

LadderSnapshot::LadderSnapshot(const BitrateLadder& ladder, bool isPressured, std::string why, HostClock::time_point at)
    : index(ladder.index()), pressured(isPressured), reason(std::move(why)) {
  double factor = ladder.factor();
  factorPercent = Format::rounded(factor * 100);
  if (ladder.pressureSince()) pressureOpenMs = Format::millis(HostClock::seconds(at - *ladder.pressureSince()));
  if (ladder.cleanSince()) cleanForMs = Format::millis(HostClock::seconds(at - *ladder.cleanSince()));
  if (factor <= BitrateLadder::thirdRateBelow) {
    fpsCap = 20;
  } else if (factor <= BitrateLadder::halfRateBelow) {
    fpsCap = 30;
  }
}

std::optional<std::string> LadderSnapshot::pacingKey() const {
  if (isAtRest()) return std::nullopt;
  return std::to_string(index) + "|" + (fpsCap ? std::to_string(*fpsCap) : std::string("cheia")) + "|" +
         (pressured ? reason : std::string("não")) + "|" + (pressureOpenMs ? "aberta" : "fechada");
}

std::string LadderSnapshot::line() const {
  auto ago = [](const std::optional<int64_t>& ms) { return ms ? "há " + std::to_string(*ms) + " ms" : std::string("—"); };
  return "escada: fator " + std::to_string(factorPercent) + " % · cadência " +
         (fpsCap ? std::to_string(*fpsCap) + " fps" : std::string("cheia")) + " · pressão agora " +
         (pressured ? "sim (" + reason + ")" : std::string("não")) + " · pressão aberta " + ago(pressureOpenMs) +
         " · limpo " + ago(cleanForMs);
}

}  // namespace corvane
