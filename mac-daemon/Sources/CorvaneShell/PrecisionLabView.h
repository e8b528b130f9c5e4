#pragma once
// The precision lab's page in Qt Widgets: one control per element id of the
// layout, made once from the 1600 by 1600 page and afterwards only moved,
// shown and hidden. Buttons, panels and labels draw themselves from the lab's
// palette; a tap only reports itself: the status line names the control in
// green and the control shows its pressed look for 300 ms.
#include <QColor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Lab/PrecisionLabLayout.h"

namespace corvane {

// The nine colours of the lab, each with a light and a dark value.
namespace PrecisionLabPalette {
enum class Name { background, sidebar, card, selected, border, text, secondary, accent, pressed };
QColor color(Name name, bool dark);
// Dark when the widget's window colour is dark (the toolkit reads no colour scheme of its own).
bool isDark(const QWidget& widget);
QColor of(const QWidget& widget, Name name);
}  // namespace PrecisionLabPalette

// Text sizes in the toolkit's system font, at the given size in pixels (the layout's points).
class QtTextMeasurer final : public TextMeasurer {
 public:
  double width(std::string_view text, double size, Weight weight) const override;
  double height(std::string_view text, double width) const override;
};

class PrecisionLabPanel final : public QWidget {
 public:
  explicit PrecisionLabPanel(PrecisionLabPanelStyle style, QWidget* parent = nullptr);
  PrecisionLabPanelStyle style() const { return style_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const PrecisionLabPanelStyle style_;
};

class PrecisionLabButton final : public QPushButton {
 public:
  static constexpr int flashMilliseconds = 300;
  explicit PrecisionLabButton(PrecisionLabElement element, QWidget* parent = nullptr);
  const PrecisionLabElement& element() const { return element_; }
  bool flashing() const { return flashing_ > 0; }
  // Whether it draws its pressed look now: held down, or flashing.
  bool showsPressed() const { return isDown() || flashing(); }
  void flash();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void drawChrome(QPainter& p, bool pressed);
  void drawContent(QPainter& p);
  const PrecisionLabElement element_;
  int flashing_ = 0;  // timers running; the first to end clears the look
};

// A read-only label; one-line styles truncate their text at the tail.
class PrecisionLabLabel final : public QLabel {
 public:
  PrecisionLabLabel(const std::string& text, PrecisionLabTextStyle style, QWidget* parent = nullptr);
  PrecisionLabTextStyle style() const { return style_; }
  QString fullText() const { return full_; }
  void setFullText(const QString& text);
  // The text colour; none: the style's palette colour.
  void setInk(std::optional<QColor> ink);
  void restyle();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void elide();
  const PrecisionLabTextStyle style_;
  QString full_;
  std::optional<QColor> ink_;
};

class PrecisionLabView final : public QWidget {
 public:
  static constexpr double buildSide = 1600;
  explicit PrecisionLabView(QWidget* parent = nullptr);

  // The control made for each element id; every one stays a child of the view.
  const std::map<std::string, QWidget*>& views() const { return views_; }
  PrecisionLabLabel* status() const { return status_; }
  // The elements of the current size, in drawing order.
  const std::vector<PrecisionLabElement>& shown() const { return shown_; }
  // Called after every layout and tap (the window's mirror reports then).
  std::function<void()> onChange;

  void pressed(PrecisionLabButton* button);
  static PrecisionLabLabel* label(const std::string& text, PrecisionLabTextStyle style);
  static QPlainTextEdit* field(const PrecisionLabElement& element);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  QWidget* make(const PrecisionLabElement& element);
  void place();

  std::map<std::string, QWidget*> views_;
  PrecisionLabLabel* status_ = nullptr;
  std::vector<PrecisionLabElement> shown_;
  QtTextMeasurer measure_;
};

}  // namespace corvane
