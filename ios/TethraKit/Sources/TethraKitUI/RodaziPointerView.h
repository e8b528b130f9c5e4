#pragma once
// The assistant's pointer drawn over a window's picture: the dark dart with
// its white outline turning about its tip, the "Rodazi" pill swinging to the
// other side, the press and the click ring, from `RodaziPointer`'s pose.
// A transparent overlay, deaf to the mouse; frames from the one display link
// while anything moves. Also the window dots, the assistant's breathing.
#include <QPainterPath>
#include <QWidget>

#include <memory>
#include <optional>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Conversation/RodaziPointer.h"
#include "TethraKit/Conversation/WindowDot.h"

class QGraphicsEffect;

namespace tethra::ui {

class RodaziPointerView : public QWidget {
 public:
  using time_point = corvane::HostClock::time_point;

  RodaziPointerView(std::optional<AgentPointer> pointer, std::shared_ptr<corvane::QtDisplayLink> link,
                    QWidget* parent = nullptr);
  ~RodaziPointerView() override;

  // The latest report for this window, or none; the picture fills the overlay.
  // Until the overlay is first drawn, the report and the size are its first
  // values and take effect at once: nothing glides, turns or presses into them.
  void setPointer(std::optional<AgentPointer> pointer, time_point now = corvane::HostClock::now());
  const RodaziPointer& model() const { return *model_; }
  void render(QPainter& p, time_point now);
  // The pose drawn into any painter: what `render` does with the model's pose.
  static void paintPose(QPainter& p, const RodaziPointer::Pose& pose);
  // The name pill's outline in `pill`: continuous corners, each at its own radius.
  static QPainterPath pillOutline(const QRectF& pill, const RodaziPointer::PillCorners& corners);
  bool following() const { return follow_.active(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void follow(time_point now);
  platform::Rect picture() const { return {0, 0, double(width()), double(height())}; }
  // Takes `pointer` and the current size: as their first values before the first drawing, as changes after it.
  void take(std::optional<AgentPointer> pointer, time_point now);

  std::unique_ptr<RodaziPointer> model_;
  bool drawn_ = false;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
};

// One window dot, `side` points square, centred in the widget; the
// assistant's breathes from the moment it is shown.
class WindowDotView : public QWidget {
 public:
  using time_point = corvane::HostClock::time_point;
  WindowDotView(WindowDot::Value kind, double side, std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent = nullptr);
  ~WindowDotView() override;

  static QColor rodaziColor();
  // The dot centred on `centre`; `appeared` starts the assistant's breath.
  static void paintDot(QPainter& p, WindowDot::Value kind, double side, QPointF centre, time_point appeared,
                       time_point now, bool glow = true);
  QSize sizeHint() const override;
  // Takes her dot's breath at `now`: its glow and size, and a redraw.
  void breathe(time_point now);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  WindowDot::Value kind_;
  double side_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  time_point appeared_{};
  // Her dot is drawn by an effect, so that its glow and its swelling show
  // beyond the dot's frame as the layout places it (a widget's own painting
  // is clipped to its frame).
  QGraphicsEffect* glow_ = nullptr;
};

}  // namespace tethra::ui
