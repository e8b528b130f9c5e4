#pragma once
// Whether a stream's frames fit its budget at the frame rate in force, and the
// frame rate at which they would. An encoder at its quantiser's end cannot make
// a busy scene's frames smaller, so asking it for less does nothing: the budget
// is met only by fewer frames. Each delta frame is weighed against the most any
// budget in force over the second before it allowed: under its quality cap
// x264 takes about that long to bring its frames down to a budget that fell
// (its buffer was filled at the old rate), and a frame it had not shrunk yet is
// no frame that cannot shrink. A budget that keeps falling, as a goodput cap
// does while it measures a narrowed link, is judged as it falls, against what
// it allowed a second earlier. Over a second of delta frames, frames that together spend more than a tenth
// over those allowances, each counted at the rate the frames came at (the capture may bring them
// faster than the rate told the encoder), bring in at once a cap at the highest whole frame rate
// whose frames of that size fit the budget in force. That size is kept as the
// least the encoder made, with the share a frame was allowed when it made them:
// a capped rate follows a budget that falls further with its next frame only
// while the budget still allows each frame at least that share, since frames
// asked for less were never seen, and an encoder whose quantiser is free (x265
// that could not keep pace, frames made for a budget far above the link) makes
// them smaller; below it a new second of frames judges. Capped frames that come
// smaller lower the least size to theirs. A capped stream spends its larger
// share per frame, so it rises again (or the cap goes) once frames of that
// least size would fit with a fifth of the budget to spare. Keyframes do not
// count. A plain value: every call is given the time.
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
    int64_t budgetBps = 0;  // the most a budget in force over the `settle` seconds before it allowed
    bool operator==(const Sample&) const = default;
  };

  struct Mark {
    time_point at{};
    int64_t budgetBps = 0;  // the budget in force from `at` on
    bool operator==(const Mark&) const = default;
  };

  TrailingList<Sample> samples;  // delta frames at `fps`, the last second's, oldest first
  int64_t fps = 0;               // the frame rate the samples were encoded at
  std::optional<int64_t> cap;    // the frame rate the budget fits, below the stream's own
  std::optional<double> leastBits;  // bits a frame took when the frames did not fit, or less since, while capped
  std::optional<double> leastAllowed;  // bits a frame was allowed when the frames took `leastBits`
  // The budgets in force over the last `settle` seconds, oldest first: the first is the one in
  // force `settle` seconds ago.
  TrailingList<Mark> budgets;

  static constexpr double window = 1.0;
  // A verdict needs frames over this share of the window.
  static constexpr double minimumCover = 0.75;
  static constexpr int64_t minimumFrames = 5;
  static constexpr double overBudget = 1.1;
  // How long an encoder may take to follow a budget that moved.
  static constexpr double settle = 1.0;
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
  // The most the budgets in force over the `settle` seconds before `at` allow, with `budgetBps`
  // in force from `at`.
  int64_t allowance(int64_t budgetBps, time_point at);
  void note(int64_t bytes, bool keyframe, int64_t budgetBps, int64_t fps, int64_t fullFps, time_point at);
};

}  // namespace corvane
