#include "TethraKitUI/OrbView.h"

#include <QPainter>

#include "CorvaneCore/HostClock.h"

namespace tethra::ui {

OrbView::OrbView(RodaziOrb orb, std::shared_ptr<corvane::QtDisplayLink> link, TouchGaze& gaze, double bleed,
                 QWidget* parent)
    : QWidget(parent), orb_(orb), link_(std::move(link)), gaze_(gaze), bleed_(bleed) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (orb_.paused) frozenAt_ = now();
  const int side = static_cast<int>(std::lround(orb_.side + 2 * bleed_));
  setFixedSize(side, side);
  // A gaze change redraws the orb between frames too.
  gazeWatch_ = gaze_.registrar()->observe("gaze", [this](std::string_view, corvane::ObservationRegistrar::Phase ph) {
    if (ph == corvane::ObservationRegistrar::Phase::didSet && !orb_.paused) update();
  });
}

double OrbView::now() { return corvane::referenceSeconds(corvane::HostClock::wallNow()); }

void OrbView::setOrb(const RodaziOrb& orb) {
  const double t = now();
  RodaziOrb next = orb;
  // The wake time is the view's own; a caller's new activity stamps it.
  next.wokeAt = orb_.wokeAt;
  next.activity = orb_.activity;
  next.setActivity(orb.activity, t);
  if (orb.wokeAt) next.wokeAt = orb.wokeAt;
  next.paused = orb_.paused;
  orb_ = next;
  follow();
  update();
}

void OrbView::setPaused(bool paused) {
  if (orb_.paused == paused) return;
  orb_.paused = paused;
  // Resumed, it continues where the clock is.
  frozenAt_ = paused ? std::optional<double>(now()) : std::nullopt;
  follow();
  update();
}

void OrbView::showEvent(QShowEvent*) { follow(); }
void OrbView::hideEvent(QHideEvent*) { follow(); }

// Frames come from the display link only while the orb is shown and not paused.
void OrbView::follow() {
  const bool wants = link_ && isVisible() && !orb_.paused;
  follow_.set(wants, link_, [this](double) { update(); });
}

MotionPoint OrbView::centre() const {
  const QPointF c = mapTo(window(), QPointF(width() / 2.0, height() / 2.0));
  return {c.x(), c.y()};
}

void OrbView::paintEvent(QPaintEvent*) {
  ++frames_;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A paused orb is drawn as it stands: its changes are taken at once.
  const OrbFace face = easing_.eased(orb_.face(frozenAt_.value_or(now()), centre(), gaze_.gaze()),
                                     corvane::HostClock::now(), !orb_.paused);
  face.paintOnGlass(p, QPointF(width() / 2.0, height() / 2.0), devicePixelRatioF());
}

}  // namespace tethra::ui
