#include "TethraKitUI/AgentQuestionCardView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/GlyphFadeRenderer.h"
#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {

namespace question_card_detail {
QFont questionFont() {
  QFont f = font(TextStyle::subheadline);
  f.setWeight(QFont::Medium);
  return f;
}
QFont optionFont() {
  QFont f = font(TextStyle::subheadline);
  f.setWeight(QFont::DemiBold);
  return f;
}
constexpr double symbolSide = 18;
constexpr double symbolGap = 8;
constexpr double optionPadX = 14, optionPadY = 8, optionGap = 8;
double optionHeight() { return QFontMetricsF(optionFont()).height() + 2 * optionPadY; }
QPainterPath roundedPath(const QRectF& r, double radius) { return corvane::ContinuousCorners::roundedRect(r, radius); }
}  // namespace question_card_detail

namespace qcd = question_card_detail;

AgentQuestionCardView::AgentQuestionCardView(AgentQuestionCard card, QWidget* parent)
    : QWidget(parent), card_(std::move(card)) {
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void AgentQuestionCardView::setCard(AgentQuestionCard card) {
  card_ = std::move(card);
  updateGeometry();
  update();
}

double AgentQuestionCardView::questionHeight(double width) const {
  const double textWidth = std::max(1.0, width - 2 * padding - qcd::symbolSide - qcd::symbolGap);
  FadeLayout l(QString::fromStdString(card_.question()), qcd::questionFont(), textWidth);
  return std::max(qcd::symbolSide, l.size().height());
}

double AgentQuestionCardView::noteHeight(double width) const {
  // The answer, the hint or "Not answered", wrapped: a long typed answer is shown whole.
  FadeLayout l(QString::fromStdString(card_.note()), ui::font(TextStyle::footnote), std::max(1.0, width - 2 * padding));
  return std::max(QFontMetricsF(ui::font(TextStyle::footnote)).height(), l.size().height());
}

int AgentQuestionCardView::heightForWidth(int width) const {
  const double below = card_.form() == AgentQuestionCard::Form::options ? qcd::optionHeight() : noteHeight(width);
  return int(std::ceil(2 * padding + questionHeight(width) + spacing + below));
}

QSize AgentQuestionCardView::sizeHint() const {
  const int w = width() > 0 ? width() : 360;
  return {w, heightForWidth(w)};
}

std::vector<QRectF> AgentQuestionCardView::optionRects() const {
  std::vector<QRectF> out;
  const double y = padding + questionHeight(width()) + spacing;
  double x = padding;
  const QFontMetricsF m(qcd::optionFont());
  for (const auto& o : card_.options()) {
    const double w = m.horizontalAdvance(QString::fromStdString(o.text)) + 2 * qcd::optionPadX;
    out.emplace_back(x, y, w, qcd::optionHeight());
    x += w + qcd::optionGap;
  }
  return out;
}

void AgentQuestionCardView::render(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(0, 0, width(), height());
  GlassSurface glass;
  glass.tint = withOpacity(Qt::white, tintOpacity);
  const auto shape = qcd::roundedPath(box, radius);
  glass.paintBehind(p, shape);

  // The question, beside a circled question mark.
  const QRectF symbol(padding, padding + 1, qcd::symbolSide, qcd::symbolSide);
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(symbol.adjusted(1, 1, -1, -1));
  QFont mark = systemFont(12, QFont::Bold);
  p.setFont(mark);
  p.drawText(symbol, Qt::AlignCenter, QStringLiteral("?"));
  const double textX = padding + qcd::symbolSide + qcd::symbolGap;
  FadeLayout question(QString::fromStdString(card_.question()), qcd::questionFont(),
                      std::max(1.0, box.width() - padding - textX));
  p.setPen(Qt::white);
  question.layout().draw(&p, QPointF(textX, padding));

  const double y = padding + questionHeight(box.width()) + spacing;
  if (card_.form() == AgentQuestionCard::Form::options) {
    const auto options = card_.options();
    const auto rects = optionRects();
    p.setFont(qcd::optionFont());
    for (std::size_t i = 0; i < options.size(); ++i) {
      GlassSurface capsule;
      capsule.interactive = true;
      if (options[i].tinted) capsule.tint = withOpacity(Qt::white, userTintOpacity);
      const auto path = qcd::roundedPath(rects[i], rects[i].height() / 2);
      capsule.paintBehind(p, path);
      capsule.paintOver(p, path);
      p.setPen(Qt::white);
      p.drawText(rects[i], Qt::AlignCenter, QString::fromStdString(options[i].text));
    }
  } else {
    FadeLayout note(QString::fromStdString(card_.note()), ui::font(TextStyle::footnote),
                    std::max(1.0, box.width() - 2 * padding));
    p.setPen(withOpacity(Qt::white, 0.7));
    note.layout().draw(&p, QPointF(padding, y));
  }
  glass.paintOver(p, shape);
  p.restore();
}

void AgentQuestionCardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  render(p);
}

void AgentQuestionCardView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const auto rects = optionRects();
  const auto options = card_.options();
  for (std::size_t i = 0; i < rects.size(); ++i)
    if (rects[i].contains(e->position())) {
      card_.choose(options[i].text);
      return;
    }
}

}  // namespace tethra::ui
