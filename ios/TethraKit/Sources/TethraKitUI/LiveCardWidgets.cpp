#include "TethraKitUI/LiveCardWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/ScreenReader.h"

namespace tethra::ui {

namespace {

// One transport button: a symbol alone, the width it is offered, at least 40 points high. A new
// symbol (play for pause and back) replaces the one shown as the platform's replace transition
// does, where a display link is given: the old one shrinks and fades while the new one grows in.
class TransportButton : public QAbstractButton {
 public:
  static constexpr double swapSeconds = 0.25;

  TransportButton(QWidget* parent, std::shared_ptr<corvane::QtDisplayLink> link)
      : QAbstractButton(parent), link_(std::move(link)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(40);
    setCursor(Qt::PointingHandCursor);
  }
  void setLook(const AgentMusicButton& b) {
    std::string next(b.symbol);
    const auto now = corvane::HostClock::now();
    // The first symbol, and one changed while the button is off the screen, show at once.
    if (next != symbol_ && drawn_ && link_ && isVisible()) {
      outgoing_ = symbol_;
      swap_.set(0.0);
      swap_.animate(1.0, Motion::easeOut(swapSeconds), now);
    }
    symbol_ = std::move(next);
    points_ = b.size;
    setAccessibleName(qs(b.label));
    update();
    follow();
  }
  const std::string& symbol() const { return symbol_; }
  // 1 once the new symbol stands alone; below while the old one still shows.
  double swapProgress(corvane::HostClock::time_point now) const { return std::clamp(swap_.value(now), 0.0, 1.0); }
  QSize sizeHint() const override { return {60, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    drawn_ = true;
    const QColor ink = isDown() ? withOpacity(Qt::white, 0.6) : QColor(Qt::white);
    const double t = swapProgress(corvane::HostClock::now());
    const auto glyph = [&](const std::string& symbol, double scale, double opacity) {
      if (opacity <= 0 || scale <= 0) return;
      const double side = points_ * scale;
      const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
      p.setOpacity(opacity);
      corvane::SymbolGlyphs::paint(p, symbol, box, ink, 1.3);
    };
    if (t < 1 && !outgoing_.empty()) glyph(outgoing_, 1 - 0.5 * t, 1 - t);
    glyph(symbol_, t < 1 ? 0.5 + 0.5 * t : 1, t);
  }
  void hideEvent(QHideEvent*) override { follow_.set(false, link_, nullptr); }

 private:
  void follow() {
    const bool moving = isVisible() && swap_.isAnimating(corvane::HostClock::now());
    follow_.set(moving, link_, [this](double) {
      update();
      follow();
    });
  }

  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  std::string symbol_;
  std::string outgoing_;
  Animated<double> swap_{1.0};
  double points_ = 18;
  bool drawn_ = false;
};

}  // namespace

// The cover: the artwork cropped to fill the square, or the note on white at 12 %.
class AgentMusicCoverView : public QWidget {
 public:
  explicit AgentMusicCoverView(QWidget* parent) : QWidget(parent) { setFixedSize(52, 52); }
  void setArtwork(KitImage artwork) {
    artwork_ = std::move(artwork);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath clip = corvane::ContinuousCorners::roundedRect(QRectF(rect()), 8);
    p.setClipPath(clip);
    if (artwork_) {
      const QImage image = wrap(artwork_);
      const double scale = std::max(width() / double(image.width()), height() / double(image.height()));
      const QSizeF drawn(image.width() * scale, image.height() * scale);
      p.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), image);
      return;
    }
    p.fillPath(clip, withOpacity(Qt::white, 0.12));
    corvane::SymbolGlyphs::paint(p, "music.note", QRectF(16, 16, 20, 20), withOpacity(Qt::white, 0.7), 1.3);
  }

 private:
  KitImage artwork_;
};

// ---- pills ----

AgentTogglePillButton::AgentTogglePillButton(QWidget* parent, std::shared_ptr<corvane::QtDisplayLink> link)
    : QAbstractButton(parent), link_(std::move(link)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setPill(pill_);
}

QColor AgentTogglePillButton::iconOn() { return QColor::fromRgbF(0.2f, 0.55f, 1.0f, 1.0f); }

void AgentTogglePillButton::setPill(const AgentTogglePill& pill) {
  const double target = pill.on ? 1 : 0;
  // The first value and a pill off the screen take the new state at once.
  if (target != onness_.target()) {
    if (drawn_ && link_ && isVisible()) onness_.animate(target, switchMotion(), corvane::HostClock::now());
    else onness_.set(target);
  }
  pill_ = pill;
  setEnabled(pill.tappable);
  setAccessibleName(qs(pill.accessibilityLabel()));
  update();
  follow();
}

void AgentTogglePillButton::follow() {
  const bool moving = isVisible() && onness_.isAnimating(corvane::HostClock::now());
  follow_.set(moving, link_, [this](double) {
    update();
    follow();
  });
}

void AgentTogglePillButton::hideEvent(QHideEvent*) { follow_.set(false, link_, nullptr); }

QSize AgentTogglePillButton::sizeHint() const {
  const QFontMetrics caption(ui::font(TextStyle::caption2));
  // 8 above, the disc, 6, the name, 6, the state, 8 below.
  return {72, int(8 + disc + 6 + caption.height() + 6 + caption.height() + 8)};
}

void AgentTogglePillButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pill without an action is drawn disabled, as the card's other buttons are.
  if (!isEnabled()) p.setOpacity(0.45);
  const double cx = width() / 2.0;
  const QRectF circle(cx - disc / 2, 8, disc, disc);
  p.setPen(Qt::NoPen);
  drawn_ = true;
  const double on = std::clamp(onness_.value(corvane::HostClock::now()), 0.0, 1.0);
  p.setBrush(withOpacity(Qt::white, 0.18 + (0.95 - 0.18) * on));
  p.drawEllipse(circle);
  const QColor off(Qt::white);
  const QColor lit = iconOn();
  const QColor ink = QColor::fromRgbF(off.redF() + (lit.redF() - off.redF()) * on,
                                      off.greenF() + (lit.greenF() - off.greenF()) * on,
                                      off.blueF() + (lit.blueF() - off.blueF()) * on);
  if (pill_.key == PendingToggles::Key::bluetooth) {
    // The rune in its own 8.1 × 15 frame, stroked 1.6 wide.
    corvane::SymbolGlyphs::paint(p, "bluetooth", QRectF(cx - 7.5, circle.center().y() - 7.5, 15, 15), ink);
  } else {
    // The system symbol at 14 points, semibold.
    corvane::SymbolGlyphs::paint(p, pill_.symbol(), QRectF(cx - 7, circle.center().y() - 7, 14, 14), ink, 1.3);
  }
  QFont name = ui::font(TextStyle::caption2);
  name.setWeight(QFont::DemiBold);
  const QFontMetricsF nm(name);
  double y = circle.bottom() + 6;
  p.setFont(name);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, y, width(), nm.height()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
             nm.elidedText(qs(AgentTogglePill::name(pill_.key)), Qt::ElideRight, width()));
  y += nm.height() + 6;
  p.setFont(ui::font(TextStyle::caption2));
  p.setPen(withOpacity(Qt::white, 0.7));
  p.drawText(QRectF(0, y, width(), nm.height()), Qt::AlignHCenter | Qt::AlignTop, qs(pill_.stateText()));
}

AgentTogglesCardWidget::AgentTogglesCardWidget(QWidget* parent, std::shared_ptr<corvane::QtDisplayLink> link)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  for (std::size_t i = 0; i < pills_.size(); ++i) {
    auto* pill = new AgentTogglePillButton(this, link);
    pills_[i] = pill;
    row->addWidget(pill, 1);
    connect(pill, &QAbstractButton::clicked, this, [this, pill] {
      if (pill->pill().tappable && onToggle) onToggle(pill->pill().key);
    });
  }
  column->addLayout(row);
  asOf_ = cardLabel(this, TextStyle::caption2, QFont::Normal, 0.55);
  asOf_->hide();
  column->addWidget(asOf_);
}

void AgentTogglesCardWidget::setPills(const AgentTogglePills& pills, const std::optional<std::string>& asOf) {
  for (std::size_t i = 0; i < pills.size(); ++i) pills_[i]->setPill(pills[i]);
  asOf_->setVisible(asOf.has_value());
  if (asOf) setCardText(asOf_, *asOf);
}

// ---- music ----

AgentMusicCardWidget::AgentMusicCardWidget(QWidget* parent, std::shared_ptr<corvane::QtDisplayLink> link)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // The cover and the texts: read as one item, the transport buttons on their own.
  row_ = new QWidget(this);
  readAsOne(row_);
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  cover_ = new AgentMusicCoverView(row_);
  row->addWidget(cover_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = cardLabel(row_, TextStyle::subheadline, QFont::DemiBold, 1, 1);
  artist_ = cardLabel(row_, TextStyle::footnote, QFont::Normal, 0.75, 1);
  footnote_ = cardLabel(row_, TextStyle::caption2, QFont::Normal, 0.55);
  for (auto* label : {title_, artist_, footnote_}) texts->addWidget(label);
  // The texts keep their own heights as one block, centred beside the cover.
  row->addLayout(texts, 1);
  row->setAlignment(texts, Qt::AlignVCenter);
  column->addWidget(row_);
  transport_ = new QWidget(this);
  auto* buttons = new QHBoxLayout(transport_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  const std::array<Which, 3> order{Which::previous, Which::playPause, Which::next};
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto* b = new TransportButton(transport_, link);
    buttons_[i] = b;
    buttons->addWidget(b, 1);
    connect(b, &QAbstractButton::clicked, this, [this, which = order[i]] {
      if (onPress) onPress(which);
    });
  }
  column->addWidget(transport_);
}

void AgentMusicCardWidget::setLook(const AgentMusicRow& row,
                                   const std::optional<std::array<AgentMusicButton, 3>>& buttons) {
  cover_->setArtwork(row.artwork);
  setCardText(title_, row.titleText());
  artist_->setVisible(row.showsArtist());
  if (row.showsArtist()) setCardText(artist_, *row.artist);
  footnote_->setVisible(row.footnote.has_value());
  if (row.footnote) setCardText(footnote_, *row.footnote);
  row_->setAccessibleName(qs(row.accessibilityText()));
  transport_->setVisible(buttons.has_value());
  if (buttons)
    for (std::size_t i = 0; i < buttons->size(); ++i) static_cast<TransportButton*>(buttons_[i])->setLook((*buttons)[i]);
}

QAbstractButton* AgentMusicCardWidget::button(Which which) const { return buttons_[static_cast<int>(which)]; }

double AgentMusicCardWidget::swapProgress(Which which, corvane::HostClock::time_point now) const {
  return static_cast<const TransportButton*>(buttons_[static_cast<int>(which)])->swapProgress(now);
}

}  // namespace tethra::ui
