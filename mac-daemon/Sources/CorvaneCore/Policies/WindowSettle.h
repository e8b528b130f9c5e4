#pragma once
// When a resized or moved Mac window has come to rest: a polled frame that
// reached its requested size, a quiet watch over a reshaping window, and the
// count of one window's reshape notifications. Plain values, no side effects.
#include <chrono>
#include <cstdint>
#include <optional>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Geometry.h"

namespace corvane::WindowSettle {

// Largest difference per dimension (exclusive) that can still count as reached.
inline constexpr double tolerance = 4;

// An exact size counts at once; a size within the slack only when this
// reading equals the one before it in all four values.
bool isSettled(const platform::Rect& frame, const std::optional<platform::Rect>& previous,
               const platform::Size& target);
// The last reading when there was one, else the frame already known.
platform::Rect fallback(const std::optional<platform::Rect>& last, const platform::Rect& known);

// A watch over a reshaping window's frame.
struct Quiet {
  static constexpr HostClock::duration still = std::chrono::milliseconds(120);
  static constexpr HostClock::duration grace = std::chrono::milliseconds(400);
  static constexpr HostClock::duration limit = std::chrono::milliseconds(1500);

  struct Verdict {
    enum class Kind { settled, gaveUp, waiting };
    Kind kind = Kind::waiting;
    // Always set for `settled`, possibly for `gaveUp`, never for `waiting`.
    std::optional<platform::Rect> reading;

    static Verdict settledAt(const platform::Rect& frame) { return {Kind::settled, frame}; }
    static Verdict gaveUpAt(const std::optional<platform::Rect>& frame) { return {Kind::gaveUp, frame}; }
    static Verdict keepWaiting() { return {Kind::waiting, std::nullopt}; }

    bool gaveUp() const { return kind == Kind::gaveUp; }
    std::optional<platform::Rect> frame() const { return kind == Kind::waiting ? std::nullopt : reading; }
    bool operator==(const Verdict&) const = default;
  };

  platform::Rect from;
  HostClock::time_point began;
  std::optional<platform::Rect> frame;  // the latest reading that differed from the one before
  HostClock::time_point since;          // when `frame` last changed

  Quiet(const platform::Rect& from, HostClock::time_point at) : from(from), began(at), since(at) {}

  // An absent reading (the frame could not be read) changes nothing.
  Quiet noting(const std::optional<platform::Rect>& reading, HostClock::time_point at) const;
  Verdict verdict(HostClock::time_point at) const;
  bool operator==(const Quiet&) const = default;
};

// The run of reshape notifications of one window.
struct Reshape {
  // The caller's pause between a watch's verdict and judging the run.
  static constexpr HostClock::duration redraw = std::chrono::milliseconds(120);

  bool holds = false;   // some notification of the run was a resize
  int64_t touches = 1;  // notifications in the run

  struct Touch;
  // `previous` absent: no run is open for the window.
  static Touch touching(const std::optional<Reshape>& previous, bool resized);
  // Whether a finished watch still describes the latest notification.
  bool finishes(int64_t seen, bool gaveUp) const { return touches == seen || gaveUp; }
  bool operator==(const Reshape&) const = default;
};

struct Reshape::Touch {
  Reshape next;
  bool startsSettle = false;  // this notification opened the run
  bool mutes = false;         // the run's first resize: the tab's video is covered
  bool operator==(const Touch&) const = default;
};

}  // namespace corvane::WindowSettle
