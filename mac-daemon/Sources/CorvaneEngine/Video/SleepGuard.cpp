#include "CorvaneEngine/Video/SleepGuard.h"

namespace corvane {

std::string_view SleepGuard::rawValue(Reason r) {
  return r == Reason::deviceConnected ? "aparelho conectado" : "opção ligada";
}

std::optional<SleepGuard::Reason> SleepGuard::reasonFor(bool optionOn, int64_t devices) {
  if (devices > 0) return Reason::deviceConnected;
  if (optionOn) return Reason::optionOn;
  return std::nullopt;
}

std::optional<std::string> SleepGuard::logLine(std::optional<Reason> from, std::optional<Reason> to) {
  if (from == to) return std::nullopt;
  if (!from) return "sono: trava ligada · " + std::string(rawValue(*to));
  if (!to) return std::string("sono: trava solta");
  return "sono: trava segue · " + std::string(rawValue(*to));
}

std::optional<std::string> SleepGuard::settle(State& s) {
  auto next = reasonFor(s.option, s.devices);
  auto line = logLine(s.reason, next);
  s.reason = next;
  if (next && !s.held) {
    s.held = s.assertions ? s.assertions->hold(assertionName) : std::nullopt;
    if (!s.held) return "sono: não consegui ligar a trava · " + std::string(rawValue(*next));
  }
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
