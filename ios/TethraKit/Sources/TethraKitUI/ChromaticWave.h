#pragma once
// The screen wave: a still of the display distorted by a chromatic ripple that
// spreads from a point near the panel, then fades away over the last 35 % of
// its time. "rodaziWave" is our CPU effect: each colour channel is moved
// along the ray from the origin by its own share of the ripple, never more
// than 80 points from where it was.
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra::ui {

struct WaveStart {
  QPointF origin;  // global points, top-left origin
  corvane::HostClock::time_point at;
  KitImage snapshot;  // shared, never copied
  double duration = 1.7;

  // Equal by instant and point; the still and the length take no part.
  friend bool operator==(const WaveStart& a, const WaveStart& b) { return a.at == b.at && a.origin == b.origin; }
};

namespace WaveMotion {
// The effect's tables, built once per process; later calls return at once.
void prepareShader();
bool shaderReady();
}  // namespace WaveMotion

namespace rodaziWave {
inline constexpr double maxSampleOffset = 80;  // points
// The wave at `progress` (0…1) over `still` (32 bits a pixel), `origin` in the still's own points, `scale`
// pixels a point, written into `out` (made the still's size and format when it is not).
void apply(const QImage& still, QImage& out, QPointF origin, double progress, double scale = 1);
// A run of one row's pixels, `x0` to `x1` inclusive.
struct Span {
  int y, x0, x1;
};
// The ripple alone, over an `out` that already holds the still; the runs it changed are added to `touched`.
void ripple(const QImage& still, QImage& out, QPointF origin, double progress, double scale, std::vector<Span>& touched);
QImage apply(const QImage& still, QPointF origin, double progress, double scale = 1);
}  // namespace rodaziWave

// One wave's frames: the still converted once to the painter's own pixel
// format, and one frame buffer used again for every frame.
class WaveFrames {
 public:
  explicit WaveFrames(WaveStart start);
  const WaveStart& start() const { return start_; }
  // One frame, as the view paints it, into `p` over `size` points; `frameOrigin` is the view's global top-left.
  void draw(QPainter& p, QSizeF size, QPointF frameOrigin, corvane::HostClock::time_point now);

 private:
  WaveStart start_;
  QImage still_;
  QImage frame_;
  // What the last frame changed, put back from the still before the next one.
  std::vector<rodaziWave::Span> touched_;
};

class ChromaticWave : public QWidget {
 public:
  ChromaticWave(WaveStart start, std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent = nullptr);

  static double progress(const WaveStart& s, corvane::HostClock::time_point now);
  static double opacity(double progress);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  WaveFrames frames_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Hold hold_;
  corvane::QtDisplayLink::Subscription ticks_;
};

}  // namespace tethra::ui
