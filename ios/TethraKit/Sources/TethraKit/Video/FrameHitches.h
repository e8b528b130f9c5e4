#pragma once
// Counts the screen refreshes the assistant's chat misses while it is open:
// a refresh is missed when more than one and a half frame durations passed
// since the previous display callback. Missed refreshes are tallied by what the
// chat was doing, reported every 10 s and when the chat closes; an opening
// trace logs each missed refresh of its first 1.5 s. Main thread only. Without
// a display link attached (as in `tethra`) nothing is measured or written.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Motion/DisplayLink.h"

namespace tethra {

// The host and the kit share one display link interface.
using DisplayLink = corvane::DisplayLink;

class FrameHitches {
 public:
  enum class Activity { idle, streaming, scrolling };
  static std::string_view rawValue(Activity a);
  static constexpr double reportEverySeconds = 10;
  static constexpr double openingSeconds = 1.5;

  static FrameHitches& shared();
  // `logLine` defaults to the viewer log; `displayNow` to the media clock in seconds.
  explicit FrameHitches(std::function<void(std::string_view)> logLine = nullptr,
                        std::function<double()> displayNow = nullptr);

  Activity activity() const { return activity_; }
  void setActivity(Activity a) { activity_ = a; }
  bool scrolling() const { return scrolling_; }
  void setScrolling(bool on);
  bool watching() const { return watching_; }
  void setWatching(bool on);
  // The display link whose callbacks are measured while watching.
  void attach(std::shared_ptr<DisplayLink> link) { link_ = std::move(link); }
  void startOpeningTrace(std::shared_ptr<DisplayLink> link, double at);
  void tick(const DisplayLink& link);

 private:
  void report(bool final);
  void log(const std::string& line) const;

  std::function<void(std::string_view)> logLine_;
  std::function<double()> displayNow_;
  Activity activity_ = Activity::idle;
  bool scrolling_ = false;
  bool watching_ = false;
  std::shared_ptr<DisplayLink> link_;
  std::optional<double> openingStart_;
  std::shared_ptr<DisplayLink> openingLink_;
  double lastTimestamp_ = 0;
  int64_t missed_ = 0;
  double worstMs_ = 0;
  int64_t frames_ = 0;
  double reportedAt_ = 0;
  struct Tally {
    int64_t missed = 0;
    double worst = 0;
  };
  std::map<Activity, Tally> byActivity_;
};

}  // namespace tethra
