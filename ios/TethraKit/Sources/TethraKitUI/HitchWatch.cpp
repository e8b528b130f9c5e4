#include "TethraKitUI/HitchWatch.h"

#include <boost/asio/post.hpp>

namespace tethra::ui {

std::shared_ptr<HitchWatch> HitchWatch::start(FrameHitches& meter, boost::asio::any_io_executor meterStrand,
                                              std::shared_ptr<corvane::QtDisplayLink> link,
                                              boost::asio::any_io_executor gui) {
  std::shared_ptr<HitchWatch> watch(new HitchWatch(meter, std::move(meterStrand), std::move(link), std::move(gui)));
  std::weak_ptr<HitchWatch> weak = watch;
  watch->follow_.set(true, watch->link_, [weak](double) {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    // The times of this refresh, read where it happened; measured where the meter lives.
    const double ts = self->link_->timestamp();
    const double target = self->link_->targetTimestamp();
    boost::asio::post(self->strand_, [weak, ts, target] {
      auto s = weak.lock();
      if (!s || s->stopped_) return;
      s->timestamp_ = ts;
      s->target_ = target;
      s->meter_.tick(*s);
    });
  });
  boost::asio::post(watch->strand_, [watch] {
    if (!watch->stopped_) watch->meter_.attach(watch);
  });
  return watch;
}

void HitchWatch::release() {
  stopped_ = true;
  follow_.set(false, link_, nullptr);
}

void HitchWatch::stop() {
  if (stopped_.exchange(true)) return;
  std::weak_ptr<HitchWatch> weak = weak_from_this();
  boost::asio::post(gui_, [weak] {
    if (auto self = weak.lock()) self->follow_.set(false, self->link_, nullptr);
  });
}

}  // namespace tethra::ui
