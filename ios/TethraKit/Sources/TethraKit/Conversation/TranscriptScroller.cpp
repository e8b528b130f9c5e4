#include "TethraKit/Conversation/TranscriptScroller.h"

#include <algorithm>
#include <chrono>

#include "CorvaneCore/Async.h"

namespace tethra {

std::shared_ptr<TranscriptScroller> TranscriptScroller::make(boost::asio::any_io_executor main) {
  return std::shared_ptr<TranscriptScroller>(new TranscriptScroller(std::move(main)));
}

double TranscriptScroller::blockMinimum() const {
  return std::max(0.0, viewportHeight_ - 12 - (bottomPadding_ + 8));
}

void TranscriptScroller::later(double seconds, std::function<void(TranscriptScroller&)> job) {
  // Never cancelled: a newer wait does not stop an older one, and each runs its
  // sequence to the end (two quick turns each pin their own, the later last).
  const auto wait = std::chrono::duration_cast<corvane::HostClock::duration>(std::chrono::duration<double>(seconds));
  (void)corvane::schedule(main_, wait, [weak = weak_from_this(), job = std::move(job)] {
    if (auto self = weak.lock()) job(*self);
  });
}

void TranscriptScroller::command(Command c) {
  if (c.kind == Command::Kind::showRow) target_ = c.row;
  if (c.kind == Command::Kind::clearTarget) target_.reset();
  if (onCommand) onCommand(c);
}

void TranscriptScroller::turn(const std::string& turnId) {
  if (turnId == turn_) return;
  turn_ = turnId;
  if (!open_) return;
  fadingOff_ = true;
  changed();
  later(newTurnPause, [turnId](TranscriptScroller& self) {
    self.pin(turnId, false);
    self.fadingOff_ = false;
    self.shownTurn_ = turnId;
    self.changed();
  });
}

void TranscriptScroller::scrollToEnd(bool animated) {
  shownTurn_ = turn_;
  changed();
  pin(turn_, animated);
}

void TranscriptScroller::pin(const std::string& row, bool animated) {
  historyShown_ = false;
  atEnd_ = true;
  Command show{Command::Kind::showRow, row, animated ? std::optional<double>(pinEase) : std::nullopt};
  if (target_ == row) {
    // Told the same target again the list would not move: forget it first and
    // show the row right after.
    command(Command{Command::Kind::clearTarget, {}, std::nullopt});
    later(0, [show](TranscriptScroller& self) { self.command(show); });
    return;
  }
  command(show);
}

void TranscriptScroller::viewportMeasured(double height) {
  const double before = viewportHeight_;
  viewportHeight_ = height;
  changed();
  if (before > 0 && open_ && atEnd_)
    later(resizePause, [](TranscriptScroller& self) {
      if (self.atEnd_) self.scrollToEnd(true);
    });
}

void TranscriptScroller::turnMeasured(double height) {
  if (height == turnHeight_) return;
  turnHeight_ = height;
  followTheEnd();
}

void TranscriptScroller::bottomPadding(double padding) {
  if (padding == bottomPadding_) return;
  bottomPadding_ = padding;
  changed();
  followTheEnd();
}

void TranscriptScroller::followTheEnd() {
  if (!open_ || fadingOff_ || historyShown_ || turnHeight_ <= blockMinimum()) return;
  command(Command{Command::Kind::toBottom, {}, followEase});
  atEnd_ = true;
}

void TranscriptScroller::scrollBegan(bool byHand) {
  scrolling_ = true;
  if (byHand && !historyShown_) {
    historyShown_ = true;
    changed();
  }
}

void TranscriptScroller::scrollRested(double offsetY, double containerHeight, double insetTop, double contentHeight) {
  scrolling_ = false;
  atEnd_ = offsetY + containerHeight + insetTop >= contentHeight - endSlack;
}

}  // namespace tethra
