#pragma once
// The card of the assistant's window drawn, and its enlarged view: thin
// widgets over `HerScreen`'s looks. The picture area shows the tab's live
// video through the kit's one video widget (`TabVideoView`, painting the
// decoding layer's newest due picture on each display-link tick) while the
// client's current video is this window, and the waiting state otherwise; the
// assistant's pointer lies over either. The caller hands each new look and
// carries out the taps.
#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Conversation/HerScreen.h"
#include "TethraKit/Video/VideoRenderer.h"

class QLabel;

namespace tethra::ui {

class CardLabel;
class GlassCircleButton;
class RodaziPointerView;
class TabVideoView;

// The picture area: the window's proportions fitted into the widget, clipped
// to rounded corners. A placeholder look shows its text on the dark backing
// with no picture, spinner or pointer.
class HerScreenFrameView : public QWidget {
 public:
  HerScreenFrameView(std::shared_ptr<VideoRenderer> renderer, std::shared_ptr<corvane::QtDisplayLink> link,
                     QWidget* parent = nullptr);
  ~HerScreenFrameView() override;

  void setLook(const HerScreen::FrameLook& look);
  void setPlaceholder(const HerScreen::PlaceholderLook& look);
  // Where the picture lies in the widget.
  QRectF pictureRect() const;
  TabVideoView* video() const { return video_; }
  RodaziPointerView* pointer() const { return pointer_; }
  // The waiting state shows: the window's video is not on screen (yet).
  bool waiting() const;
  bool placeholder() const { return placeholder_.has_value(); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void hideEvent(QHideEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void place();
  void follow();
  double aspect() const;
  double corner() const;

  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  TabVideoView* video_ = nullptr;
  RodaziPointerView* pointer_ = nullptr;
  HerScreen::FrameLook look_;
  std::optional<HerScreen::PlaceholderLook> placeholder_;
  double spin_ = 0;
  bool wasWaiting_ = true;
};

// The card in the conversation's column: header, picture, status, "Take control".
class HerScreenCardView : public QWidget {
 public:
  HerScreenCardView(std::shared_ptr<VideoRenderer> renderer, std::shared_ptr<corvane::QtDisplayLink> link,
                    QWidget* parent = nullptr);

  void setLook(const HerScreen::CardLook& look);
  const HerScreen::CardLook& look() const { return look_; }
  HerScreenFrameView* frame() const { return frame_; }
  QAbstractButton* galleryButton() const { return gallery_; }
  QAbstractButton* takeControlButton() const { return takeControl_; }

  // A tap anywhere on the card but its buttons.
  std::function<void()> onTap;
  std::function<void()> onGallery;
  std::function<void()> onTakeControl;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  HerScreen::CardLook look_;
  CardLabel* caption_ = nullptr;
  QAbstractButton* gallery_ = nullptr;
  QWidget* size_ = nullptr;
  HerScreenFrameView* frame_ = nullptr;
  CardLabel* status_ = nullptr;
  QAbstractButton* takeControl_ = nullptr;
};

// The enlarged view over the whole conversation on a dark backdrop.
class HerScreenFullView : public QWidget {
 public:
  HerScreenFullView(std::shared_ptr<VideoRenderer> renderer, std::shared_ptr<corvane::QtDisplayLink> link,
                    QWidget* parent = nullptr);

  void setLook(const HerScreen::FullLook& look);
  const HerScreen::FullLook& look() const { return look_; }
  HerScreenFrameView* frame() const { return frame_; }

  // The close button, or a tap anywhere on the view.
  std::function<void()> onClose;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  HerScreen::FullLook look_;
  CardLabel* caption_ = nullptr;
  HerScreenFrameView* frame_ = nullptr;
  CardLabel* status_ = nullptr;
  QWidget* bottom_ = nullptr;
};

}  // namespace tethra::ui
