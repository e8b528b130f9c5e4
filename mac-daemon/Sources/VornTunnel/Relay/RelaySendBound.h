#pragma once
// How many bytes a relay client may hold for its relay: about 100 ms of what
// the road to the relay has been taking, within a floor and a ceiling. QUIC
// counts what waits here as sent, so a queue sized in bytes alone hides half
// a second of delay from the rate control on a slow relay road; bounded in
// time it drops what the road cannot carry soon, the tunnel sees the loss and
// slows down, and relayed video adapts as direct video does.
//
// The drain rate is measured on the client's own writes: one frame is written
// at a time, and a write is done when the socket (held to its unsent low
// water) has taken it, so bytes over the time writes were under way is the
// rate the road takes bytes while there is a backlog. A write still under way
// counts its time with no bytes, so a relay that stops taking bytes brings the
// bound down to the floor. A plain value: every call is given the time.
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace corvane {

class RelaySendBound {
 public:
  using clock = std::chrono::steady_clock;

  // Room kept whatever the road does, for the tunnel's small packets beside
  // its stream (the relay's own frames are never held back at all).
  static constexpr std::size_t floorBytes = 16u << 10;
  // Most held at any rate: four whole batch messages, so that a fast but busy
  // road drops little.
  static constexpr std::size_t ceilingBytes = 384u << 10;
  // Seconds of drain the bound allows.
  static constexpr double span = 0.1;
  // Writes done within this many seconds make the measurement.
  static constexpr double window = 1.0;

  void writeStarted(clock::time_point at);
  void writeDone(std::size_t bytes, clock::time_point at);

  // Bytes per second the road took over the last second of writes; nothing
  // before a write was under way.
  std::optional<double> drainRate(clock::time_point at) const;
  // The most the client may hold at `at`.
  std::size_t limit(clock::time_point at) const;

 private:
  struct Done {
    clock::time_point at;
    std::size_t bytes;
    double busy;  // seconds the write was under way
  };
  std::deque<Done> done_;
  std::optional<clock::time_point> writing_;
};

}  // namespace corvane
