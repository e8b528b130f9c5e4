#include "TethraKitUI/StreamingReplyView.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {

StreamingReplyView::StreamingReplyView(int64_t lineId, corvane::HostClock::WallTime lineAt,
                                       std::shared_ptr<RevealLedger> ledger,
                                       std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), model_(lineId, lineAt, std::move(ledger)), link_(std::move(link)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

StreamingReplyView::~StreamingReplyView() = default;

QFont StreamingReplyView::textFont() { return ui::font(TextStyle::body); }

double StreamingReplyView::spacing() const {
  const QFontMetricsF m(textFont());
  return StreamingParagraphs::spacing(m.ascent(), m.descent(), m.leading(), devicePixelRatioF());
}

void StreamingReplyView::setText(const std::string& text, time_point now) {
  model_.update(text, now);
  dirty_ = true;
  relayout();
  follow(now);
  update();
}

void StreamingReplyView::relayout() {
  const double width = std::max(1, this->width());
  const bool widthChanged = laidOutWidth_ != width;
  if (!dirty_ && !widthChanged) return;
  dirty_ = false;
  laidOutWidth_ = width;
  const auto& split = model_.paragraphs();
  if (widthChanged) {
    finished_.clear();
    finishedTexts_.clear();
    growing_.reset();
  }
  // A piece of the stream changes the growing paragraph only: finished ones
  // are laid out again only when their text or the width changes.
  finished_.resize(split.finished.size());
  finishedTexts_.resize(split.finished.size());
  for (std::size_t i = 0; i < split.finished.size(); ++i) {
    if (finished_[i] && finishedTexts_[i] == split.finished[i]) continue;
    finishedTexts_[i] = split.finished[i];
    finished_[i] = std::make_unique<FadeLayout>(QString::fromStdString(split.finished[i] + "\n"), textFont(), width);
  }
  if (!growing_ || growingText_ != split.growing) {
    growingText_ = split.growing;
    growing_ = std::make_unique<FadeLayout>(QString::fromStdString(split.growing), textFont(), width);
  }
  updateGeometry();
}

int StreamingReplyView::heightForWidth(int width) const {
  const auto& split = model_.paragraphs();
  double h = 0;
  if (!dirty_ && laidOutWidth_ == std::max(1, width) && growing_) {
    for (const auto& f : finished_) h += f->size().height();
    h += growing_->size().height() + spacing() * double(finished_.size());
    return int(std::ceil(h));
  }
  for (const auto& p : split.finished) h += FadeLayout(QString::fromStdString(p + "\n"), textFont(), width).size().height();
  h += FadeLayout(QString::fromStdString(split.growing), textFont(), width).size().height();
  h += spacing() * double(split.finished.size());
  return int(std::ceil(h));
}

QSize StreamingReplyView::sizeHint() const {
  const int w = width() > 0 ? width() : 320;
  return {w, heightForWidth(w)};
}

void StreamingReplyView::follow(time_point now) {
  const bool wants = isVisible() && model_.growing().animating(now);
  follow_.set(wants, link_, [this](double) {
    update();
    follow(corvane::HostClock::now());
  });
}

std::vector<StreamingReplyView::Placed> StreamingReplyView::placed() {
  relayout();
  std::vector<Placed> out;
  double y = 0;
  const double gap = spacing();
  for (std::size_t i = 0; i < finished_.size(); ++i) {
    out.push_back({finished_[i].get(), QString::fromStdString(finishedTexts_[i]), y});
    y += finished_[i]->size().height() + gap;
  }
  if (growing_) out.push_back({growing_.get(), QString::fromStdString(growingText_), y});
  return out;
}

StreamingReplyView::Spot StreamingReplyView::spotAt(QPointF at) {
  const auto all = placed();
  if (all.empty()) return {};
  std::size_t i = 0;
  while (i + 1 < all.size() && at.y() >= all[i + 1].top) ++i;
  const QTextLayout& layout = all[i].layout->layout();
  const double y = at.y() - all[i].top;
  if (layout.lineCount() == 0) return {i, 0};
  QTextLine line = layout.lineAt(0);
  for (int l = 0; l < layout.lineCount(); ++l) {
    line = layout.lineAt(l);
    if (y < line.y() + line.height()) break;
  }
  const int position = std::min<int>(line.xToCursor(at.x()), int(all[i].text.size()));
  return {i, std::max(0, position)};
}

QString StreamingReplyView::selectedText() const {
  if (!anchor_ || !cursor_ || *anchor_ == *cursor_) return {};
  const auto all = const_cast<StreamingReplyView*>(this)->placed();
  const Spot from = std::min(*anchor_, *cursor_), to = std::max(*anchor_, *cursor_);
  QString out;
  for (std::size_t i = from.paragraph; i <= to.paragraph && i < all.size(); ++i) {
    const QString& text = all[i].text;
    const int start = i == from.paragraph ? std::min<int>(from.position, int(text.size())) : 0;
    const int end = i == to.paragraph ? std::min<int>(to.position, int(text.size())) : int(text.size());
    if (!out.isEmpty() || i > from.paragraph) out += QStringLiteral("\n\n");
    out += text.mid(start, std::max(0, end - start));
  }
  return out;
}

void StreamingReplyView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  anchor_ = cursor_ = spotAt(event->position());
  update();
}

void StreamingReplyView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !anchor_) return QWidget::mouseMoveEvent(event);
  cursor_ = spotAt(event->position());
  update();
}

void StreamingReplyView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (auto text = selectedText(); !text.isEmpty()) QGuiApplication::clipboard()->setText(text);
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    const auto all = placed();
    if (!all.empty()) {
      anchor_ = Spot{0, 0};
      cursor_ = Spot{all.size() - 1, int(all.back().text.size())};
      update();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void StreamingReplyView::render(QPainter& p, time_point now) {
  relayout();
  p.save();
  // The selection's ground under the text, line by line.
  if (anchor_ && cursor_ && *anchor_ != *cursor_) {
    const auto all = placed();
    const Spot from = std::min(*anchor_, *cursor_), to = std::max(*anchor_, *cursor_);
    for (std::size_t i = from.paragraph; i <= to.paragraph && i < all.size(); ++i) {
      const QTextLayout& layout = all[i].layout->layout();
      const int start = i == from.paragraph ? from.position : 0;
      const int end = i == to.paragraph ? to.position : int(all[i].text.size());
      for (int l = 0; l < layout.lineCount(); ++l) {
        const QTextLine line = layout.lineAt(l);
        const int a = std::max(start, line.textStart()), b = std::min(end, line.textStart() + line.textLength());
        if (a >= b) continue;
        const double x0 = line.cursorToX(a), x1 = line.cursorToX(b);
        p.fillRect(QRectF(std::min(x0, x1), all[i].top + line.y(), std::abs(x1 - x0), line.height()),
                   QColor(255, 255, 255, 64));
      }
    }
  }
  p.setPen(Qt::white);
  double y = 0;
  const double gap = spacing();
  for (const auto& f : finished_) {
    f->layout().draw(&p, QPointF(0, y));
    y += f->size().height() + gap;
  }
  if (growing_) {
    const auto& g = model_.growing();
    if (g.plain()) growing_->layout().draw(&p, QPointF(0, y));
    else GlyphFadeRenderer{g.revealed(now), g.count()}.draw(p, *growing_, QPointF(0, y));
  }
  p.restore();
}

void StreamingReplyView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const auto now = corvane::HostClock::now();
  render(p, now);
  follow(now);
}

void StreamingReplyView::resizeEvent(QResizeEvent*) { relayout(); }

}  // namespace tethra::ui
