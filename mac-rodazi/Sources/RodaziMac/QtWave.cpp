#include "RodaziMac/QtWave.h"

#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>

#include "TethraKitUI/ChromaticWave.h"
#include "TethraKitUI/ScreenReader.h"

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

// The still as the kit's wave view takes it: RGBA bytes, rows top to bottom.
tethra::KitImage kitImage(const platform::PixelBufferRef& still) {
  if (!still || still->width <= 0 || still->height <= 0) return nullptr;
  // Without alpha the fourth byte is padding: the still is then read as opaque.
  QImage bgra(still->bytes.data(), still->width, still->height, still->bytesPerRow,
              still->opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  QImage rgba = bgra.convertToFormat(QImage::Format_RGBA8888);
  auto image = std::make_shared<tethra::DecodedImage>();
  image->width = rgba.width();
  image->height = rgba.height();
  image->rgba.resize(std::size_t(image->width) * std::size_t(image->height) * 4);
  for (int y = 0; y < rgba.height(); ++y)
    std::memcpy(image->rgba.data() + std::size_t(y) * image->width * 4, rgba.constScanLine(y),
                std::size_t(image->width) * 4);
  return image;
}

// The overlay window: borderless, translucent, never focused, every click let through. Its
// content is the kit's wave view, made for each wave and removed when the wave ends.
class OverlayWindow final : public QWidget {
 public:
  OverlayWindow()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Nothing in it is for a reader: it only carries the wave over the live screen.
    tethra::ui::hideFromScreenReaders(this);
    create();
    windowHandle()->setFlag(Qt::WindowTransparentForInput, true);
  }
};

class QtWaveOverlay final : public WaveOverlay {
 public:
  QtWaveOverlay(QWidget* panel, std::shared_ptr<corvane::QtDisplayLink> link) : panel_(panel), link_(std::move(link)) {}
  void show(const platform::PixelBufferRef& still, const OrbGeometry::Rect& frame, OrbGeometry::Point origin,
            int64_t) override {
    QMetaObject::invokeMethod(panel_, [this, still, frame, origin] {
      if (!window_) window_ = new OverlayWindow();
      double h = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().height() : 0;
      auto g = OrbGeometry::flipped(frame, h);
      window_->setGeometry(int(g.x), int(g.y), int(g.width), int(g.height));
      delete content_;
      // The view takes its start in global top-left points: the screen's own origin moved by the screen's place.
      tethra::ui::WaveStart start{QPointF(g.x + origin.x, g.y + origin.y), corvane::HostClock::now(), kitImage(still),
                                  std::chrono::duration<double>(WaveController::onScreen).count()};
      content_ = new tethra::ui::ChromaticWave(std::move(start), link_, window_);
      content_->setGeometry(0, 0, int(g.width), int(g.height));
      content_->show();
      window_->show();
      // Just below the panel: the panel goes back on top of it.
      if (panel_) panel_->raise();
    }, Qt::QueuedConnection);
  }
  void makeWindow() override {
    QMetaObject::invokeMethod(panel_, [this] {
      if (!window_) window_ = new OverlayWindow();
    }, Qt::QueuedConnection);
  }
  void hide() override {
    QMetaObject::invokeMethod(panel_, [this] {
      if (!window_) return;
      window_->hide();
      delete content_;
    }, Qt::QueuedConnection);
  }
  QWidget* window() const { return window_; }

 private:
  QPointer<QWidget> panel_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  OverlayWindow* window_ = nullptr;                  // made and used on Qt's thread only
  QPointer<tethra::ui::ChromaticWave> content_;      // the wave under way, if any
};

}  // namespace

std::shared_ptr<platform::ScreenCapture> makeQtScreenCapture(QObject* anchor) {
  return std::make_shared<QtScreenCapture>(anchor);
}

std::shared_ptr<WaveOverlay> makeQtWaveOverlay(QWidget* panel, std::shared_ptr<corvane::QtDisplayLink> link) {
  return std::make_shared<QtWaveOverlay>(panel, std::move(link));
}

}  // namespace rodazi
