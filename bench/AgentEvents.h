#pragma once
// The assistant's events as the device's benchmarks feed them, at one fixed instant.
#include <chrono>
#include <string>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentEvent.h"

namespace benchagent {

inline const corvane::HostClock::WallTime kAt(std::chrono::hours(500'000));

inline tethra::AgentEvent event(tethra::AgentEvent::Kind kind, std::string text) {
  tethra::AgentEvent e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

}  // namespace benchagent
