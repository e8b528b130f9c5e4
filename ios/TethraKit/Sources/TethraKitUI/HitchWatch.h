#pragma once
// The frame-hitch meter's display link on Linux: the views' one display link,
// held while the conversation is on screen, each of its ticks handed to the
// meter. The link ticks on the GUI thread and the meter lives on the client's
// main strand (the same thread in tests), so each tick's times are taken on
// the GUI thread and the measurement runs on the meter's strand. Stopping the
// watch (the meter does when the conversation closes) lets the shared link go;
// it never stops the link for the other views.
#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <memory>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Video/FrameHitches.h"

namespace tethra::ui {

class HitchWatch final : public DisplayLink, public std::enable_shared_from_this<HitchWatch> {
 public:
  // On the GUI thread: follows `link` and attaches itself to `meter` on its
  // strand. Ticks count once the meter watches (its measuring session runs).
  static std::shared_ptr<HitchWatch> start(FrameHitches& meter, boost::asio::any_io_executor meterStrand,
                                           std::shared_ptr<corvane::QtDisplayLink> link,
                                           boost::asio::any_io_executor gui);
  // On the GUI thread: lets the link go at once (the view went away).
  void release();

  // ---- the meter's side, on its strand
  double timestamp() const override { return timestamp_; }
  double targetTimestamp() const override { return target_; }
  void stop() override;
  bool isPaused() const override { return stopped_; }
  void setPaused(bool) override {}
  // GUI thread: whether the watch still holds the display link.
  bool following() const { return follow_.active(); }

 private:
  HitchWatch(FrameHitches& meter, boost::asio::any_io_executor meterStrand,
             std::shared_ptr<corvane::QtDisplayLink> link, boost::asio::any_io_executor gui)
      : meter_(meter), strand_(std::move(meterStrand)), link_(std::move(link)), gui_(std::move(gui)) {}

  FrameHitches& meter_;
  boost::asio::any_io_executor strand_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  boost::asio::any_io_executor gui_;
  corvane::QtDisplayLink::Follow follow_;  // GUI thread only
  std::atomic<bool> stopped_{false};
  double timestamp_ = 0;  // the meter's strand only
  double target_ = 0;
};

}  // namespace tethra::ui
