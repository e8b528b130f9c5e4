#include "TethraKitUI/HerScreenViews.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/PictureFit.h"
#include "TethraKitUI/RodaziPointerView.h"
#include "TethraKitUI/ScreenReader.h"
#include "TethraKitUI/TabVideoView.h"

namespace tethra::ui {

namespace {


QPainterPath rounded(const QRectF& r, double radius) { return corvane::ContinuousCorners::roundedRect(r, radius); }

// A symbol painted in a fixed box: the card's size indicator, or the face of a plain button.
class SymbolImage : public QAbstractButton {
 public:
  SymbolImage(std::string symbol, QSize box, double whiteOpacity, bool button, QWidget* parent)
      : QAbstractButton(parent), symbol_(std::move(symbol)), box_(box), opacity_(whiteOpacity) {
    setFixedSize(box);
    if (!button) setAttribute(Qt::WA_TransparentForMouseEvents);
    else setCursor(Qt::PointingHandCursor);
  }
  void setSymbol(std::string symbol) {
    if (symbol == symbol_) return;
    symbol_ = std::move(symbol);
    update();
  }
  QSize sizeHint() const override { return box_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = QFontMetricsF(ui::font(TextStyle::footnote)).height() * 0.9;
    const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    corvane::SymbolGlyphs::paint(p, symbol_, box, withOpacity(Qt::white, isDown() ? opacity_ * 0.6 : opacity_), 1.3);
  }

