#pragma once
// Whether a stream's frames fit its budget at the frame rate in force, and the
// frame rate at which they would. An encoder at its quantiser's end cannot make
// a busy scene's frames smaller, so asking it for less does nothing: the budget
// is met only by fewer frames. Over a second of delta frames under a budget
// that held steady (within a tenth, from 0.3 s after it moved), frames that together spend more than a
// tenth over what the budget in force at each of them allowed bring in at once
// a cap at the highest whole frame rate whose
// frames of that size fit. That size is kept as the least the encoder made: a
// capped stream spends its larger share per frame, so it rises again (or the
// cap goes) once frames of that least size would fit with a fifth of the
// budget to spare. Keyframes do not count. A plain value: every call is given
// the time.
#include <cstdint>
#include <optional>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/TrailingList.h"

namespace corvane {

struct FrameRateFit {
  using time_point = HostClock::time_point;

  struct Sample {
    time_point at{};
    int64_t bytes = 0;
    int64_t budgetBps = 0;  // the budget in force when it was encoded
    bool operator==(const Sample&) const = default;
  };

  TrailingList<Sample> samples;  // delta frames at `fps`, the last second's, oldest first
  int64_t fps = 0;               // the frame rate the samples were encoded at
  std::optional<int64_t> cap;    // the frame rate the budget fits, below the stream's own
  std::optional<double> leastBits;  // bits a frame took when the frames did not fit, while capped
  std::optional<int64_t> lastBudget;          // the budget the samples were measured against
  std::optional<time_point> settlesAt;        // frames before this follow a budget that moved

  static constexpr double window = 1.0;
  // A verdict needs frames over this share of the window.
  static constexpr double minimumCover = 0.75;
  static constexpr int64_t minimumFrames = 5;
  static constexpr double overBudget = 1.1;
  // A budget that moves by more than this ratio starts the measure again, from `settle`
  // seconds after the move.
  static constexpr double steadyBudget = 1.1;
  static constexpr double settle = 0.3;
  static constexpr double riseRoom = 0.8;
  static constexpr int64_t minimumFps = 5;

  // Folds in one encoded frame: `budgetBps` the budget its stream must fit,
  // `fps` the frame rate it was encoded at, `fullFps` the stream's frame rate
  // without this cap.
  FrameRateFit noting(int64_t bytes, bool keyframe, int64_t budgetBps, int64_t fps, int64_t fullFps,
                      time_point at) const&;
  FrameRateFit noting(int64_t bytes, bool keyframe, int64_t budgetBps, int64_t fps, int64_t fullFps,
                      time_point at) &&;

  bool operator==(const FrameRateFit&) const = default;

 private:
  void note(int64_t bytes, bool keyframe, int64_t budgetBps, int64_t fps, int64_t fullFps, time_point at);
};

}  // namespace corvane
