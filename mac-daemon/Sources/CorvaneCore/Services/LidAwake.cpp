#include "CorvaneCore/Services/LidAwake.h"

namespace corvane {

std::optional<LidThermal> lidThermalFromRaw(int64_t raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<LidThermal>(raw);
}

std::string_view raw(LidRelease release) {
  switch (release) {
    case LidRelease::batteryToStart: return "battery_low_start";
    case LidRelease::battery: return "battery_low";
    case LidRelease::hot: return "hot";
    case LidRelease::unknownCharge: return "unknown_charge";
    case LidRelease::refused: return "refused";
    case LidRelease::helperUnavailable: return "helper_unavailable";
  }
  return "refused";
}

std::optional<LidRelease> lidReleaseFromRaw(std::string_view text) {
  for (auto r : {LidRelease::batteryToStart, LidRelease::battery, LidRelease::hot, LidRelease::unknownCharge,
                 LidRelease::refused, LidRelease::helperUnavailable}) {
    if (raw(r) == text) return r;
  }
  return std::nullopt;
}

std::string logText(LidRelease release) {
  switch (release) {
    case LidRelease::batteryToStart:
      return "bateria abaixo de " + std::to_string(LidAwake::startMinimum) + " % para começar";
    case LidRelease::battery: return "bateria em " + std::to_string(LidAwake::keepMinimum) + " % ou menos";
    case LidRelease::hot: return "Mac quente";
    case LidRelease::unknownCharge: return "carga da bateria desconhecida";
    case LidRelease::refused: return "o macOS recusou";
    case LidRelease::helperUnavailable: return "o ajudante não respondeu";
  }
  return {};
}

std::string_view raw(LidHelperStatus status) {
  switch (status) {
    case LidHelperStatus::enabled: return "enabled";
    case LidHelperStatus::requiresApproval: return "requiresApproval";
    case LidHelperStatus::notRegistered: return "notRegistered";
    case LidHelperStatus::notFound: return "notFound";
  }
  return "notFound";
}

std::optional<LidHelperStatus> lidHelperStatusFromRaw(std::string_view text) {
  for (auto s : {LidHelperStatus::enabled, LidHelperStatus::requiresApproval, LidHelperStatus::notRegistered,
                 LidHelperStatus::notFound}) {
    if (raw(s) == text) return s;
  }
  return std::nullopt;
}

boost::json::object LidAwakeState::json() const {
  boost::json::object o{{"type", "lid_awake_state"}, {"on", on}, {"helper", raw(helper)}, {"active", active}};
  if (reason) o["reason"] = *reason;
  return o;
}

bool LidAwake::isOn(const std::optional<StoredValue>& stored) {
  if (!stored) return false;
  const bool* b = stored->as<bool>();
  return b && *b;
}

bool LidAwake::wanted(bool optionOn, int64_t devices) { return optionOn && devices > 0; }

LidRenewal LidAwake::renewal(bool wanted, LidHelperStatus helper) {
  if (!wanted) return LidRenewal::stop;
  switch (helper) {
    case LidHelperStatus::enabled: return LidRenewal::renew;
    case LidHelperStatus::requiresApproval: return LidRenewal::waitForApproval;
    case LidHelperStatus::notRegistered:
    case LidHelperStatus::notFound: return LidRenewal::stop;
  }
  return LidRenewal::stop;
}

bool LidAwake::onBattery(const std::optional<std::string>& providingSource) {
  return !(providingSource && *providingSource == acPower);
}

LidAwakeVerdict LidAwake::verdict(const PowerReading& reading, bool holding) {
  if (reading.thermal == LidThermal::serious || reading.thermal == LidThermal::critical) {
    return LidAwakeVerdict::releasing(LidRelease::hot);
  }
  if (!reading.onBattery) return LidAwakeVerdict::hold();
  if (!reading.percent) return LidAwakeVerdict::releasing(LidRelease::unknownCharge);
  if (holding) {
    return *reading.percent <= keepMinimum ? LidAwakeVerdict::releasing(LidRelease::battery) : LidAwakeVerdict::hold();
  }
  return *reading.percent < startMinimum ? LidAwakeVerdict::releasing(LidRelease::batteryToStart)
                                         : LidAwakeVerdict::hold();
}

bool LidAwake::leaseExpired(double renewedAt, double now) { return now - renewedAt >= leaseSeconds; }

bool LidAwake::sleepDisabled(std::string_view pmset) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t pos = 0;
  while (pos <= pmset.size()) {
    std::size_t end = pmset.find('\n', pos);
    if (end == std::string_view::npos) end = pmset.size();
    std::string_view line = pmset.substr(pos, end - pos);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size() && words.size() < 2) {
      while (i < line.size() && isBlank(line[i])) ++i;
      std::size_t start = i;
      while (i < line.size() && !isBlank(line[i])) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.size() == 2 && words[0] == "SleepDisabled" && words[1] == "1") return true;
    pos = end + 1;
  }
  return false;
}

std::optional<std::vector<std::string>> LidAwake::restoreArguments(bool previous) {
  if (previous) return std::nullopt;
  return std::vector<std::string>{"-a", "disablesleep", "0"};
}

}  // namespace corvane
