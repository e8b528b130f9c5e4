#pragma once
// How far the device has taken one terminal session's output. Frames may
// repeat or overlap bytes already taken, leave a hole after a lost link, or
// start a new generation with a snapshot; `receive` keeps what is shown free
// of gaps and repeats.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/Frames.h"

namespace tethra {

struct TerminalTab {
  struct Fresh {
    std::vector<uint8_t> bytes;
    friend bool operator==(const Fresh&, const Fresh&) = default;
  };
  struct Stale {
    friend bool operator==(const Stale&, const Stale&) = default;
  };
  struct Gap {
    friend bool operator==(const Gap&, const Gap&) = default;
  };
  using Accept = std::variant<Fresh, Stale, Gap>;

  uint32_t generation = 0;
  uint64_t fed = 0;    // the next byte expected
  uint64_t acked = 0;  // acknowledged to the Mac up to here
  bool started = false;
  std::optional<corvane::HostClock::time_point> lastFrame;  // the last frame that brought new bytes

  // `flags` are the frame header's; `at` the arrival time. Only a snapshot
  // places the stream and switches generations; a frame whose end does not fit
  // in 64 bits cannot be placed and is stale.
  Accept receive(const corvane::TerminalFramePrefix& prefix, uint8_t flags, std::span<const uint8_t> payload,
                 corvane::HostClock::time_point at);

  friend bool operator==(const TerminalTab&, const TerminalTab&) = default;
};

}  // namespace tethra
