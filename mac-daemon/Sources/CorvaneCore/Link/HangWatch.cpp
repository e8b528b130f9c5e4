#include "CorvaneCore/Link/HangWatch.h"

#include <charconv>
#include <cmath>

namespace corvane {

namespace {
double hangSecondsBetween(HostClock::time_point from, HostClock::time_point to) { return HostClock::seconds(to - from); }
int64_t truncated(double s) { return static_cast<int64_t>(std::trunc(s)); }
}  // namespace

HangProbe HangProbe::sending(HostClock::time_point at) const {
  if (sentAt) return *this;
  HangProbe p = *this;
  p.sentAt = at;
  p.checkedAt = at;
  p.isWarned = false;
  p.isHung = false;
  return p;
}

std::pair<HangProbe, std::optional<HangEvent>> HangProbe::answering(HostClock::time_point at) const {
  if (!sentAt) return {*this, std::nullopt};
  const double elapsed = hangSecondsBetween(*sentAt, at);
  HangProbe p(name);
  std::optional<HangEvent> event;
  if (elapsed >= HangWatch::slowAfter) event = HangEvent{HangEvent::Kind::slow, name, truncated(elapsed)};
  return {p, event};
}

std::pair<HangProbe, std::optional<HangEvent>> HangProbe::checking(HostClock::time_point at) const {
  if (!sentAt || isHung) return {*this, std::nullopt};
  HangProbe p = *this;
  const auto reference = checkedAt.value_or(*sentAt);
  if (hangSecondsBetween(reference, at) > HangWatch::maxGap) {
    // The watchdog itself was held up (or the Mac slept): do not judge this tick.
    p.checkedAt = at;
    return {p, std::nullopt};
  }
  p.checkedAt = at;
  const double d = hangSecondsBetween(*sentAt, at);
  if (d >= HangWatch::hungAfter) {
    p.isHung = true;
    p.isWarned = true;
    return {p, HangEvent{HangEvent::Kind::hung, name, truncated(d)}};
  }
  if (d >= HangWatch::warnAfter && !isWarned) {
    p.isWarned = true;
    return {p, HangEvent{HangEvent::Kind::waiting, name, truncated(d)}};
  }
  return {p, std::nullopt};
}

bool HangWatch::enabled(const std::optional<StoredValue>& stored) {
  return stored && stored->flag() == std::optional<bool>(true);
}

bool HangWatch::underAgent(const std::map<std::string, std::string, std::less<>>& environment) {
  auto it = environment.find("XPC_SERVICE_NAME");
  return it != environment.end() && it->second == agentLabel;
}

HangAction HangWatch::action(bool enabled, bool underAgent) {
  if (!enabled) return HangAction::shadow;
  return underAgent ? HangAction::relaunch : HangAction::outsideAgent;
}

std::string HangWatch::startLine(HangAction action, bool underAgent) {
  std::string word;
  switch (action) {
    case HangAction::shadow:
      word = "modo sombra";
      break;
    case HangAction::outsideAgent:
      word = "só registra";
      break;
    case HangAction::relaunch:
      word = "relança na trava";
      break;
  }
  return "vigia: ligado · " + word + " · " + (underAgent ? "dentro" : "fora") + " do agente de login";
}

std::string HangWatch::line(const HangEvent& event, std::optional<HangAction> action) {
  const std::string s = std::to_string(event.seconds);
  switch (event.kind) {
    case HangEvent::Kind::slow:
      return "vigia: " + event.name + " respondeu em " + s + " s";
    case HangEvent::Kind::waiting:
      return "vigia: " + event.name + " sem responder há " + s + " s";
    case HangEvent::Kind::hung:
      break;
  }
  std::string what = "modo sombra, não relanço";
  if (action == HangAction::outsideAgent) what = "host fora do agente de login, não relanço";
  if (action == HangAction::relaunch) what = "encerrando para o agente de login relançar";
  return "vigia: " + event.name + " travada há " + s + " s · " + what;
}

std::optional<int32_t> HostRelaunchPlans::managedPid(std::string_view report) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  std::size_t i = 0;
  while (i <= report.size()) {
    std::size_t nl = report.find('\n', i);
    if (nl == std::string_view::npos) nl = report.size();
    std::string_view line = trim(report.substr(i, nl - i));
    i = nl + 1;
    if (!line.starts_with("pid = ")) continue;
    std::string_view rest = trim(line.substr(6));
    if (rest.empty()) return std::nullopt;
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
      negative = rest.front() == '-';
      rest.remove_prefix(1);
    }
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (ec != std::errc{} || p != rest.data() + rest.size()) return std::nullopt;
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
  }
  return std::nullopt;
}

HostRelaunchPlan HostRelaunchPlans::decide(std::optional<std::string_view> report, int32_t myPid) {
  if (report && managedPid(*report) == std::optional<int32_t>(myPid)) return HostRelaunchPlan::kickstart;
  return HostRelaunchPlan::reopen;
}

}  // namespace corvane
