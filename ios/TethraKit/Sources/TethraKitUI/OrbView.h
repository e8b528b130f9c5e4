#pragma once
// The orb on screen: a widget that paints its `RodaziOrb` from the shared
// display link while it is shown and not paused. A paused orb holds no link
// and stays at the instant it was paused, eyes open. The widget is the orb's
// side plus a bleed on every edge, room for its glow.
#include <QWidget>

#include <memory>
#include <optional>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKitUI/OrbFace.h"

namespace tethra::ui {

class OrbView : public QWidget {
 public:
  OrbView(RodaziOrb orb, std::shared_ptr<corvane::QtDisplayLink> link, TouchGaze& gaze = TouchGaze::shared(),
          double bleed = 24, QWidget* parent = nullptr);

  const RodaziOrb& orb() const { return orb_; }
  void setOrb(const RodaziOrb& orb);
  void setPaused(bool paused);
  // Lets clicks reach what lies beneath (the bar's glyph).
  void setPassesClicks(bool passes) { setAttribute(Qt::WA_TransparentForMouseEvents, passes); }
  // The orb's centre in its window's points: the space the gaze tracker is fed
  // in, whatever the window's place on the screen.
  MotionPoint centre() const;
  // Frames painted so far.
  int frames() const { return frames_; }
  bool holdsLink() const { return follow_.active(); }

  // The orb's time: seconds since 1 January 2001 on the host's calendar clock.
  static double now();

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void follow();
  RodaziOrb orb_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  TouchGaze& gaze_;
  corvane::QtDisplayLink::Follow follow_;
  corvane::ObservationRegistrar::Observation gazeWatch_;
  double bleed_;
  std::optional<double> frozenAt_;
  OrbEasing easing_;
  int frames_ = 0;
};

}  // namespace tethra::ui
