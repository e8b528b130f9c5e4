#include "TethraKitUI/TabVideoView.h"

#include <QPainter>

#include "CorvaneCore/HostClock.h"

namespace tethra::ui {

TabVideoView::TabVideoView(std::shared_ptr<VideoRenderer> renderer, std::shared_ptr<corvane::QtDisplayLink> link,
                           QWidget* parent)
    : QWidget(parent),
      renderer_(std::move(renderer)),
      layer_(renderer_ ? std::dynamic_pointer_cast<DecodingDisplayLayer>(renderer_->layer()) : nullptr),
      link_(std::move(link)) {
  // Every pixel is painted here: Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(64, 48);
}

void TabVideoView::setMessage(const QString& text) {
  if (text == message_) return;
  message_ = text;
  markChanged();
}

void TabVideoView::markChanged() {
  ++repaints_;
  update();
}

void TabVideoView::refresh() {
  if (!layer_) return;
  const auto stream = renderer_->size();
  auto frame = layer_->presenter().latest(corvane::HostClock::now());
  // A picture of another size than the stream's belongs to what was flushed.
  const bool current = frame && int64_t(stream.width) == frame->width && int64_t(stream.height) == frame->height;
  if (!current) {
    if (image_.isNull()) return;
    image_ = QImage();
    shownSerial_ = 0;
    markChanged();
    return;
  }
  if (frame->serial == shownSerial_) return;
  shownSerial_ = frame->serial;
  pictureW_ = frame->width;
  pictureH_ = frame->height;
  // The image reads the layer's bytes in place and keeps them alive while it lives.
  auto* keep = new std::shared_ptr<const PresentedFrame>(frame);
  image_ = QImage(
      frame->rgba.data(), int(frame->width), int(frame->height), int(frame->width * 4), QImage::Format_RGBA8888,
      [](void* held) { delete static_cast<std::shared_ptr<const PresentedFrame>*>(held); }, keep);
  markChanged();
}

PictureFit::Rect TabVideoView::pictureRect() const {
  if (image_.isNull()) return {};
  return PictureFit::fit(width(), height(), double(pictureW_), double(pictureH_));
}

std::optional<PictureFit::TabPoint> TabVideoView::tabPoint(QPointF at) const {
  return PictureFit::tabPoint(pictureRect(), at.x(), at.y());
}

std::optional<PictureFit::TabPoint> TabVideoView::clampedTabPoint(QPointF at) const {
  return PictureFit::clampedTabPoint(pictureRect(), at.x(), at.y());
}

void TabVideoView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  const auto r = pictureRect();
  if (!image_.isNull() && !r.empty()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, r.width != pictureW_ || r.height != pictureH_);
    p.drawImage(QRectF(r.x, r.y, r.width, r.height), image_);
  }
  if (message_.isEmpty()) return;
  // Over the last picture the message lies on a dark veil, so both stay readable.
  if (!image_.isNull()) p.fillRect(rect(), QColor(0, 0, 0, 170));
  p.setPen(QColor(255, 255, 255, 220));
  p.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, message_);
}

void TabVideoView::showEvent(QShowEvent*) { follow(); }
void TabVideoView::hideEvent(QHideEvent*) { follow(); }

// The view looks at the layer only while it is on screen.
void TabVideoView::follow() {
  const bool wants = link_ && isVisible();
  follow_.set(wants, link_, [this](double) { refresh(); });
}

}  // namespace tethra::ui
