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
#include "TethraKit/Motion/Motion.h"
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
  // The proportions drawn now: they ease over 0.25 s when the window's video
  // starts or stops showing, and change at once otherwise.
  double aspect() const;
  static constexpr double reshapeSeconds = 0.25;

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
  double corner() const;

  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  TabVideoView* video_ = nullptr;
  RodaziPointerView* pointer_ = nullptr;
  HerScreen::FrameLook look_;
  std::optional<HerScreen::PlaceholderLook> placeholder_;
  Animated<double> shape_{HerScreen::defaultAspect};
  bool drawn_ = false;
  bool reshaping_ = false;
  double spin_ = 0;
  bool wasWaiting_ = true;
};

// The card's one-line status: a new text rolls in from below while the old
// one rolls up and fades, over an ease-out of 0.25 s; without a display
// link, or off the screen, the text changes at once.
class HerScreenStatusLine : public QWidget {
 public:
  HerScreenStatusLine(std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent = nullptr);
  static constexpr double changeSeconds = 0.25;
  static constexpr double whiteOpacity = 0.75;

  void setText(const std::string& text);
  const std::string& text() const { return text_; }
  // How far the newest change has come, 0 to 1 (1 when nothing moves), and the text it replaces.
  double progress() const;
  const std::optional<std::string>& leaving() const { return leaving_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void follow();
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  std::string text_;
  std::optional<std::string> leaving_;
  Animated<double> change_{1.0};
  bool drawn_ = false;
};

// The card in the conversation's column: header, picture, status, "Take control".
class HerScreenCardView : public QWidget {
 public:
  HerScreenCardView(std::shared_ptr<VideoRenderer> renderer, std::shared_ptr<corvane::QtDisplayLink> link,
                    QWidget* parent = nullptr);

  void setLook(const HerScreen::CardLook& look);
  const HerScreen::CardLook& look() const { return look_; }
  HerScreenFrameView* frame() const { return frame_; }
  HerScreenStatusLine* statusLine() const { return status_; }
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
  HerScreenStatusLine* status_ = nullptr;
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
