#pragma once
// The small dark window in which the owner pairs one more phone or tablet: the
// turning sphere with the dot code of the model's pairing secret, the typed
// code beside it and a waiting line; once a device pairs, "Connected" and
// "Done". The close button and "Done" end in the same place,
// the window's closer.
#include <QObject>
#include <QWidget>
#include <functional>
#include <QPoint>
#include <memory>
#include <optional>
#include <vector>

#include "CorvaneCore/Observed.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QGraphicsOpacityEffect;

namespace corvane {

class DashboardModel;
class PairingRingView;
class SymbolLabel;
class SymbolView;

// Watches its window's close, whatever asked for it, and runs `onClose` then.
class PairingWindowCloser : public QObject {
 public:
  std::function<void()> onClose;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class PairingWindow : public QWidget {
 public:
  static constexpr int width = 520, height = 680;
  static constexpr int ringSide = 340;
  static constexpr int fadeMs = 350;

  PairingWindow(std::shared_ptr<DashboardModel> model, PairingWindowCloser& closer);
  ~PairingWindow() override;

  // For tests: what the window shows now.
  QLabel* title() const { return title_; }
  QLabel* subtitle() const { return subtitle_; }
  QLabel* waiting() const { return waiting_; }
  QLabel* manualCode() const { return code_; }
  QWidget* codeCapsule() const { return capsule_; }
  QLabel* connected() const;
  // The green check before the paired line; it bounces at each change of the paired state.
  SymbolView* connectedCheck() const;
  QPushButton* done() const { return done_; }
  PairingRingView* ring() const { return ring_; }
  bool paired() const { return paired_; }
  // While the paired state changes: pictures of what the header and the footer showed before,
  // fading out over the new ones as those fade in.
  std::vector<QWidget*> leaving() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The window moves by dragging anywhere on its background.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void sync();

  std::shared_ptr<DashboardModel> model_;
  ObservationRegistrar::Observation secretWatch_, pairedWatch_;
  QWidget* header_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* waiting_ = nullptr;
  QWidget* capsule_ = nullptr;
  QLabel* code_ = nullptr;
  SymbolLabel* connected_ = nullptr;
  QPushButton* done_ = nullptr;
  QStackedWidget* footer_ = nullptr;
  PairingRingView* ring_ = nullptr;
  QGraphicsOpacityEffect* headerFade_ = nullptr;
  QGraphicsOpacityEffect* footerFade_ = nullptr;
  bool paired_ = false;
  bool synced_ = false;
  // Where the press that drags the window fell, from the window's top left; none while no drag runs.
  std::optional<QPoint> dragFrom_;
};

}  // namespace corvane
