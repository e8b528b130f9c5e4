#pragma once
// The result cards' text: every card text is set as plain text, so markup in
// a card (a mail's snippet, a code line) shows as typed and fetches nothing.
// A label may keep to a number of drawn lines, cutting the rest with "…".
#include <QFont>
#include <QLabel>

#include <string_view>

#include "TethraKitUI/KitStyle.h"

class QScrollArea;

namespace tethra::ui {

class CardLabel : public QLabel {
 public:
  CardLabel(QWidget* parent, QFont font, QColor color, int maxLines = 0, bool wraps = true);
  // The whole text; what is drawn keeps to `maxLines` at the label's width.
  void setCardText(const QString& text);
  const QString& cardText() const { return full_; }
  void setMaxLines(int lines);
  int maxLines() const { return maxLines_; }
  // The lines drawn at the present width (after wrapping and the limit).
  int shownLines() const;
  bool hasHeightForWidth() const override { return wraps_; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QString fitted(int width, int* lines = nullptr) const;
  void refit();
  QString full_;
  int maxLines_ = 0;
  bool wraps_ = true;
};

CardLabel* cardLabel(QWidget* parent, TextStyle style, QFont::Weight weight, double whiteOpacity, int maxLines = 0);

// A frameless vertical scroller that lets the glass behind it show through.
QScrollArea* clearScroller(QWidget* parent);
void setCardText(QLabel* label, std::string_view text);

}  // namespace tethra::ui
