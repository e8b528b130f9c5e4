#include "TethraKitUI/AppearingReplyView.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "TethraKitUI/LineViews.h"
#include "TethraKitUI/StreamingReplyView.h"

namespace tethra::ui {

AppearingReplyView::AppearingReplyView(int64_t lineId, corvane::HostClock::WallTime lineAt,
                                       std::shared_ptr<RevealLedger> ledger,
                                       std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), model_(lineId, 0, lineAt, std::move(ledger)), link_(std::move(link)) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  label_ = richLabel(this, StreamingReplyView::textFont(), Qt::white);
  label_->setObjectName("replyText");
  // The label keeps the reply's room while the fade draws in its place.
  QSizePolicy policy = label_->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  label_->setSizePolicy(policy);
  box->addWidget(label_);
}

AppearingReplyView::~AppearingReplyView() = default;

bool AppearingReplyView::fading(time_point now) const { return model_.animating(now); }

void AppearingReplyView::setText(const MarkdownText& shown, const std::string& lineText, time_point now) {
  if (!(shown == shown_)) {
    shown_ = shown;
    setRichText(label_, shown_);
    layout_.reset();
  }
  model_.update(lineText, now);
  present(now);
}

void AppearingReplyView::present(time_point now) {
  const bool fade = fading(now);
  label_->setVisible(!fade);
  follow(now);
  update();
}

void AppearingReplyView::follow(time_point now) {
  const bool wants = isVisible() && fading(now);
  follow_.set(wants, link_, [this](double) { present(corvane::HostClock::now()); });
}

void AppearingReplyView::render(QPainter& p, time_point now) {
  if (!fading(now)) return;
  const double width = std::max(1, label_->width() > 0 ? label_->width() : this->width());
  if (!layout_ || laidOutWidth_ != width) {
    const QFont font = StreamingReplyView::textFont();
    layout_ = std::make_unique<FadeLayout>(markdownString(shown_), font, width, markdownFormats(shown_, font));
    laidOutWidth_ = width;
  }
  p.save();
  p.setPen(Qt::white);
  GlyphFadeRenderer{model_.revealed(now), model_.count()}.draw(p, *layout_, QPointF(label_->x(), label_->y()));
  p.restore();
}

void AppearingReplyView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const auto now = corvane::HostClock::now();
  render(p, now);
  if (!fading(now) && !label_->isVisible()) label_->setVisible(true);
  follow(now);
}

}  // namespace tethra::ui
