#pragma once
// The listening card's two layers: the glow that rises from the bottom edge
// and swells with the microphone level, drifting and breathing on its own,
// and the words heard so far (or the hint that letting go cancels).
#include <QColor>
#include <QRectF>
#include <QFont>
#include <QString>

#include <array>
#include <vector>

#include "TethraKit/Motion/Motion.h"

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
  // 26 points, semibold, in the rounded face.
  static QFont font();
  void paint(QPainter& p, const QRectF& frame) const;
  // These words taking over from `from` (heard before, under the same cancel
  // state): 0 shows only the old line, 1 only this one.
  void paint(QPainter& p, const QRectF& frame, const QString& from, double progress) const;
  // The same while the words come or go with their card, `shown` running from 0 (gone) to 1
  // (standing): they blur, fade and shrink about their middle as they leave, and grow back
  // out of the blur as they enter.
  void paint(QPainter& p, const QRectF& frame, const QString& from, double progress, double shown) const;

  // The words' blur-replace at `shown` (clamped to 0…1): blur radius in points, scale and opacity.
  struct Replace {
    double blur = 0;
    double scale = 1;
    double opacity = 1;
  };
  static Replace replace(double shown);
  static constexpr double replaceBlur = 8;
  static constexpr double replaceScale = 0.8;
  // The lines' box in `frame`: full width, resting `bottomInset` above the bottom.
  QRectF block(const QRectF& frame) const;

 private:
  std::vector<QString> lines(double width) const;
};

// The heard words as they change: the old line gives way to the new one over
// an ease-out of 0.2 s. Only a change of the words moves; the cancel hint
// coming or going is not animated here.
class WordsChange {
 public:
  using time_point = corvane::HostClock::time_point;
  static constexpr double duration = 0.2;

  // A new hold's first words show at once.
  void reset(const QString& text);
  // The words heard at `now`; the same words again change nothing.
  void show(const QString& text, time_point now);
  const QString& text() const { return text_; }
  const QString& from() const { return from_; }
  double progress(time_point now) const { return progress_.value(now); }
  bool isAnimating(time_point now) const { return progress_.isAnimating(now); }

 private:
  QString from_, text_;
  Animated<double> progress_{1.0};
};

}  // namespace tethra::ui
