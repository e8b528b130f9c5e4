#pragma once
// Glass surfaces and hover: the material behind floating controls (a dark
// translucent fill, a tint wash under it and a hairline rim over the
// content; where the glass lies on the desktop, what lies behind it blurred
// under all of it, or the material made opaque where the desktop does not
// compose), the round glass icon button and the hover feedback that eases in
// on a spring.
#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>

#include <functional>
#include <optional>
#include <string>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Motion/Motion.h"

class QPainter;

namespace tethra::ui {

struct GlassSurface {
  std::optional<QColor> tint;
  bool interactive = false;  // the platform glass only
  bool clear = false;        // the platform glass only
  bool hidden = false;
  // The widget the glass is painted on when it lies straight on the desktop
  // (no drawn content of its window under it): the desktop behind shows
  // through blurred, or the glass is opaque where the desktop cannot compose.
  QWidget* onDesktop = nullptr;

  static constexpr double tintOpacity = 0.35;
  static constexpr double rimOpacity = 0.14;
  static constexpr double rimWidth = 1;
  // The material: a dark, translucent fill.
  static QColor material();
  // The material made opaque: the glass where translucency would show black.
  static QColor fallback();

  // The tint wash, then the material, inside `shape`.
  void paintBehind(QPainter& p, const QPainterPath& shape) const;
  // The 1-point white rim on the inside of `shape`.
  void paintOver(QPainter& p, const QPainterPath& shape) const;
};

enum class PencilHoverStyle { highlight, lift };

// What the hover shows at an instant; it eases on a spring of 0.25 s, damping 0.8.
class PencilHover {
 public:
  using time_point = corvane::HostClock::time_point;
  explicit PencilHover(PencilHoverStyle style) : style_(style) {}

  void setHovering(bool hovering, time_point now);
  void setEnabled(bool enabled, time_point now);
  bool shows() const { return hovering_ && enabled_; }

  double highlightOpacity(time_point now) const;
  double scale(time_point now) const;
  double shadowOpacity(time_point now) const;
  bool isAnimating(time_point now) const { return amount_.isAnimating(now); }

  // The lift's shadow: black, blurred over this radius, moved this far down.
  static constexpr double shadowRadius = 10;
  static constexpr double shadowDown = 6;
  static constexpr double liftScale = 1.08;

  // Draws `content` with the hover applied around `shape` (both in the painter's points): with
  // `lift`, the shadow of `shape` under it and the content scaled about the shape's centre; with
  // `highlight`, the content as it is and the shape filled white over it.
  void paint(QPainter& p, const QPainterPath& shape, time_point now, const std::function<void(QPainter&)>& content) const;

  static Motion spring() { return Motion::spring(0.25, 0.8); }

 private:
  void update(time_point now);
  PencilHoverStyle style_;
  bool hovering_ = false;
  bool enabled_ = true;
  Animated<double> amount_{0.0};
};

// A round glass button with one symbol, white unless tinted; an empty symbol
// keeps a full-size, invisible, clickable circle.
class GlassCircleButton : public QAbstractButton {
 public:
  GlassCircleButton(std::string symbol, std::optional<QColor> tint, std::optional<QColor> glassTint,
                    const QString& label, double size, std::function<void()> action,
                    std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent = nullptr);

  // A shown button swaps the old glyph for the new one (the old shrinks and
  // fades as the new one grows in); a hidden one just takes the new glyph.
  void setSymbol(std::string symbol, corvane::HostClock::time_point now = corvane::HostClock::now());
  const std::string& symbol() const { return symbol_; }
  // The glyph being replaced, empty when none, and how far the swap is (1 done).
  const std::string& leavingSymbol() const { return leaving_; }
  double symbolSwap(corvane::HostClock::time_point now) const { return swap_.value(now); }
  // The symbol's colour; white when none.
  void setTint(std::optional<QColor> tint);
  const std::optional<QColor>& tint() const { return tint_; }
  const PencilHover& hover() const { return hover_; }
  QSize sizeHint() const override;
  bool hitButton(const QPoint& pos) const override;

  static constexpr double symbolPoints = 20;
  // The glyph's lines at a semibold weight, as the input bar draws its side buttons' symbols.
  static constexpr double symbolWeight = 1.3;
  static constexpr double swapDuration = 0.3;
  // A glyph swapping out ends, and one swapping in starts, at this scale.
  static constexpr double swapScale = 0.5;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void animate();
  bool animating(corvane::HostClock::time_point now) const;
  void paintSymbol(QPainter& p, const std::string& symbol, double shown) const;
  std::string symbol_;
  std::string leaving_;
  Animated<double> swap_{1.0};
  std::optional<QColor> tint_;
  GlassSurface glass_;
  double size_;
  PencilHover hover_{PencilHoverStyle::highlight};
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Hold hold_;
  corvane::QtDisplayLink::Subscription frames_;
};

}  // namespace tethra::ui
