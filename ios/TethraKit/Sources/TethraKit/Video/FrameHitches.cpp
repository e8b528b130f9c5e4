#include "TethraKit/Video/FrameHitches.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

std::string_view FrameHitches::rawValue(Activity a) {
  switch (a) {
    case Activity::idle: return "parado";
    case Activity::streaming: return "streaming";
    case Activity::scrolling: return "scrolling";
  }
  return "parado";
}

FrameHitches& FrameHitches::shared() {
  static FrameHitches meter;
  return meter;
}

FrameHitches::FrameHitches(std::function<void(std::string_view)> logLine, std::function<double()> displayNow)
    : logLine_(std::move(logLine)), displayNow_(std::move(displayNow)) {}

void FrameHitches::log(const std::string& line) const {
  if (logLine_) logLine_(line);
  else ViewerLog::log(line);
}

void FrameHitches::setScrolling(bool on) {
  scrolling_ = on;
  if (on) activity_ = Activity::scrolling;
  else if (activity_ == Activity::scrolling) activity_ = Activity::idle;
}

void FrameHitches::setWatching(bool on) {
  if (on == watching_) return;
  watching_ = on;
  if (on) {
    lastTimestamp_ = 0;
    missed_ = 0;
    worstMs_ = 0;
    frames_ = 0;
    byActivity_.clear();
    reportedAt_ = displayNow_ ? displayNow_() : corvane::HostClock::seconds(corvane::HostClock::now().time_since_epoch());
    return;
  }
  if (link_) link_->stop();
  link_.reset();
  report(true);
}

void FrameHitches::startOpeningTrace(std::shared_ptr<DisplayLink> link, double at) {
  openingLink_ = std::move(link);
  openingStart_ = at;
}

void FrameHitches::tick(const DisplayLink& l) {
  const double ts = l.timestamp();
  const double duration = l.targetTimestamp() - ts;
  const double gap = ts - lastTimestamp_;
  const bool missedOne = lastTimestamp_ > 0 && duration > 0 && duration * 1.5 < gap;
  auto wholeMs = [](double seconds) { return std::to_string(int64_t(std::trunc(seconds * 1000))); };
  if (openingStart_) {
    if (ts - *openingStart_ > openingSeconds) {
      openingStart_.reset();
      if (openingLink_) openingLink_->stop();
      openingLink_.reset();
      log("abertura · quadros traçados até +1500 ms");
    } else if (missedOne) {
      log("abertura · salto em +" + wholeMs(lastTimestamp_ - *openingStart_) + " ms: " + wholeMs(gap) +
          " ms sem quadro");
    }
  }
  if (link_ && &l == link_.get()) {
    ++frames_;
    if (lastTimestamp_ > 0) {
      if (missedOne) {
        ++missed_;
        worstMs_ = std::max(worstMs_, gap * 1000);
        auto& t = byActivity_[activity_];
        ++t.missed;
        t.worst = std::max(t.worst, gap * 1000);
      }
      if (ts - reportedAt_ >= reportEverySeconds) {
        report(false);
        reportedAt_ = ts;
      }
    }
  }
  lastTimestamp_ = ts;
}

void FrameHitches::report(bool final) {
  if (frames_ <= 0) return;
  std::vector<std::string> parts;
  for (const auto& [activity, t] : byActivity_)
    parts.push_back(std::string(rawValue(activity)) + " " + std::to_string(t.missed) + "×, pior " +
                    std::to_string(int64_t(std::trunc(t.worst))) + " ms");
  std::sort(parts.begin(), parts.end());
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : "; ") + p;
  std::string line = "quadros · " + std::to_string(frames_) + " desenhados · " + std::to_string(missed_) +
                     " perdidos · pior " + std::to_string(int64_t(std::trunc(worstMs_))) + " ms";
  if (!joined.empty()) line += " · " + joined;
  if (final) line += " · chat fechou";
  log(line);
  missed_ = 0;
  worstMs_ = 0;
  frames_ = 0;
  byActivity_.clear();
}

}  // namespace tethra
