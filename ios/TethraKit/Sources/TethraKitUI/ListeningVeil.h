#pragma once
// The listening card's two layers: the glow that rises from the bottom edge
// and swells with the microphone level, drifting and breathing on its own,
// and the words heard so far (or the hint that letting go cancels).
#include <QColor>
#include <QRectF>
#include <QString>

#include <array>

class QPainter;

namespace tethra::ui {

struct SiriGlow {
  float level = 0;  // not clamped: a loud level reaches past the nominal glow

  // Seconds the glow has been on screen drive its drift (2.6 s each way) and breathing (1.6 s each way).
  double drift(double shownFor) const;
  double breathe(double shownFor) const;
  double opacity(double shownFor) const { return 0.75 + 0.25 * breathe(shownFor); }
  static const std::array<QColor, 3>& deep();

  void paint(QPainter& p, const QRectF& frame, double shownFor) const;
};

struct ListeningWords {
  QString text;
  bool cancelling = false;
  double bottomInset = 104;

  static constexpr double points = 26;
  static constexpr double padding = 32;
  static constexpr int maxLines = 5;

  QString line() const;
  QColor color() const;
  void paint(QPainter& p, const QRectF& frame) const;
};

}  // namespace tethra::ui
