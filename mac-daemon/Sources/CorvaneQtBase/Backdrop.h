#pragma once
// What lies behind a translucent top-level window on the desktop, for glass
// that blurs it. Where a compositing manager runs, the desktop's windows
// below this one are read back from the X server (each redirected window
// keeps its own pixels, so the grab never sees this window or anything above
// it) and blurred; where none runs, translucent pixels would reach the
// screen as black, so the glass is drawn opaque in its fallback colour
// instead. Other platforms (offscreen) compose and have no desktop to read:
// the glass there stays as its caller draws it.
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRect>

class QPainter;
class QTimer;
class QWidget;

namespace corvane {

class Backdrop : public QObject {
 public:
  // Whether the X display has a compositing manager (the owner of
  // _NET_WM_CM_S<screen>); true off X11, where windows always compose.
  static bool composited();
  // The desktop's pixels in `area` (global, top-left) of the windows stacked
  // below the top-level window `below`; null off X11 or without a compositor.
  static QImage desktopBelow(const QWidget* below, const QRect& area);
  // A soft blur of `image` by about `radius` pixels, its size kept.
  static QImage blurred(const QImage& image, double radius);

  // The backdrop of `widget`'s window, made on first use and kept by the
  // window; it reads the desktop again every `refresh` while the window shows
  // and repaints the window when what lies behind (or the compositor) changed.
  static Backdrop* of(QWidget* widget);

  bool isComposited() const { return composited_; }
  // Fills `shape` (in the painter's coordinates on `widget`) with what lies
  // behind it: the blurred desktop where composited, `fallback` made opaque
  // where not. Returns false where it painted nothing (off X11, or the
  // desktop could not be read).
  bool paint(QPainter& p, const QWidget* widget, const QPainterPath& shape, QColor fallback);

  // How much what lies behind is blurred (pixels; below 1: not at all); `blurRadius` at first.
  void setBlurRadius(double radius);
  double blur() const { return radius_; }

  static constexpr const char* objectNameOfOne = "corvane-backdrop";
  static constexpr int refreshMs = 1000;
  static constexpr double blurRadius = 18;

 private:
  explicit Backdrop(QWidget* window);
  void renew();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QPointer<QWidget> window_;
  QTimer* timer_ = nullptr;
  bool composited_ = false;
  bool x11_ = false;
  QRect grabbed_;
  QImage raw_;
  QImage blurred_;
  double radius_ = blurRadius;
};

}  // namespace corvane
