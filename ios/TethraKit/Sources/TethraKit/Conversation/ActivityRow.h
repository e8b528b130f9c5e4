#pragma once
// One run of the assistant's steps and thoughts as the transcript shows it:
// while it runs, a live status (her face, what she does now, her latest
// thought's first line, the step number and a clock read every second);
// once done, a one-line summary ("Done in 3 steps · 12 s") that unfolds into
// the steps counted by kind and her thoughts. Main strand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/ChatItems.h"
#include "TethraKit/Conversation/MarkdownCache.h"
#include "TethraKit/Motion/Motion.h"
#include "TethraKit/Panel/OrbMotion.h"

namespace tethra {

class ActivityRow {
 public:
  using WallTime = corvane::HostClock::WallTime;
  using time_point = corvane::HostClock::time_point;

  // Her face in the live status.
  static constexpr double faceSide = 34;
  static constexpr MotionPoint faceEyes{-0.4, -0.5};
  static constexpr OrbExpression::Value faceExpression = OrbExpression::thinking;
  static Motion switchMotion() { return Motion::easeOut(0.25); }
  static Motion unfoldMotion() { return Motion::easeOut(0.22); }
  static Motion phraseMotion() { return Motion::easeOut(0.2); }

  static constexpr std::string_view thoughtsOnly = "Her thoughts";
  static constexpr std::string_view onTheWay = "On the way";
  static constexpr std::string_view showLabel = "Show what she did";
  static constexpr std::string_view hideLabel = "Hide what she did";

  struct Live {
    std::string phrase;
    std::optional<std::string> detail;
    std::optional<std::string> stepText;  // "step 3", without steps none
    std::string clock;
    std::string accessibilityLabel;  // "Rodazi: " and the phrase
  };
  struct Thought {
    int64_t lineId = 0;
    MarkdownCache::Parsed text;
  };
  struct Finished {
    std::string title;  // headline(steps:)
    std::string time;   // elapsed(duration)
    std::string accessibilityLabel;
    std::vector<ActivityTally> cells;
    std::vector<Thought> thoughts;  // filled only while unfolded
  };

  ActivityRow(ActivityGroup group, bool live) : group_(std::move(group)), live_(live) {}

  // "Her thoughts", "Done in 1 step", "Done in 12 steps".
  static std::string headline(int64_t steps);
  // Seconds rounded half away from zero; negative "0 s"; up to 59 "42 s"; beyond, whole minutes rounded down.
  static std::string elapsed(double seconds);

  const ActivityGroup& group() const { return group_; }
  bool live() const { return live_; }
  bool expanded() const { return expanded_; }
  // The header's tap: folds or unfolds, animating the chevron and the details.
  void toggle(time_point now);
  // The chevron's turn (0 folded … 1 unfolded, half a turn) and the details' opacity at `now`.
  double unfolding(time_point now) const { return unfold_.value(now); }
  bool animating(time_point now) const { return unfold_.isAnimating(now); }

  // The clock's reading: whole seconds since the group started, as the
  // timeline that fires every second from `startedAt` shows them.
  std::string clock(WallTime now) const;
  // When the clock next changes its reading.
  WallTime nextTick(WallTime now) const;

  Live liveStatus(WallTime now) const;
  Finished finished(MarkdownCache& markdown) const;
  // The live status or the finished row in words, one line per drawn row.
  std::string plainText(WallTime now, MarkdownCache& markdown) const;

  // Equal when the groups hold equal lines and both are live or both not; unfolding takes no part.
  friend bool operator==(const ActivityRow& a, const ActivityRow& b) { return a.group_ == b.group_ && a.live_ == b.live_; }

 private:
  ActivityGroup group_;
  bool live_;
  bool expanded_ = false;
  Animated<double> unfold_{0.0};
};

}  // namespace tethra