 private:
  std::string symbol_;
  QSize box_;
  double opacity_;
};

}  // namespace

// ---- the picture area ----

HerScreenFrameView::HerScreenFrameView(std::shared_ptr<VideoRenderer> renderer,
                                       std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), link_(link) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  if (renderer) {
    video_ = new TabVideoView(std::move(renderer), link, this);
    video_->setMinimumSize(0, 0);
    video_->hide();
  }
  pointer_ = new RodaziPointerView(std::nullopt, link, this);
  pointer_->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (video_) video_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

HerScreenFrameView::~HerScreenFrameView() = default;

double HerScreenFrameView::aspect() const {
  const double a = placeholder_ ? placeholder_->aspect : shape_.value(corvane::HostClock::now());
  return a > 0 && std::isfinite(a) ? a : HerScreen::defaultAspect;
}

double HerScreenFrameView::corner() const { return placeholder_ ? placeholder_->corner : look_.corner; }

void HerScreenFrameView::setLook(const HerScreen::FrameLook& look) {
  if (look == look_ && !placeholder_) return;
  const bool wasPlaceholder = placeholder_.has_value();
  const bool reshaped = look.aspect != shape_.target() || wasPlaceholder;
  if (look.aspect != shape_.target()) {
    // Eased only as the window's video starts or stops showing, so the area
    // grows into the video's proportions; the first look and other changes are set at once.
    const bool eases = look.showing != look_.showing && drawn_ && link_ && isVisible() && !wasPlaceholder;
    if (eases) shape_.animate(look.aspect, Motion::easeOut(reshapeSeconds), corvane::HostClock::now());
    else shape_.set(look.aspect);
  }
  look_ = look;
  placeholder_.reset();
  pointer_->show();
  pointer_->setPointer(look_.pointer);
  // The video widget is on screen only while the client's video is this window: it then follows the display link.
  if (video_) video_->setVisible(look_.showing);
  if (reshaped) updateGeometry();
  place();
  follow();
  update();
}

void HerScreenFrameView::setPlaceholder(const HerScreen::PlaceholderLook& look) {
  if (placeholder_ == look) return;
  const bool reshaped = !placeholder_ || placeholder_->aspect != look.aspect;
  placeholder_ = look;
  if (video_) video_->hide();
  pointer_->hide();
  if (reshaped) updateGeometry();
  place();
  follow();
  update();
}

bool HerScreenFrameView::waiting() const {
  if (placeholder_) return false;
  return !look_.showing || !video_ || !video_->showsPicture();
}

QRectF HerScreenFrameView::pictureRect() const {
  const auto r = PictureFit::fit(width(), height(), aspect(), 1);
  return {r.x, r.y, r.width, r.height};
}

int HerScreenFrameView::heightForWidth(int width) const {
  return static_cast<int>(std::lround(width / aspect()));
}

QSize HerScreenFrameView::sizeHint() const { return {320, heightForWidth(320)}; }

void HerScreenFrameView::resizeEvent(QResizeEvent*) { place(); }

void HerScreenFrameView::place() {
  const QRect r = pictureRect().toAlignedRect();
  if (video_) video_->setGeometry(r);
  pointer_->setGeometry(r);
  // Children are clipped with the widget: the picture keeps the rounded corners.
  if (r.isEmpty()) {
    clearMask();
    return;
  }
  setMask(QRegion(rounded(QRectF(r), corner()).toFillPolygon().toPolygon()));
}

void HerScreenFrameView::showEvent(QShowEvent*) { follow(); }
void HerScreenFrameView::hideEvent(QHideEvent*) { follow(); }

// While the window's video is on screen but has no picture yet, the video
// widget (which paints over this one) carries the waiting line itself.
void HerScreenFrameView::follow() {
  const bool wants = isVisible() && !placeholder_;
  follow_.set(wants, link_, [this](double now) {
    spin_ = std::fmod(now, 1.0);
    // While the proportions ease the area is measured and placed again on every tick, and once after.
    const bool reshaping = shape_.isAnimating(corvane::HostClock::now());
    if (reshaping || reshaping_) {
      updateGeometry();
      place();
      update();
    }
    reshaping_ = reshaping;
    const bool w = waiting();
    if (video_ && look_.showing) video_->setMessage(w ? qs(HerScreen::waitingLine) : QString());
    if (w || w != wasWaiting_) update();
    wasWaiting_ = w;
  });
}

void HerScreenFrameView::paintEvent(QPaintEvent*) {
  drawn_ = true;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = pictureRect();
  if (r.isEmpty()) return;
  p.fillPath(rounded(r, corner()), QColor(0, 0, 0, static_cast<int>(255 * 0.35)));
  if (placeholder_) {
    p.setFont(ui::font(TextStyle::footnote));
    p.setPen(withOpacity(Qt::white, 0.6));
    p.drawText(r, Qt::AlignCenter, qs(placeholder_->text));
    return;
  }
  // Under a video widget that already shows a picture there is nothing to draw.
  if (!waiting()) return;
  const QFont f = ui::font(TextStyle::footnote);
  const QFontMetricsF fm(f);
  const QString text = qs(HerScreen::waitingLine);
  const double spinner = fm.height();
  const double w = spinner + 8 + fm.horizontalAdvance(text);
  const double x = r.center().x() - w / 2;
  const QPointF c(x + spinner / 2, r.center().y());
  // Eight spokes, the brightest one turning once a second.
  for (int i = 0; i < 8; ++i) {
    const double angle = 2 * std::numbers::pi * i / 8;
    const int lead = static_cast<int>(spin_ * 8) % 8;
    const double fade = 0.25 + 0.75 * double((i - lead + 8) % 8) / 7;
    p.setPen(QPen(withOpacity(Qt::white, fade), 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF dir(std::cos(angle), std::sin(angle));
    p.drawLine(c + dir * spinner * 0.22, c + dir * spinner * 0.48);
  }
  p.setFont(f);
  p.setPen(withOpacity(Qt::white, 0.7));
  p.drawText(QPointF(x + spinner + 8, r.center().y() - fm.height() / 2 + fm.ascent()), text);
}

// ---- the card's status line ----

HerScreenStatusLine::HerScreenStatusLine(std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), link_(std::move(link)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HerScreenStatusLine::setText(const std::string& text) {
  if (text == text_) return;
  const auto now = corvane::HostClock::now();
  if (drawn_ && link_ && isVisible()) {
    // A change in the middle of another replaces the text that is leaving.
    leaving_ = text_;
    change_.set(0.0);
    change_.animate(1.0, Motion::easeOut(changeSeconds), now);
  } else {
    leaving_.reset();
    change_.set(1.0);
  }
  text_ = text;
  setAccessibleName(qs(text_));
  update();
  follow();
}

double HerScreenStatusLine::progress() const { return std::clamp(change_.value(corvane::HostClock::now()), 0.0, 1.0); }

void HerScreenStatusLine::follow() {
  const bool moving = isVisible() && change_.isAnimating(corvane::HostClock::now());
  follow_.set(moving, link_, [this](double) {
    update();
    if (!change_.isAnimating(corvane::HostClock::now())) leaving_.reset();
    follow();
  });
  if (!moving) leaving_.reset();
}

QSize HerScreenStatusLine::sizeHint() const {
  const QFontMetricsF m(ui::font(TextStyle::caption));
  return {static_cast<int>(std::ceil(m.horizontalAdvance(qs(text_)))), static_cast<int>(std::ceil(m.height()))};
}

QSize HerScreenStatusLine::minimumSizeHint() const { return {0, sizeHint().height()}; }

void HerScreenStatusLine::hideEvent(QHideEvent*) {
  change_.set(1.0);
  leaving_.reset();
  follow_.set(false, link_, nullptr);
}

void HerScreenStatusLine::paintEvent(QPaintEvent*) {
  drawn_ = true;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont f = ui::font(TextStyle::caption);
  const QFontMetricsF m(f);
  p.setFont(f);
  p.setClipRect(rect());
  const double t = progress();
  const double rise = height() / 2.0;
  auto line = [&](const std::string& text, double opacity, double dy) {
    if (opacity <= 0) return;
    p.setPen(withOpacity(Qt::white, whiteOpacity * opacity));
    const QString shown = m.elidedText(qs(text), Qt::ElideRight, width());
    p.drawText(QPointF(0, dy + (height() - m.height()) / 2 + m.ascent()), shown);
  };
  // The old text rolls up and out, the new one up from below into its place.
  if (leaving_ && t < 1) line(*leaving_, 1 - t, -rise * t);
  line(text_, leaving_ ? t : 1.0, leaving_ ? rise * (1 - t) : 0);
}

// ---- the card ----

HerScreenCardView::HerScreenCardView(std::shared_ptr<VideoRenderer> renderer,
                                     std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setCursor(Qt::PointingHandCursor);
  // Read as one item named by its caption and what a tap does; a reader's press is the tap, and the
  // gallery and take-control buttons are its actions.
  readAsOne(this, [this] {
    if (onTap) onTap();
  });
  auto* column = new QVBoxLayout(this);
  const int pad = static_cast<int>(HerScreen::CardLook::padding);
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(static_cast<int>(HerScreen::CardLook::spacing));

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new WindowDotView(WindowDot::rodazi, 6, link, this));
  caption_ = cardLabel(this, TextStyle::footnote, QFont::DemiBold, 1, 1);
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  header->addWidget(caption_, 1);
  header->addSpacing(8);
  auto* gallery = new SymbolImage("square.grid.2x2", QSize(28, 22), 0.85, true, this);
  gallery->setAccessibleName(qs(HerScreen::CardLook::galleryLabel));
  connect(gallery, &QAbstractButton::clicked, this, [this] {
    if (onGallery) onGallery();
  });
  gallery_ = gallery;
  gallery_->hide();
  header->addWidget(gallery_);
  size_ = new SymbolImage("arrow.up.left.and.arrow.down.right", QSize(18, 18), 0.7, false, this);
  header->addWidget(size_);
  column->addLayout(header);

  frame_ = new HerScreenFrameView(std::move(renderer), link, this);
  column->addWidget(frame_);
  status_ = new HerScreenStatusLine(link, this);
  status_->hide();
  column->addWidget(status_);
  auto* take = new AgentCardButton(std::string(HerScreen::CardLook::takeControl), "hand.raised.fill", [this] {
    if (onTakeControl) onTakeControl();
  }, this);
  // Footnote type on 12 by 7 points of padding: smaller than the result cards' buttons.
  take->setLook({TextStyle::footnote, 12, 7});
  take->setAccessibleName(qs(HerScreen::CardLook::takeControlLabel));
  takeControl_ = take;
  column->addWidget(takeControl_, 0, Qt::AlignLeft);
}

void HerScreenCardView::setLook(const HerScreen::CardLook& look) {
  if (look == look_ && !caption_->cardText().isEmpty()) return;
  look_ = look;
  setCardText(caption_, look_.caption);
  gallery_->setVisible(look_.galleryButton);
  static_cast<SymbolImage*>(size_)->setSymbol(look_.sizeSymbol);
  if (look_.placeholder) frame_->setPlaceholder(*look_.placeholder);
  else frame_->setLook(look_.frame);
  frame_->setMaximumHeight(look_.maxScreenHeight ? static_cast<int>(*look_.maxScreenHeight) : QWIDGETSIZE_MAX);
  status_->setVisible(look_.status.has_value());
  if (look_.status) status_->setText(*look_.status);
  setAccessibleName(qs(look_.label));
  update();
}

void HerScreenCardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto shape = rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), HerScreen::CardLook::corner);
  GlassSurface glass{withOpacity(Qt::white, 0.10), false, false, false};
  glass.paintBehind(p, shape);
  glass.paintOver(p, shape);
}

