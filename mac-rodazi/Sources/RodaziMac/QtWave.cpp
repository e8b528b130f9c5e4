#include "RodaziMac/QtWave.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rodazi {

namespace {

class QtScreenCapture final : public platform::ScreenCapture {
 public:
  explicit QtScreenCapture(QObject* anchor) : anchor_(anchor) {}
  void shareableContent(bool, bool, platform::Completion<platform::ShareableContent> done) override {
    QMetaObject::invokeMethod(anchor_, [done] {
      platform::ShareableContent c;
      auto list = QGuiApplication::screens();
      for (int i = 0; i < list.size(); ++i) {
        auto g = list[i]->geometry();
        c.displays.push_back({platform::DisplayID(i + 1), g.width(), g.height(), {}});
      }
      done(c);
    }, Qt::QueuedConnection);
  }
  std::shared_ptr<platform::CaptureStream> makeStream(const platform::ContentFilter&,
                                                      const platform::StreamConfiguration&,
                                                      platform::StreamHandlers) override {
    return nullptr;
  }
  void captureSample(const platform::ContentFilter& filter, const platform::StreamConfiguration&,
                     platform::Completion<platform::FrameSample> done) override {
    QMetaObject::invokeMethod(anchor_, [display = filter.display, done] {
      auto list = QGuiApplication::screens();
      int index = int(display) - 1;
      if (index < 0 || index >= list.size())
        return done(platform::PlatformError{"SCStreamErrorDomain", -3801, "The display is not available for capture."});
      auto* screen = list[index];
      auto g = screen->geometry();
      auto image = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage().convertToFormat(QImage::Format_ARGB32);
      if (image.isNull()) return done(platform::PlatformError{"SCStreamErrorDomain", -3802, "The screen gave no picture."});
      auto buffer = std::make_shared<platform::PixelBuffer>();
      buffer->width = image.width();
      buffer->height = image.height();
      buffer->bytesPerRow = image.width() * 4;
      buffer->bytes.resize(std::size_t(buffer->bytesPerRow) * image.height());
      // ARGB32 is B, G, R, A in memory on a little-endian machine: the layout a BGRA buffer has.
      for (int y = 0; y < image.height(); ++y) std::memcpy(buffer->row(y), image.constScanLine(y), buffer->bytesPerRow);
      platform::FrameSample sample;
      sample.image = std::move(buffer);
      done(sample);
    }, Qt::QueuedConnection);
  }

 private:
  QPointer<QObject> anchor_;
};

// The least wave: the still, and a ring that grows from the orb across the screen in 1.7 s.
class WaveWidget final : public QWidget {
 public:
  WaveWidget()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    create();
    windowHandle()->setFlag(Qt::WindowTransparentForInput, true);
    tick_.setInterval(16);
    QObject::connect(&tick_, &QTimer::timeout, this, [this] { update(); });
  }
  void start(QImage still, QPointF origin) {
    still_ = std::move(still);
    origin_ = origin;
    clock_.start();
    tick_.start();
  }
  void stop() { tick_.stop(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!still_.isNull()) p.drawImage(rect(), still_);
    double t = std::min(1.0, clock_.elapsed() / double(WaveController::onScreen.count()));
    double reach = std::hypot(double(width()), double(height()));
    QPen pen(QColor(0x4F, 0x7C, 0xFF, int(200 * (1 - t))));
    pen.setWidthF(24 * (1 - t) + 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(origin_, reach * t, reach * t);
  }

 private:
  QImage still_;
  QPointF origin_;
  QElapsedTimer clock_;
  QTimer tick_;
};

class QtWaveOverlay final : public WaveOverlay {
 public:
  explicit QtWaveOverlay(QWidget* panel) : panel_(panel) {}
  void show(const platform::PixelBufferRef& still, const OrbGeometry::Rect& frame, OrbGeometry::Point origin,
            int64_t) override {
    QMetaObject::invokeMethod(panel_, [this, still, frame, origin] {
      if (!widget_) widget_ = new WaveWidget();
      double h = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().height() : 0;
      auto g = OrbGeometry::flipped(frame, h);
      widget_->setGeometry(int(g.x), int(g.y), int(g.width), int(g.height));
      QImage image;
      if (still)
        image = QImage(still->bytes.data(), still->width, still->height, still->bytesPerRow, QImage::Format_ARGB32).copy();
      widget_->start(std::move(image), QPointF(origin.x, origin.y));
      widget_->show();
      // Just below the panel: the panel goes back on top of it.
      if (panel_) panel_->raise();
    }, Qt::QueuedConnection);
  }
  void hide() override {
    QMetaObject::invokeMethod(panel_, [this] {
      if (!widget_) return;
      widget_->stop();
      widget_->hide();
    }, Qt::QueuedConnection);
  }

 private:
  QPointer<QWidget> panel_;
  WaveWidget* widget_ = nullptr;  // made and used on Qt's thread only
};

}  // namespace

std::shared_ptr<platform::ScreenCapture> makeQtScreenCapture(QObject* anchor) {
  return std::make_shared<QtScreenCapture>(anchor);
}

std::shared_ptr<WaveOverlay> makeQtWaveOverlay(QWidget* panel) { return std::make_shared<QtWaveOverlay>(panel); }

}  // namespace rodazi
