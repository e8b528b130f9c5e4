#include "TethraKitUI/CardText.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>

#include <vector>

namespace tethra::ui {

CardLabel::CardLabel(QWidget* parent, QFont f, QColor color, int maxLines, bool wraps)
    : QLabel(parent), maxLines_(maxLines), wraps_(wraps) {
  setTextFormat(Qt::PlainText);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  setPalette(pal);
  setWordWrap(wraps);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setSizePolicy(wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Minimum);
}

void CardLabel::setCardText(const QString& text) {
  full_ = text;
  refit();
  updateGeometry();
}

void CardLabel::setMaxLines(int lines) {
  maxLines_ = lines;
  refit();
  updateGeometry();
}

QString CardLabel::fitted(int width, int* lines) const {
  // The drawn lines, each with whether a paragraph ends after it; Qt wraps
  // plain text at white space, and anywhere when a word is wider than the line.
  struct Line {
    QString text;
    bool endsParagraph;
    QString rest;  // the paragraph from this line on
  };
  std::vector<Line> drawn;
  bool more = false;
  const QStringList paragraphs = full_.split('\n');
  for (const auto& para : paragraphs) {
    if (maxLines_ > 0 && int(drawn.size()) == maxLines_) {
      more = true;
      break;
    }
    if (!wraps_ || width <= 0 || para.isEmpty()) {
      drawn.push_back({para, true, para});
      continue;
    }
    QTextLayout layout(para, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      if (maxLines_ > 0 && int(drawn.size()) == maxLines_) {
        more = true;
        break;
      }
      drawn.push_back({para.mid(line.textStart(), line.textLength()), false, para.mid(line.textStart())});
    }
    layout.endLayout();
    if (!drawn.empty() && !more) drawn.back().endsParagraph = true;
    if (more) break;
  }
  if (more && !drawn.empty()) {
    // The last line holds as much of the rest as fits, cut at the tail, not at
    // its own word break: a one-line label shows "Voice not recorded · record i…".
    auto& last = drawn.back();
    const QString ellipsis = QString::fromUtf8("\u2026");
    const bool cutInside = last.rest.size() > last.text.size();
    const QString shown = cutInside ? last.rest.trimmed() : last.text.trimmed() + ellipsis;
    last.text = width > 0 ? QFontMetrics(font()).elidedText(shown, Qt::ElideRight, width) : last.text + ellipsis;
    if (!last.text.endsWith(ellipsis)) last.text += ellipsis;
  }
  QString out;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    out += drawn[i].text;
    if (i + 1 < drawn.size() && drawn[i].endsParagraph) out += '\n';
  }
  if (lines) *lines = int(drawn.size());
  return out;
}

int CardLabel::shownLines() const {
  int lines = 0;
  fitted(width(), &lines);
  return lines;
}

void CardLabel::refit() { QLabel::setText(fitted(wraps_ ? width() : 0)); }

int CardLabel::heightForWidth(int w) const {
  int lines = 0;
  fitted(w, &lines);
  const QFontMetrics fm(font());
  return lines * fm.lineSpacing();
}

QSize CardLabel::sizeHint() const {
  const QFontMetrics fm(font());
  if (!wraps_) {
    int lines = 0;
    const QString shown = fitted(0, &lines);
    int w = 0;
    for (const auto& line : shown.split('\n')) w = std::max(w, fm.horizontalAdvance(line));
    return {w + 1, lines * fm.lineSpacing()};
  }
  // The natural width: the longest paragraph on one line; layouts ask heightForWidth for the real one.
  int w = 0;
  for (const auto& para : full_.split('\n')) w = std::max(w, fm.horizontalAdvance(para));
  w = std::min(w + 1, 2000);
  return {w, heightForWidth(w)};
}

QSize CardLabel::minimumSizeHint() const {
  if (!wraps_) return sizeHint();
  const QFontMetrics fm(font());
  return {10, fm.lineSpacing()};
}

void CardLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  if (wraps_ && e->oldSize().width() != e->size().width()) refit();
}

CardLabel* cardLabel(QWidget* parent, TextStyle style, QFont::Weight weight, double whiteOpacity, int maxLines) {
  QFont f = font(style);
  f.setWeight(weight);
  return new CardLabel(parent, f, withOpacity(Qt::white, whiteOpacity), maxLines);
}

void setCardText(QLabel* label, std::string_view text) {
  const auto q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (auto* card = dynamic_cast<CardLabel*>(label)) card->setCardText(q);
  else {
    label->setTextFormat(Qt::PlainText);
    label->setText(q);
  }
}

QScrollArea* clearScroller(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

}  // namespace tethra::ui
