#pragma once
// The live picture of a tab: on every tick of the shared display link it asks
// the renderer's decoding layer for the newest picture that is due and
// repaints only when that is a new one. The picture keeps its proportions
// inside the view (black around it) and is stretched to that rectangle. A
// picture whose size is not the stream's any more (the renderer flushed for a
// new size, or was reset for another tab) is not shown: the view goes black
// until the stream's next picture. Nothing here waits for the decoder; the
// picture's bytes are shared with the layer, not copied.
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/VideoRenderer.h"
#include "TethraKitUI/PictureFit.h"

namespace tethra::ui {

class TabVideoView : public QWidget {
 public:
  // `renderer` must play on the kit's decoding layer; a view over another layer stays black.
  TabVideoView(std::shared_ptr<VideoRenderer> renderer, std::shared_ptr<corvane::QtDisplayLink> link,
               QWidget* parent = nullptr);

  // Text shown over the view (connecting, the Mac's problem), on a veil over the last picture; empty for none.
  void setMessage(const QString& text);
  const QString& message() const { return message_; }

  // Where the picture lies in the view now (empty without one).
  PictureFit::Rect pictureRect() const;
  // The tab's point under a point of the view; nothing outside the picture.
  std::optional<PictureFit::TabPoint> tabPoint(QPointF at) const;
  std::optional<PictureFit::TabPoint> clampedTabPoint(QPointF at) const;

  // What the view holds: the serial of the picture shown (0 for none), and repaints asked for so far.
  int64_t shownSerial() const { return shownSerial_; }
  bool showsPicture() const { return !image_.isNull(); }
  int repaints() const { return repaints_; }
  const QImage& image() const { return image_; }
  bool holdsLink() const { return follow_.active(); }

  // One look at the layer, as a display-link tick does.
  void refresh();

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void follow();
  void markChanged();

  std::shared_ptr<VideoRenderer> renderer_;
  std::shared_ptr<DecodingDisplayLayer> layer_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  QImage image_;
  int64_t shownSerial_ = 0;
  int64_t pictureW_ = 0;
  int64_t pictureH_ = 0;
  int repaints_ = 0;
  QString message_;
};

}  // namespace tethra::ui
