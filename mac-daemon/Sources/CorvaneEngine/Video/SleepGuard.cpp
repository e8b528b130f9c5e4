#include "CorvaneEngine/Video/SleepGuard.h"

namespace corvane {

std::optional<std::string> SleepGuard::settle(State& s) {
  auto next = reasonFor(s.option, s.devices);
  auto line = logLine(s.reason, next);
  s.reason = next;
  if (next && !s.held) {
    s.held = s.assertions ? s.assertions->hold(assertionName) : std::nullopt;
    if (!s.held) {
      if (s.refusalTold == next) return line;
      s.refusalTold = next;
      return "sono: não consegui ligar a trava · " + std::string(rawValue(*next));
    }
  }
  if (s.held || !next) s.refusalTold.reset();
  if (!next && s.held) {
    if (s.assertions) s.assertions->release(*s.held);
    s.held.reset();
  }
  return line;
}

SleepGuard::SleepGuard(std::shared_ptr<SleepAssertions> assertions) {
  state_.with([&](State& s) { s.assertions = std::move(assertions); });
}

bool SleepGuard::option() const {
  return state_.read([](const State& s) { return s.option; });
}

void SleepGuard::changing(const std::function<bool(State&)>& change) {
  // The platform calls happen under the lock, so changes from several threads
  // settle one after another; the line is written after it is released.
  auto line = state_.with([&](State& s) -> std::optional<std::string> {
    if (!change(s)) return std::nullopt;
    return settle(s);
  });
  if (line && onLog) onLog(*line);
}

void SleepGuard::setAssertions(std::shared_ptr<SleepAssertions> assertions) {
  changing([&](State& s) {
    if (s.held && s.assertions) s.assertions->release(*s.held);
    bool wasHeld = s.held.has_value();
    s.held.reset();
    s.assertions = std::move(assertions);
    return wasHeld;
  });
}

void SleepGuard::setOption(bool on) {
  changing([&](State& s) {
    if (s.option == on) return false;
    s.option = on;
    return true;
  });
}

void SleepGuard::setDevices(int64_t count) {
  changing([&](State& s) {
    s.devices = count;
    return true;
  });
}

void SleepGuard::stop() {
  changing([](State& s) {
    s.option = false;
    s.devices = 0;
    return true;
  });
}

}  // namespace corvane