// The press is taken, so the release that completes the tap comes here.
void HerScreenCardView::mousePressEvent(QMouseEvent* e) { e->setAccepted(e->button() == Qt::LeftButton); }

void HerScreenCardView::mouseReleaseEvent(QMouseEvent* e) {
  // The rounded card is the tap's shape; its buttons take their own taps.
  if (e->button() == Qt::LeftButton &&
      rounded(QRectF(rect()), HerScreen::CardLook::corner).contains(e->position()) && onTap)
    onTap();
}

// ---- the enlarged view ----

HerScreenFullView::HerScreenFullView(std::shared_ptr<VideoRenderer> renderer,
                                     std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(static_cast<int>(HerScreen::FullLook::spacing));
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 0, 16, 0);
  header->setSpacing(10);
  header->addWidget(new WindowDotView(WindowDot::rodazi, 6, link, this));
  caption_ = cardLabel(this, TextStyle::subheadline, QFont::DemiBold, 1, 1);
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  header->addWidget(caption_, 1);
  header->addSpacing(8);
  header->addWidget(new GlassCircleButton("xmark", std::nullopt, std::nullopt, qs(HerScreen::FullLook::closeLabel), 44,
                                          [this] {
                                            if (onClose) onClose();
                                          },
                                          link, this));
  column->addLayout(header);
  frame_ = new HerScreenFrameView(std::move(renderer), std::move(link), this);
  frame_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* framed = new QHBoxLayout;
  framed->setContentsMargins(12, 0, 12, 0);
  framed->addWidget(frame_);
  column->addLayout(framed, 1);
  status_ = cardLabel(this, TextStyle::footnote, QFont::Normal, 0.8, 1);
  status_->setAlignment(Qt::AlignHCenter);
  status_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(status_);
  bottom_ = new QWidget(this);
  bottom_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(bottom_);
}

void HerScreenFullView::setLook(const HerScreen::FullLook& look) {
  look_ = look;
  setCardText(caption_, look_.caption);
  frame_->setLook(look_.frame);
  setCardText(status_, look_.status);
  bottom_->setFixedHeight(static_cast<int>(look_.bottomInset + 12));
}

void HerScreenFullView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(255 * HerScreen::FullLook::backdropOpacity)));
}

void HerScreenFullView::mousePressEvent(QMouseEvent* e) { e->setAccepted(e->button() == Qt::LeftButton); }

void HerScreenFullView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && onClose) onClose();
}

}  // namespace tethra::ui
