#include "TethraKitUI/StreamingReplyView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {

StreamingReplyView::StreamingReplyView(int64_t lineId, corvane::HostClock::WallTime lineAt,
                                       std::shared_ptr<RevealLedger> ledger,
                                       std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), model_(lineId, lineAt, std::move(ledger)), link_(std::move(link)) {
  setAttribute(Qt::WA_TranslucentBackground);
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

void StreamingReplyView::render(QPainter& p, time_point now) {
  relayout();
  p.save();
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
