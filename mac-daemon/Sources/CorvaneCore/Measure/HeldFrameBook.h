#pragma once
// Frames the video path held back instead of encoding: per tab the one frame held
// now and why, and per second how many held frames went out late (delayed) or
// never (dropped), by cause, plus the still refreshes sent.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

struct HoldCause {
  enum Value : uint8_t { gate, inFlight };
  static constexpr std::array<Value, 2> allCases{gate, inFlight};

  constexpr HoldCause(Value v = gate) : value(v) {}
  constexpr operator Value() const { return value; }

  // `inFlight` when more than one frame is in flight, else `gate`.
  static HoldCause of(int64_t framesInFlight) { return HoldCause(framesInFlight > 1 ? inFlight : gate); }
  std::string_view raw() const { return value == gate ? "portão" : "voo"; }
  static std::optional<HoldCause> fromRaw(std::string_view raw);

  Value value;
};

struct HeldFrameCounts {
  // Indexed by `HoldCause`; a cause never counted holds 0.
  std::array<int64_t, 2> dropped{};
  std::array<int64_t, 2> delayed{};
  int64_t refreshed = 0;

  HeldFrameCounts dropping(HoldCause cause) const {
    HeldFrameCounts c = *this;
    ++c.dropped[cause];
    return c;
  }
  HeldFrameCounts delaying(HoldCause cause) const {
    HeldFrameCounts c = *this;
    ++c.delayed[cause];
    return c;
  }
  // " · descartados portão N voo N · atrasados portão N voo N · refresh N"
  std::string suffix() const;

  bool operator==(const HeldFrameCounts&) const = default;
};

struct HeldFrameBook {
  // `frame` is the captured frame's id (a monotonic number the capture path gives
  // each frame), never an object's address.
  struct Hold {
    uint64_t frame = 0;
    HoldCause cause;
    bool operator==(const Hold&) const = default;
  };

  std::map<int64_t, Hold> holding;  // by tab id
  HeldFrameCounts counts;

  HeldFrameBook refusing(int64_t tab, uint64_t frame, HoldCause cause) const;
  HeldFrameBook admitting(int64_t tab, uint64_t frame) const;
  HeldFrameBook marking(int64_t tab, uint64_t frame) const;
  HeldFrameBook refreshing(int64_t n) const;
  // The counts so far, and the same holds with zeroed counts.
  std::pair<HeldFrameCounts, HeldFrameBook> taking() const;

  bool operator==(const HeldFrameBook&) const = default;
};

}  // namespace corvane
