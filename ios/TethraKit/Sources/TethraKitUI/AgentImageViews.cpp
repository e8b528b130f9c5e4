#include "TethraKitUI/AgentImageViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/ScreenReader.h"

namespace tethra::ui {

// ---- a symbol

SymbolMark::SymbolMark(std::string symbol, double side, QColor color, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color) {
  setFixedSize(static_cast<int>(std::ceil(side)), static_cast<int>(std::ceil(side)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  corvane::SymbolGlyphs::paint(p, symbol_, QRectF(rect()), color_, 1.2);
}

// ---- the picture line

// The picture as a button: fitted to the width offered (at most 320 points),
// clipped to its rounded rectangle and outlined inside it.
class AgentImageBubbleView::Picture : public QWidget {
 public:
  explicit Picture(AgentImageBubbleView* owner) : QWidget(owner), owner_(owner) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A button for a reader, named by the line's text; its press opens the picture as a tap does.
    readAsOne(this, [owner] {
      if (owner->onTap) owner->onTap();
    });
  }
  void setImage(QImage image) {
    image_ = std::move(image);
    updateGeometry();
    update();
  }
  // The picture's own rectangle at the present width.
  QRectF pictureRect() const {
    const auto [w, h] = owner_->bubble_.displaySize(width());
    return {0, 0, w, h};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    return static_cast<int>(std::ceil(owner_->bubble_.displaySize(width).second));
  }
  QSize sizeHint() const override {
    const auto [w, h] = owner_->bubble_.displaySize(AgentImageBubble::maxWidth);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = pictureRect();
    const QPainterPath shape = corvane::ContinuousCorners::roundedRect(r, AgentImageBubble::cornerRadius);
    p.save();
    p.setClipPath(shape);
    p.drawImage(r, image_);
    p.restore();
    // The border lies inside the rounded rectangle.
    const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath border = corvane::ContinuousCorners::roundedRect(inner, AgentImageBubble::cornerRadius - 0.5);
    p.setPen(QPen(withOpacity(Qt::white, AgentImageBubble::borderOpacity), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && pictureRect().contains(e->position()) && owner_->onTap) owner_->onTap();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) && owner_->onTap) return owner_->onTap();
    QWidget::keyPressEvent(e);
  }

 private:
  AgentImageBubbleView* owner_;
  QImage image_;
};

AgentImageBubbleView::AgentImageBubbleView(AgentImageBubble bubble, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(static_cast<int>(AgentImageBubble::spacing));
  picture_ = new Picture(this);
  column->addWidget(picture_);
  missing_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(missing_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QColor note = withOpacity(Qt::white, 0.6);
    row->addWidget(new SymbolMark(std::string(AgentImageBubble::missingSymbol), 14, note, missing_), 0, Qt::AlignTop);
    auto* words = new CardLabel(missing_, ui::font(TextStyle::footnote), note);
    setCardText(words, AgentImageBubble::missingText);
    row->addWidget(words, 1);
  }
  column->addWidget(missing_);
  caption_ = new CardLabel(this, ui::font(TextStyle::footnote), withOpacity(Qt::white, 0.75));
  column->addWidget(caption_);
  setBubble(std::move(bubble));
}

QWidget* AgentImageBubbleView::picture() const { return picture_; }

void AgentImageBubbleView::setBubble(AgentImageBubble bubble) {
  bubble_ = std::move(bubble);
  const bool shows = static_cast<bool>(bubble_.picture);
  picture_->setImage(shows ? wrap(bubble_.picture) : QImage());
  picture_->setVisible(shows);
  picture_->setAccessibleName(qs(bubble_.accessibilityLabel()));
  missing_->setVisible(!shows);
  const auto words = bubble_.caption();
  if (words) setCardText(caption_, *words);
  caption_->setVisible(words.has_value());
}

// ---- the viewer

AgentImageViewerSheet::AgentImageViewerSheet(AgentImageViewer viewer, QWidget* parent)
    : QDialog(parent), viewer_(std::move(viewer)) {
  setWindowTitle(qs(viewer_.title()));
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::Base, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(12, 8, 12, 8);
  auto* done = new QPushButton(qs(AgentImageViewer::doneLabel), this);
  auto* heading = new CardLabel(this, ui::font(TextStyle::headline), Qt::white, 1);
  setCardText(heading, viewer_.title());
  heading->setAlignment(Qt::AlignCenter);
  bar->addWidget(done);
  bar->addWidget(heading, 1);
  // As wide as "Done", so the title sits in the middle.
  bar->addSpacing(done->sizeHint().width());
  column->addLayout(bar);
  area_ = new QScrollArea(this);
  area_->setFrameShape(QFrame::NoFrame);
  area_->setAlignment(Qt::AlignCenter);
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area_->setPalette(black);
  area_->viewport()->setPalette(black);
  area_->viewport()->setAutoFillBackground(true);
  picture_ = new QLabel;
  picture_->setPalette(black);
  picture_->setAutoFillBackground(true);
  if (viewer_.picture) {
    // One point per pixel; a larger picture is panned by scrolling.
    picture_->setPixmap(QPixmap::fromImage(wrap(viewer_.picture)));
    const auto [w, h] = viewer_.contentSize();
    picture_->resize(static_cast<int>(w), static_cast<int>(h));
  }
  area_->setWidget(picture_);
  column->addWidget(area_, 1);
  done_ = done;
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  resize(720, 540);
}

}  // namespace tethra::ui
