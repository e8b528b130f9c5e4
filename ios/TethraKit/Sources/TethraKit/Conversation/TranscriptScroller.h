#pragma once
// Where the conversation's list scrolls. Each new turn (the owner's new
// message) starts on a clean page: its block is pinned with its top at the top
// of the list, the history above it stays hidden until the owner scrolls back
// by hand, and a turn that grows taller than the room is followed to its end.
// A pure controller on the main strand: the view reports what happened
// (measurements, scroll phases, the transcript's turn) and carries out the
// commands it is given; every wait goes through the host clock, so tests run
// it in virtual time.
#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tethra {

class TranscriptScroller : public std::enable_shared_from_this<TranscriptScroller> {
 public:
  struct Command {
    enum class Kind {
      showRow,      // bring the row named `row` to the top edge
      clearTarget,  // forget the row the list was last told to show
      toBottom,     // go to the bottom edge
    };
    Kind kind = Kind::showRow;
    std::string row;
    // The ease-out's length in seconds; none: at once, without animation.
    std::optional<double> easeOut;
    friend bool operator==(const Command&, const Command&) = default;
  };

  // The pause between a new turn's fade-out and its pin, and the wait before a
  // list whose height changed is pinned again.
  static constexpr double newTurnPause = 0.26;
  static constexpr double resizePause = 0.35;
  static constexpr double pinEase = 0.3;
  static constexpr double followEase = 0.2;
  // A scroll that rests this close to the bottom counts as at the end.
  static constexpr double endSlack = 80;

  static std::shared_ptr<TranscriptScroller> make(boost::asio::any_io_executor main);

  // The list's moves, for the view to carry out.
  std::function<void(const Command&)> onCommand;
  // What the view draws from (the opacities, the block's minimum) changed.
  std::function<void()> onChange;

  // ---- events
  // The conversation is on screen (or no longer): turns, following and
  // height changes do nothing while it is not.
  void setOpen(bool open) { open_ = open; }
  // The transcript's turn id, on every change of the transcript. A new one
  // while open fades the list out and pins the new turn `newTurnPause` later;
  // while closed it is only remembered for the next opening.
  void turn(const std::string& turnId);
  // Shows the current turn: `shownTurn` set at once, then pinned. The view
  // calls it when the list is first shown and at every opening.
  void scrollToEnd(bool animated);
  // The list's visible height, as measured.
  void viewportMeasured(double height);
  // The current turn's block height, as measured.
  void turnMeasured(double height);
  // The room kept under the last row for the caller's input bar.
  void bottomPadding(double padding);
  // A scroll began; `byHand` when the owner moved the list.
  void scrollBegan(bool byHand);
  // A scroll came to rest with this geometry.
  void scrollRested(double offsetY, double containerHeight, double insetTop, double contentHeight);

  // ---- what the view draws from
  bool atEnd() const { return atEnd_; }
  bool fadingOff() const { return fadingOff_; }
  bool historyShown() const { return historyShown_; }
  bool historyVisible() const { return historyShown_ && !fadingOff_; }
  const std::string& shownTurn() const { return shownTurn_; }
  const std::string& currentTurn() const { return turn_; }
  double viewportHeight() const { return viewportHeight_; }
  double turnHeight() const { return turnHeight_; }
  // Whether a scroll is under way (the frame-hitch meter's `scrolling`).
  bool scrolling() const { return scrolling_; }
  // The block of `turnId` shows only while it is the turn pinned and no new one fades in.
  double blockOpacity(const std::string& turnId) const { return turnId == shownTurn_ && !fadingOff_ ? 1 : 0; }
  // The current turn's block is at least this tall: the room the list shows.
  double blockMinimum() const;

 private:
  explicit TranscriptScroller(boost::asio::any_io_executor main) : main_(std::move(main)) {}
  void pin(const std::string& row, bool animated);
  void followTheEnd();
  void later(double seconds, std::function<void(TranscriptScroller&)> job);
  void command(Command c);
  void changed() {
    if (onChange) onChange();
  }

  boost::asio::any_io_executor main_;
  bool open_ = false;
  std::string turn_ = "turn-0";
  bool atEnd_ = true;
  bool fadingOff_ = false;
  bool historyShown_ = false;
  bool scrolling_ = false;
  std::string shownTurn_;
  double viewportHeight_ = 0;
  double turnHeight_ = 0;
  double bottomPadding_ = 0;
  std::optional<std::string> target_;
};

}  // namespace tethra
