#pragma once
// A small busy indicator: eight dots in a ring, turning while it is shown.
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace corvane {

class BusySpinner : public QWidget {
 public:
  // `side` points square; the freshest dot is drawn in `color`, the others fade behind it.
  BusySpinner(int side, QColor color, QWidget* parent = nullptr);
  bool turning() const { return timer_.isActive(); }

 protected:
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
  QTimer timer_;
  int step_ = 0;
};

}  // namespace corvane
