#pragma once
// The floating widget as a person sees it: the compact strip around the notch and the card that
// hangs from it, painted from the widget's look (WidgetLook) inside the notch outline over a dark
// gradient and a translucent backing over what lies behind, seen through the widget's glass
// (WidgetGlassView: sharp unless "vorn.widget.sharpGlass" is off). The strip and the card fade on the
// spring of the change that showed or hid them, their numbers roll and the tiles pop, all timed by
// the host clock and redrawn on every refresh while something moves. A tap inside the outline runs
// the card's button under it while the card shows, and otherwise the widget's pin. Painted in panel
// points, scaled to the window's pixels. GUI thread only.
#include <QPainterPath>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "CorvaneApp/Widget/WidgetLook.h"

class QImage;
class QPainter;

namespace corvane {

class AppIcon;
class FloatingWidgetController;

class FloatingWidgetView : public QWidget {
 public:
  static constexpr double outlineRadius = 22, outlineEar = 12;

  FloatingWidgetView(std::shared_ptr<FloatingWidgetController> widget, std::shared_ptr<AppIcon> icons,
                     QWidget* parent = nullptr);

  // Repaints when the look or the panel's size changed since the last painting, or while something
  // moves; the card's buttons
  // are offered to assistive technology, named by their titles and described by their hints, while
  // the card shows.
  void refresh();
  // For tests: the accessible stand-ins of the card's buttons now shown.
  std::vector<QWidget*> accessibleButtons() const;
  // The card's buttons and where they lie, in panel points; none while the card does not show.
  std::vector<std::pair<WidgetLook::Button, QRectF>> buttonAreas() const;
  // A tap at a point of the panel (points).
  void tapAt(QPointF point);
  // The notch outline for a panel of that size (points).
  static QPainterPath outline(QSizeF size);
  // An app's icon in the strip or in the card's grid, in `box` (points); without an image, the
  // grey rounded square that stands in for it.
  enum class IconPlace { strip, grid };
  static void paintIcon(QPainter& p, const QImage& image, const QRectF& box, IconPlace place);
  // Where the strip's word may stand, in panel points: from the least gap after the strip's icons
  // to the strip's trailing margin; the word is drawn at its right.
  QRectF stripWordBox(const WidgetLook& look) const;
  // For tests: the strip's and the card's opacities as drawn now, and the word's change.
  double stripOpacity() const;
  double cardOpacity() const;
  const NumericRoll& wordRoll() const { return word_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QSizeF panelSize() const;
  // Where the look's buttons lie, whether or not the card shows.
  std::vector<std::pair<WidgetLook::Button, QRectF>> buttonLayout(const WidgetLook& look) const;
  std::optional<WidgetLook> look() const;

  std::weak_ptr<FloatingWidgetController> widget_;
  std::shared_ptr<AppIcon> icons_;
  void placeAccessibleButtons();
  // Follows the look's tiles: new ones pop in after their delay, gone ones vanish; true while any moves.
  bool followTiles(const WidgetLook& look, double now);

  // A tile as drawn: its slot, since when it is in and, once gone from the look, since when it left.
  struct ShownTile {
    WidgetLook::Tile tile;
    double insertedAt = 0;
    std::optional<double> removedAt;
  };
  std::vector<ShownTile> tiles_;
  // Follows the look's opacities and texts: fades and rolls start on the model's animation.
  void followChanges(const WidgetLook& look, double now);
  OpacityFade strip_, card_;
  NumericRoll word_, title_, overflow_;

  std::optional<std::pair<WidgetLook, QSizeF>> painted_;
  std::vector<QWidget*> buttons_;  // children, one per button of the card
};

}  // namespace corvane
