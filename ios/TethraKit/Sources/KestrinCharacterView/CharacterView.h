#pragma once
// One animated character on screen. The view resolves its inputs once per
// change (motion, eye style, topper, body paint), keeps one avatar for its
// whole life, and on every frame of the shared display link asks the avatar
// for a frame, fits it into the widget (with room above it for a speech
// impression) and paints it: impression, body, seam, texture, rim, gloss,
// overlays and eyes. While it is hidden it holds no link and computes
// nothing. When interactive, a drag tilts and turns the character, which
// coasts and springs back when released.
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "KestrinCharacter/CharacterEngine/Avatar.h"
#include "KestrinCharacter/CharacterEngine/Drag.h"
#include "KestrinCharacter/CharacterEngine/Impression.h"
#include "KestrinCharacter/CharacterEngine/Paint.h"

namespace kestrin::ui {

class CharacterView : public QWidget {
 public:
  struct Inputs {
    CharacterSpec spec;
    CharacterConfig config;
    std::optional<std::string> mood;  // overrides config.motionId
    std::optional<std::string> says;  // the impression item to show
    bool interactive = true;
    bool texture = true;  // false draws no texture
    std::shared_ptr<const BakedImpression> impression;  // none: sayings are ignored
  };

  // Points a finger must move before a drag begins.
  static constexpr double DRAG_MIN_DISTANCE = 10;

  CharacterView(Inputs inputs, std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent = nullptr);
  ~CharacterView() override;

  // New inputs from the host; the avatar, drag and impression clock stay.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return in_; }

  // The configuration drawn: the mood's motion (else the saying's, else the
  // configured one) and no texture when `texture` is false.
  const CharacterConfig& effective() const { return cfg_; }
  const MotionSpec& motion() const { return *motion_; }
  const std::optional<TopperSpec>& topper() const { return topper_; }

  // One frame at `nowMs` (the display link's clock, in ms): advances the
  // avatar, the drag and the impression clock. The link calls it; tests and
  // benchmarks may too.
  void advance(double nowMs);
  // The last frame painted at `size` points and `dpr` pixels per point.
  QImage render(QSize size, double dpr = 1);

  // What the frames have done, for tests.
  const Avatar* avatar() const { return avatar_.get(); }
  int motionSwitches() const { return motionSwitches_; }
  int framesComputed() const { return frames_; }
  double impressionStartMs() const { return impStartMs_; }
  const std::string& impressionSaid() const { return impSaid_; }
  const DragMotion& drag() const { return drag_; }
  const std::optional<ImpressionFrame>& impressionShown() const { return impFrame_; }
  bool followsLink() const { return follow_.active(); }
  // The display link's clock in ms.
  static double clockMs();

  // The drag as the gesture reports it: translation since the press.
  void dragChanged(QPointF translation, double nowMs);
  void dragEnded();

  QSize sizeHint() const override { return {300, 300}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void resolve();
  void follow();
  void paintFrame(QPainter& p, QSizeF size) const;

  Inputs in_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  static constexpr double detail_ = 3;

  // Resolved once per change of the inputs.
  CharacterConfig cfg_;
  BodyPaint paint_;
  const MotionSpec* motion_ = nullptr;
  std::optional<TopperSpec> topper_;
  RenderInput render_;

  // The view's runtime: it lives as long as the widget.
  std::shared_ptr<Avatar> avatar_;
  DragMotion drag_;
  double impStartMs_ = -1;
  std::string impSaid_;
  double lastFrameMs_ = -1;
  QPointF lastTranslation_;
  double lastMoveMs_ = -1;

  // The last frame.
  std::optional<Frame> frame_;
  std::optional<ImpressionFrame> impFrame_;
  double extent_ = 1;
  int frames_ = 0;
  int motionSwitches_ = 0;

  // The gesture.
  std::optional<QPointF> pressAt_;
  bool dragging_ = false;
  QImage canvas_;
};

}  // namespace kestrin::ui
