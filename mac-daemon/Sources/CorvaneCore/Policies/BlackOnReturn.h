#pragma once
// The per-tab watch over the first frames after a window comes back into view, which can be black for a
// moment: the first black frame is replaced by the last good picture when one fits, later black frames
// are dropped, and a capture that stays black drives a few still shots until the picture returns.
#include <chrono>
#include <cstdint>
#include <set>
#include <variant>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct BlackOnReturn {
  // After arming, a black frame starts a recovery only within this time (inclusive).
  static constexpr std::chrono::seconds window{3};
  // Most still shots in one recovery.
  static constexpr int64_t attempts = 4;
  static constexpr std::chrono::milliseconds retryInterval{250};
  // Relative aspect difference (inclusive) at which a fallback picture still fits a frame.
  static constexpr double aspectTolerance = 0.02;

  struct Armed {
    HostClock::time_point at;
    friend bool operator==(const Armed&, const Armed&) = default;
  };
  struct Recovering {
    // Still shots judged so far.
    int64_t tries = 0;
    friend bool operator==(const Recovering&, const Recovering&) = default;
  };
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  using Phase = std::variant<Armed, Recovering, Idle>;

  enum class FrameVerdict : uint8_t {
    pass,        // send the frame
    substitute,  // send the fallback picture instead
    drop,        // send nothing
    cameBack,    // send the frame: the capture brought the picture back by itself
  };

  struct Retry {
    std::chrono::milliseconds after;
    friend bool operator==(const Retry&, const Retry&) = default;
  };
  struct Recovered {
    int64_t tries = 0;
    friend bool operator==(const Recovered&, const Recovered&) = default;
  };
  struct GaveUp {
    int64_t tries = 0;
    friend bool operator==(const GaveUp&, const GaveUp&) = default;
  };
  // The result belongs to no current recovery.
  struct Settled {
    friend bool operator==(const Settled&, const Settled&) = default;
  };
  using ShotVerdict = std::variant<Retry, Recovered, GaveUp, Settled>;

  struct Judged;
  struct Noted;

  Phase phase = Idle{};
  // Widths of frames from before the return; never judged.
  std::set<int64_t> ignoredWidths;
  // Recoveries started so far; late shot results of an older one are ignored.
  int64_t episode = 0;

  bool isRecovering() const { return std::holds_alternative<Recovering>(phase); }

  // A window came back. Without a good last picture there is nothing to substitute, so the watch is not
  // armed; a recovery in flight is left alone.
  BlackOnReturn arming(HostClock::time_point at, bool hasGoodFrame, std::set<int64_t> ignoringWidths) const;
  BlackOnReturn renewing(HostClock::time_point at) const;
  Judged judging(int64_t width, bool isBlack, bool hasFallback, HostClock::time_point at) const;
  // The result of one still shot of recovery `ofEpisode`.
  Noted noting(bool shotIsBlack, int64_t ofEpisode) const;
  BlackOnReturn abandoning(int64_t ofEpisode) const;
  // Whether a fallback picture has the frame's aspect within the tolerance.
  static bool fits(int64_t fallbackWidth, int64_t fallbackHeight, int64_t width, int64_t height);

  friend bool operator==(const BlackOnReturn&, const BlackOnReturn&) = default;

 private:
  BlackOnReturn idled() const;
};

struct BlackOnReturn::Judged {
  BlackOnReturn next;
  FrameVerdict verdict = FrameVerdict::pass;
  bool startsRecovery = false;
};

struct BlackOnReturn::Noted {
  BlackOnReturn next;
  ShotVerdict verdict;
};

}  // namespace corvane
