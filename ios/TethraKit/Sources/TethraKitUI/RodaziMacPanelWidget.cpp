#include "TethraKitUI/RodaziMacPanelWidget.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QTransform>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>

#include "CorvaneQtBase/Backdrop.h"
#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"
#include "TethraKitUI/ChromaticWave.h"
#include "TethraKitUI/ConsentDialog.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/ListeningVeil.h"
#include "TethraKitUI/MotionEffect.h"
#include "TethraKitUI/OrbView.h"

namespace tethra::ui {

namespace {

using Pill = RodaziBar::PillState;
using Clock = corvane::HostClock;

QColor colour(const PanelTint& t) {
  QColor c = Qt::black;
  if (t.color == "white") c = Qt::white;
  else if (t.color == "red") c = corvane::SystemColors::red();
  else if (auto named = corvane::SystemColors::named(t.color)) c = *named;
  c.setAlphaF(static_cast<float>(t.opacity));
  return c;
}

// The pill's circular-style corners.
QPainterPath rounded(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}
// The cards' and the hover outline's continuous corners.
QPainterPath continuous(const QRectF& r, double radius) { return corvane::ContinuousCorners::roundedRect(r, radius); }

// A button of the text row as screen readers see it: the panel paints and hit-tests the real one,
// so this draws nothing and lets the pointer through, but carries the name, the place and the
// enabled state, and a reader's press runs the same action.
class ReaderButton : public QPushButton {
 public:
  ReaderButton(std::string_view name, QWidget* parent) : QPushButton(parent) {
    setAccessibleName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFlat(true);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

QPainterPath circle(const QRectF& r) {
  QPainterPath path;
  path.addEllipse(r);
  return path;
}

QRectF scaledAbout(const QRectF& r, double s) {
  const QPointF c = r.center();
  return {c.x() - r.width() * s / 2, c.y() - r.height() * s / 2, r.width() * s, r.height() * s};
}

QRectF squareAt(QPointF c, double side) { return {c.x() - side / 2, c.y() - side / 2, side, side}; }

QFont stageFont() { return systemFont(17, QFont::Medium); }
constexpr double stageWordsLeastScale = 0.85;
constexpr double glassBlur = 48;
QFont cancelFont() { return systemFont(15, QFont::DemiBold); }

QString qstring(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A colour between two, channel by channel.
QColor mixed(const QColor& a, const QColor& b, double f) {
  const double g = std::clamp(f, 0.0, 1.0);
  return QColor::fromRgbF(static_cast<float>(interpolate(a.redF(), b.redF(), g)),
                          static_cast<float>(interpolate(a.greenF(), b.greenF(), g)),
                          static_cast<float>(interpolate(a.blueF(), b.blueF(), g)),
                          static_cast<float>(interpolate(a.alphaF(), b.alphaF(), g)));
}

QRegion regionOf(const QPainterPath& path) { return QRegion(path.toFillPolygon().toPolygon()); }

bool sameRect(const QRectF& a, const QRectF& b) {
  return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 &&
         std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
}

// Springs of the look: the bar's morph (the panel changes shape with it) and
// the listening card's own.
const Motion& morph = RodaziBar::morph;
const Motion holdSpring = Motion::spring(0.3, 1);
// The cancel target's cross is bold.
constexpr double crossWeight = 1.6;

// `shown` 1 draws the glyph whole; towards 0 it shrinks about its centre and fades (the kit's swap).
void swappingSymbol(QPainter& p, const std::string& symbol, const QRectF& box, const QColor& color, double weight,
                    double shown) {
  if (symbol.empty() || shown <= 0) return;
  const double scale = GlassCircleButton::swapScale + (1 - GlassCircleButton::swapScale) * shown;
  p.save();
  p.setOpacity(p.opacity() * shown);
  p.translate(box.center());
  p.scale(scale, scale);
  p.translate(-box.center());
  corvane::SymbolGlyphs::paint(p, symbol, box, color, weight);
  p.restore();
}
const Motion pressEase = Motion::easeOut(0.12);

}  // namespace

// The pill's shadow and the side buttons': blur radius and drop, in points.
constexpr double pillShadowBlur = 14, pillShadowDrop = 6, sideShadowBlur = 10, sideShadowDrop = 4;

// A soft shadow of `shape`: black at `opacity`, blurred by `radius` points (as
// the orb's shadows are) and moved `offset` points, drawn under whatever comes next.
static void dropShadow(QPainter& p, const QPainterPath& shape, double opacity, double radius, QPointF offset) {
  if (opacity <= 0.001) return;
  const QRectF box = shape.boundingRect();
  const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const double margin = 3 * radius;
  QImage layer = layerImage(box.width() + 2 * margin, box.height() + 2 * margin, dpr);
  {
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.scale(dpr, dpr);
    lp.translate(margin - box.left(), margin - box.top());
    lp.fillPath(shape, Qt::black);
  }
  boxBlur(layer, radius * dpr);
  p.save();
  p.setOpacity(p.opacity() * std::clamp(opacity, 0.0, 1.0));
  p.drawImage(QRectF(box.left() - margin + offset.x(), box.top() - margin + offset.y(), box.width() + 2 * margin,
                     box.height() + 2 * margin),
              layer);
  p.restore();
}

// ---- the look

PanelLook PanelLook::of(PanelModel& m, const OrbGaze& gaze) {
  PanelLook l;
  auto& bar = m.bar();
  const auto in = m.barInputs();
  l.shape = m.shape();
  l.expanded = in.chatOpen;
  l.holding = m.holding();
  l.cancelling = m.cancelling();
  l.orbPaused = m.orbPaused();
  l.connected = in.connected;
  l.lift = m.lift();
  l.squeeze = m.squeeze();
  l.conversationHeight = m.conversationCardHeight();
  l.level = m.listeningLevel();
  l.heard = m.heardWords();
  l.pill = bar.pillState();
  l.orbSide = bar.orbSide();
  l.stageOpen = bar.stageOpen();
  l.stageWords = bar.stageWords();
  l.stageTextLimit = bar.stageTextLimit();
  l.stageWidth = bar.stageWidth();
  l.stageOffset = bar.stageOffset();
  l.stageButton = bar.stageButton();
  l.stageWordsEnabled = bar.stageWordsEnabled();
  l.stageWordsLabel = bar.stageWordsLabel();
  l.orbLabel = bar.orbLabel();
  l.orbHint = bar.orbHint();
  l.sideButtons = bar.showsSideButtons();
  l.attach = bar.attachButton();
  l.keyboard = bar.keyboardButton();
  l.glowActive = bar.glowActive();
  l.glowBlur = bar.glowBlur();
  l.glowScale = bar.glowScale();
  l.glowOpacity = bar.glowOpacity();
  l.orbActivity = bar.orbActivity();
  l.orbListening = bar.orbListening();
  l.orbScale = bar.orbScale();
  l.orbOpacity = bar.orbOpacity();
  l.barHolding = bar.holding();
  l.overCancel = bar.overCancel();
  l.cancelBeside = in.cancelBeside;
  l.cancelWords = bar.cancelWords();
  l.cancelTint = bar.cancelTint();
  l.cancelScale = bar.cancelScale();
  l.glassHidden = bar.glassHidden();
  l.pillShadow = bar.shadowOpacity();
  l.glassTint = bar.glassTint();
  l.barSpacing = m.barSpacing();
  l.barWidth = m.barWidth();
  l.fieldMounted = bar.fieldMounted();
  l.showsField = bar.showsField();
  l.textRow = bar.textRow();
  l.placeholder = l.textRow.placeholder();
  l.draft = m.draft();
  l.fieldFocused = m.fieldFocused();
  l.consent = m.aiConsent();
  l.gaze = gaze;
  return l;
}

// ---- the layout

double PanelLayout::cancelWidth() {
  // The longer words hold the width, whichever shows.
  return 18 + 13 + 6 + QFontMetricsF(cancelFont()).horizontalAdvance(qstring(BarModel::releaseToCancel)) + 18;
}

double PanelLayout::restingPillWidth(const PanelLook& l) {
  if (l.pill == Pill::text) {
    const double inner = l.barWidth.value_or(PanelModel::conversationWidth) - 2 * l.barSpacing;
    return inner - (l.sideButtons ? 2 * (sideButton + gap) : 0);
  }
  return l.stageOpen ? l.stageWidth : l.orbSide;
}

PanelLayout PanelLayout::of(const PanelLook& l, QSizeF size, const Eased& e, int fieldLines, double lineHeight) {
  const double lift = e.lift, pillWidth = e.pillWidth, stageOpen = e.stageOpen;
  PanelLayout L;
  const double b = PanelModel::bleed;
  L.content = QRectF(b, b, std::max(0.0, size.width() - 2 * b), std::max(0.0, size.height() - 2 * b - lift));
  const QPointF corner = L.content.bottomRight();
  if (l.expanded) {
    L.cardKind = Card::conversation;
    L.card = QRectF(corner.x() - PanelModel::conversationWidth, corner.y() - l.conversationHeight,
                    PanelModel::conversationWidth, l.conversationHeight);
  } else if (l.holding) {
    L.cardKind = Card::listening;
    const auto s = PanelModel::listeningSize;
    L.card = QRectF(corner.x() - s.width, corner.y() - s.height, s.width, s.height);
  }

  const bool text = l.pill == Pill::text;
  // The field grows downwards from one line to four; the buttons stay at the foot.
  const int lines = std::clamp(fieldLines, 1, mostFieldLines);
  const double pillH = e.pillHeight + (text ? (lines - 1) * lineHeight : 0);
  const double rowH = std::max(pillH, l.sideButtons ? sideButton : 0.0);
  const double rowW = pillWidth + (l.sideButtons ? 2 * (sideButton + gap) : 0);
  const double cw = l.barHolding ? cancelWidth() : 0;
  double barW = 0, barH = 0;
  if (l.cancelBeside) {
    barW = rowW + (l.barHolding ? cw + gap : 0);
    barH = std::max(rowH, l.barHolding ? cancelHeight : 0.0);
  } else {
    barW = std::max(rowW, cw);
    barH = rowH + (l.barHolding ? cancelHeight + gap : 0);
  }
  // While the conversation is open the bar stretches to the card's width less its spacing.
  if (l.barWidth) barW = std::max(barW, *l.barWidth - 2 * l.barSpacing);
  L.bar = QRectF(corner.x() - l.barSpacing - barW, corner.y() - l.barSpacing - barH, barW, barH);
  const QPointF bc = L.bar.center();
  if (l.cancelBeside) {
    L.row = QRectF(L.bar.right() - rowW, bc.y() - rowH / 2, rowW, rowH);
    if (l.barHolding) L.cancel = QRectF(L.row.left() - gap - cw, bc.y() - cancelHeight / 2, cw, cancelHeight);
  } else {
    L.row = QRectF(bc.x() - rowW / 2, L.bar.bottom() - rowH, rowW, rowH);
    if (l.barHolding) L.cancel = QRectF(bc.x() - cw / 2, L.row.top() - gap - cancelHeight, cw, cancelHeight);
  }
  const double cy = L.row.center().y();
  double x = L.row.left();
  if (l.sideButtons) {
    L.attach = QRectF(x, cy - sideButton / 2, sideButton, sideButton);
    x += sideButton + gap;
  }
  L.pill = QRectF(x, cy - pillH / 2, pillWidth, pillH);
  // Half the height basis, however many lines the field has grown to.
  L.pillRadius = e.pillHeight / 2;
  if (l.sideButtons) L.keyboard = QRectF(L.pill.right() + gap, cy - sideButton / 2, sideButton, sideButton);

  // The text row, in the pill from text mode's start until it is unmounted after it ends.
  if (text || l.fieldMounted) {
    L.send = QRectF(L.pill.right() - 10 - rowButton, L.pill.bottom() - 10 - rowButton, rowButton, rowButton);
    if (l.textRow.showsStop()) L.stop = L.send.translated(-(rowButton + 8), 0);
    const double right = (L.stop.isEmpty() ? L.send.left() : L.stop.left()) - 8;
    L.field = QRectF(L.pill.left() + 22, L.pill.top() + 12, std::max(0.0, right - L.pill.left() - 22),
                     L.pill.height() - 24);
  }
  // The stage's parts, centred in the pill; in the text row's pill too, where the stage fades out.
  {
    const QPointF pc = L.pill.center();
    const double c = l.stageOffset * stageOpen;
    const double side = e.orbSide + (46 - e.orbSide) * stageOpen;
    L.orb = squareAt(pc - QPointF(c, 0), side);
    L.stageButton = squareAt(pc + QPointF(c, 0), 46);
    L.stageWords = QRectF(pc.x() - l.stageTextLimit / 2, pc.y() - 14, l.stageTextLimit, 28);
  }
  return L;
}

// ---- the bridge on the model's strand

struct RodaziMacPanelWidget::Bridge : std::enable_shared_from_this<Bridge> {
  boost::asio::io_context& main;
  std::weak_ptr<PanelModel> model;
  boost::asio::any_io_executor gui;
  std::shared_ptr<QPointer<RodaziMacPanelWidget>> widget;
  corvane::ObservationRegistrar::Observation gazeWatch;
  bool posted = false;

  Bridge(boost::asio::io_context& m, std::weak_ptr<PanelModel> p, boost::asio::any_io_executor g,
         std::shared_ptr<QPointer<RodaziMacPanelWidget>> w)
      : main(m), model(std::move(p)), gui(std::move(g)), widget(std::move(w)) {}

  // On the strand: every change of the model or the gaze, once for a burst.
  void attach() {
    auto m = model.lock();
    if (!m) return;
    std::weak_ptr<Bridge> weak = weak_from_this();
    m->onChange = [weak] {
      if (auto b = weak.lock()) b->changed();
    };
    gazeWatch = TouchGaze::shared().registrar()->observe("gaze", [weak](std::string_view, auto phase) {
      if (phase != corvane::ObservationRegistrar::Phase::didSet) return;
      if (auto b = weak.lock()) b->changed();
    });
  }
  void changed() {
    if (posted) return;
    posted = true;
    boost::asio::post(main, [weak = weak_from_this()] {
      if (auto b = weak.lock()) {
        b->posted = false;
        b->publish();
      }
    });
  }
  void publish() {
    auto m = model.lock();
    if (!m) return;
    boost::asio::post(gui, [w = widget, look = PanelLook::of(*m, TouchGaze::shared().gaze())]() mutable {
      if (auto* p = w->data()) p->apply(std::move(look));
    });
  }
};

// ---- the widget

RodaziMacPanelWidget::RodaziMacPanelWidget(boost::asio::io_context& main, std::shared_ptr<PanelModel> model,
                                           std::shared_ptr<corvane::QtDisplayLink> link,
                                           boost::asio::any_io_executor gui, QWidget* conversation,
                                           QWidget* parent)
    : QWidget(parent),
      main_(main),
      model_(model),
      link_(std::move(link)),
      self_(std::make_shared<QPointer<RodaziMacPanelWidget>>(this)),
      conversation_(conversation) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // Her glass lies over whatever windows the owner has open: blurred well past the size of their
  // headings, so nothing behind it can be read.
  if (parent) corvane::Backdrop::of(this)->setBlurRadius(glassBlur);
  // The panel is always drawn dark: its text field too.
  field_ = new QPlainTextEdit(this);
  field_->setFrameShape(QFrame::NoFrame);
  field_->document()->setDocumentMargin(0);
  field_->setFont(ui::font(TextStyle::body));
  field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
  QPalette pal = field_->palette();
  pal.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 115));
  pal.setColor(QPalette::Text, Qt::white);
  field_->setPalette(pal);
  field_->installEventFilter(this);
  fieldFade_ = new QGraphicsOpacityEffect(field_);
  fieldFade_->setEnabled(false);
  field_->setGraphicsEffect(fieldFade_);
  field_->hide();
  stopButton_ = new ReaderButton(TextRowModel::stopLabel, this);
  sendButton_ = new ReaderButton(TextRowModel::sendLabel, this);
  connect(stopButton_, &QPushButton::clicked, this, [this] { toModel([](PanelModel& m) { m.bar().tapTextStop(); }); });
  connect(sendButton_, &QPushButton::clicked, this, [this] {
    if (look_.textRow.sendEnabled()) toModel([](PanelModel& m) { m.bar().submitField(); });
  });
  orbReader_ = new ReaderButton({}, this);
  stageWordsReader_ = new ReaderButton({}, this);
  stageButtonReader_ = new ReaderButton({}, this);
  attachReader_ = new ReaderButton({}, this);
  keyboardReader_ = new ReaderButton({}, this);
  connect(orbReader_, &QPushButton::clicked, this, [this] { toModel([](PanelModel& m) { m.bar().activateOrb(); }); });
  connect(stageWordsReader_, &QPushButton::clicked, this, [this] {
    toModel([](PanelModel& m) { m.bar().tapStageWords(); });
  });
  connect(stageButtonReader_, &QPushButton::clicked, this, [this] {
    toModel([](PanelModel& m) { m.bar().tapStageButton(); });
  });
  connect(attachReader_, &QPushButton::clicked, this, [this] { toModel([](PanelModel& m) { m.bar().tapAttachButton(); }); });
  connect(keyboardReader_, &QPushButton::clicked, this, [this] {
    toModel([](PanelModel& m) { m.bar().tapKeyboardButton(); });
  });
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    if (settingField_) return;
    std::string text = field_->toPlainText().toStdString();
    look_.draft = text;
    relayout(Clock::now());
    updateDrawn();
    editToModel([text = std::move(text)](PanelModel& m) { m.setDraft(text); });
  });
  if (conversation_) {
    conversation_->setParent(this);
    conversation_->hide();
    // It comes and goes with its card: fading, from 0.96 of its size about its bottom-trailing corner.
    cardMotion_ = new MotionEffect(conversation_);
    cardMotion_->setAnchor(QPointF(1, 1));
    cardMotion_->setEnabled(false);
    conversation_->setGraphicsEffect(cardMotion_);
    // The field is typed into over the conversation's foot.
    field_->raise();
  }
  orb_.side = look_.orbSide;
  bridge_ = std::make_shared<Bridge>(main_, model_, std::move(gui), self_);
  boost::asio::post(main_, [b = bridge_] { b->attach(); });
}

RodaziMacPanelWidget::~RodaziMacPanelWidget() {
  *self_ = nullptr;
  // The bridge is the strand's: it goes there, where the model may still call it.
  boost::asio::post(main_, [b = std::move(bridge_), model = model_] {
    if (auto m = model.lock()) m->onChange = nullptr;
  });
}

void RodaziMacPanelWidget::followReduceMotion(std::shared_ptr<platform::ReduceMotionSetting> setting) {
  reduceMotionWatch_ = {};
  reduceMotion_ = std::move(setting);
  const auto take = [this](bool reduce) {
    if (orb_.reduceMotion == reduce) return;
    orb_.reduceMotion = reduce;
    updateDrawn();
  };
  if (!reduceMotion_) return take(false);
  reduceMotionWatch_ = reduceMotion_->watch(take);
  take(reduceMotion_->reduceMotion());
}

void RodaziMacPanelWidget::toModel(std::function<void(PanelModel&)> job) {
  boost::asio::post(main_, [model = model_, b = bridge_, job = std::move(job)] {
    auto m = model.lock();
    if (!m) return;
    job(*m);
    // Not every step of the model announces itself (a press going down): read again after each.
    b->changed();
  });
}

void RodaziMacPanelWidget::editToModel(std::function<void(PanelModel&)> job) {
  ++editsInFlight_;
  toModel([job = std::move(job), gui = bridge_->gui, w = self_](PanelModel& m) {
    job(m);
    // Every look posted from here on carries the edit.
    boost::asio::post(gui, [w] {
      if (auto* p = w->data()) --p->editsInFlight_;
    });
  });
}

void RodaziMacPanelWidget::showEvent(QShowEvent*) {
  if (!appeared_) {
    appeared_ = true;
    // Built before any wave is asked for, so the first one does not stall.
    WaveMotion::prepareShader();
    toModel([](PanelModel& m) { m.appear(); });
  }
  follow(Clock::now());
}

void RodaziMacPanelWidget::hideEvent(QHideEvent*) { follow(Clock::now()); }

void RodaziMacPanelWidget::resizeEvent(QResizeEvent*) { relayout(Clock::now()); }

void RodaziMacPanelWidget::apply(PanelLook look) {
  const auto now = Clock::now();
  const PanelLook before = std::move(look_);
  look_ = std::move(look);
  // Eased parts: a new target starts from what shows.
  const double pill = PanelLayout::restingPillWidth(look_);
  if (pill != pillWidth_.target()) {
    // Words measured anew widen or narrow the open stage on the resize spring; a change of state morphs.
    const bool measured = look_.stageOpen && before.stageOpen && before.pill == look_.pill &&
                          before.expanded == look_.expanded && before.stageWidth != look_.stageWidth;
    if (appeared_) pillWidth_.animate(pill, measured ? RodaziBar::resize : morph, now);
    else pillWidth_.set(pill);
  }
  // The orb's side (larger beside the open conversation) and the pill's height morph with it.
  const double height = look_.pill == Pill::text ? PanelLayout::textBarHeight : look_.orbSide;
  if (height != pillHeight_.target()) {
    if (appeared_) pillHeight_.animate(height, morph, now);
    else pillHeight_.set(height);
  }
  if (look_.orbSide != orbSide_.target()) {
    if (appeared_) orbSide_.animate(look_.orbSide, morph, now);
    else orbSide_.set(look_.orbSide);
  }
  const double stage = look_.stageOpen ? 1 : 0;
  if (stage != stageOpen_.target()) stageOpen_.animate(stage, morph, now);
  const auto card = look_.expanded ? PanelLayout::Card::conversation
                    : look_.holding ? PanelLayout::Card::listening
                                    : PanelLayout::Card::none;
  if (card != PanelLayout::Card::none) {
    if (card != shownCard_) {
      if (card == PanelLayout::Card::listening) {
        listeningSince_ = now;
        words_.reset(QString::fromStdString(look_.heard));
      }
      shownCard_ = card;
      cardOpacity_.set(0);
    }
    if (cardOpacity_.target() != 1)
      cardOpacity_.animate(1, card == PanelLayout::Card::conversation ? morph : holdSpring, now);
  } else if (cardOpacity_.target() != 0) {
    cardOpacity_.animate(0, shownCard_ == PanelLayout::Card::conversation ? morph : holdSpring, now);
  }
  if (shownCard_ == PanelLayout::Card::listening) words_.show(QString::fromStdString(look_.heard), now);
  const double cancel = look_.barHolding ? 1 : 0;
  if (cancel != cancelOpacity_.target()) cancelOpacity_.animate(cancel, morph, now);
  // Crossing into or out of the cancel target eases on its own short spring: the target, its
  // tint and the orb's scale and opacity.
  const bool crossing = look_.barHolding && before.barHolding && look_.overCancel != before.overCancel;
  const double over = look_.overCancel ? 1 : 0;
  if (over != overCancel_.target()) overCancel_.animate(over, overCancelSpring, now);
  if (look_.orbScale != orbScale_.target())
    orbScale_.animate(look_.orbScale,
                      crossing                                   ? overCancelSpring
                      : look_.barHolding || before.barHolding ? morph
                                                               : pressEase,
                      now);
  // The halo lights and goes out on the morph and follows the level on the pulse.
  const double halo = look_.glowActive ? 1 : 0;
  if (halo != haloShown_.target()) {
    if (appeared_) haloShown_.animate(halo, morph, now);
    else haloShown_.set(halo);
  }
  if (double(look_.level) != haloLevel_.target()) {
    if (appeared_) haloLevel_.animate(look_.level, RodaziBar::pulse, now);
    else haloLevel_.set(look_.level);
  }
  // The text row fades in and out on the morph while it is in the pill.
  const double row = look_.showsField ? 1 : 0;
  if (row != rowShown_.target()) {
    if (appeared_) rowShown_.animate(row, morph, now);
    else rowShown_.set(row);
  }
  // The stage leaves the pill to the text row, and comes back, scaling from 0.7 as it fades.
  const double stageShown = look_.pill == Pill::text ? 0 : 1;
  if (stageShown != stageShown_.target()) {
    if (appeared_) stageShown_.animate(stageShown, morph, now);
    else stageShown_.set(stageShown);
  }
  // The stage words: new words replace shown ones rolling up on the resize spring; words that
  // come with the stage opening, or go with it closing, ride the stage's own fade.
  if (look_.stageWords != before.stageWords) {
    if (appeared_ && isVisible() && look_.stageOpen && before.stageOpen && !before.stageWords.empty() &&
        !look_.stageWords.empty()) {
      leavingStageWords_ = before.stageWords;
      stageWordsSwap_.set(0);
      stageWordsSwap_.animate(1, RodaziBar::resize, now);
    } else {
      leavingStageWords_.clear();
      stageWordsSwap_.set(1);
    }
  }
  // A changed button symbol swaps in; off screen it is simply the new one.
  auto swapSymbol = [&](std::string_view was, std::string_view now_, std::string& leaving, Animated<double>& swap) {
    if (was == now_) return;
    if (appeared_ && isVisible() && !was.empty()) {
      leaving = std::string(was);
      swap.set(0);
      swap.animate(1, Motion::easeInOut(GlassCircleButton::swapDuration), now);
    } else {
      leaving.clear();
      swap.set(1);
    }
  };
  swapSymbol(before.stageButton.symbol, look_.stageButton.symbol, leavingStageSymbol_, stageSymbolSwap_);
  swapSymbol(before.keyboard.symbol, look_.keyboard.symbol, leavingKeyboardSymbol_, keyboardSymbolSwap_);
  // The listening card: the glow eases to each level.
  const bool listening = shownCard_ == PanelLayout::Card::listening && cardOpacity_.target() > 0;
  if (look_.level != before.level) {
    if (listening && appeared_) glowLevel_.animate(look_.level, Motion::easeOut(levelPulse), now);
    else glowLevel_.set(look_.level);
  }
  // The orb: its wake time is stamped here; a paused orb keeps its instant.
  orb_.side = look_.orbSide;
  orb_.listening = look_.orbListening;
  orb_.level = look_.level;
  orb_.setActivity(look_.orbActivity, OrbView::now());
  if (look_.orbPaused != orb_.paused) {
    orb_.paused = look_.orbPaused;
    frozenAt_ = orb_.paused ? std::optional<double>(OrbView::now()) : std::nullopt;
  }
  syncField();
  syncConsent();
  relayout(now);
  follow(now);
  updateDrawn();
}

RodaziMacPanelWidget::StageLine RodaziMacPanelWidget::stageLine(const std::string& words, double width) {
  const QString full = QString::fromStdString(words);
  QFont font = stageFont();
  const double natural = QFontMetricsF(font).horizontalAdvance(full);
  if (natural > width && natural > 0)
    font.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() *
                                                              std::max(stageWordsLeastScale, width / natural)))));
  return {font, QFontMetricsF(font).elidedText(full, Qt::ElideRight, width)};
}

void RodaziMacPanelWidget::updateDrawn() {
  // The halo spreads up to its blur and scale beyond the pill, the orb's glow beyond the orb.
  constexpr int glowRoom = 64;
  const QRect now = drawn_.boundingRect().adjusted(-glowRoom, -glowRoom, glowRoom, glowRoom);
  update(now.united(painted_));
  painted_ = now;
}

// The field's wrapped lines at its present width.
int RodaziMacPanelWidget::fieldLines() const {
  if (look_.pill != Pill::text) return 1;
  const auto* doc = field_->document();
  const double line = QFontMetricsF(field_->font()).lineSpacing();
  double height = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) height += doc->documentLayout()->blockBoundingRect(b).height();
  return std::clamp(static_cast<int>(std::lround(height / std::max(1.0, line))), 1, PanelLayout::mostFieldLines);
}

void RodaziMacPanelWidget::syncField() {
  const bool shows = look_.fieldMounted && look_.pill == Pill::text;
  fadeField(Clock::now());
  // Leaving text mode, it fades out without taking presses.
  field_->setAttribute(Qt::WA_TransparentForMouseEvents, !shows);
  field_->setEnabled(look_.textRow.fieldEnabled());
  const QString placeholder = QString::fromStdString(look_.placeholder);
  if (field_->placeholderText() != placeholder) field_->setPlaceholderText(placeholder);
  // While the owner's own edits are on their way the field is ahead of the model.
  if (editsInFlight_ > 0) return;
  const QString draft = QString::fromStdString(look_.draft);
  if (field_->toPlainText() != draft) {
    // The model changed the draft (a sent message clears it): not an edit to report back.
    settingField_ = true;
    field_->setPlainText(draft);
    field_->moveCursor(QTextCursor::End);
    settingField_ = false;
  }
  if (look_.fieldFocused && shows && !field_->hasFocus()) field_->setFocus(Qt::OtherFocusReason);
  if (!look_.fieldFocused && field_->hasFocus()) field_->clearFocus();
}

void RodaziMacPanelWidget::syncConsent() {
  if (look_.consent && !consent_) {
    // The alert reads its own copy; the owner's answer goes to the model's prompt on its strand.
    shownRequest_ = look_.consent;
    shownPrompt_ = std::make_unique<ConsentPrompt>(
        [this]() -> std::optional<ThirdPartyAIConsent::Request>& { return shownRequest_; }, [] {},
        [](std::string_view) {}, std::string());
    consent_ = new ConsentDialog(*shownPrompt_, this);
    consent_->setAttribute(Qt::WA_DeleteOnClose);
    consent_->onAnswer = [this](std::optional<ConsentPrompt::Button> b) {
      // Answered, the prompt is about to go. The keyboard goes back to the text row it was taken from
      // now, while the prompt still shows: a window manager that saw the prompt go with the keyboard
      // would hand it to the window it focused last (a window of the Mac's, say), and what the owner
      // types on for her draft would reach that window.
      takeKeyboardBack();
      toModel([b](PanelModel& m) {
        if (!m.aiConsent()) return;
        if (b) m.consentPrompt().press(*b);
        else m.consentPrompt().dismiss();
      });
    };
    connect(consent_, &QObject::destroyed, this, [this] {
      consent_ = nullptr;
      // And once more a moment after it went, for a window manager that moved the keyboard anyway
      // (the panel's window is none of its windows, so it never hands the keyboard to it).
      QTimer::singleShot(keyboardBackAfter, this, [this] {
        if (!consent_) takeKeyboardBack();
      });
    });
    // A hold of the orb that asked for the microphone's consent is over: the prompt takes the
    // pointer from here, and its release would never reach this blocked window.
    if (pressOnBar_) {
      pressOnBar_ = false;
      if (onButton) onButton(false);
      const QPointF at = mapFromGlobal(QCursor::pos().toPointF());
      const MotionPoint p{at.x(), at.y()};
      toModel([p](PanelModel& m) { m.bar().release(p, Clock::now()); });
    }
    // Beside what the panel draws, not centred over it, and whole on the screen; placed again once
    // shown, when its wrapped texts have their real height.
    consent_->setWindowFlag(Qt::WindowStaysOnTopHint);
    consent_->adjustSize();
    placeConsent();
    consent_->open();
    consent_->adjustSize();
    placeConsent();
    consent_->raise();
  } else if (!look_.consent && consent_) {
    consent_->onAnswer = nullptr;
    consent_->close();
  }
}

void RodaziMacPanelWidget::takeKeyboardBack() {
  if (!look_.fieldFocused || !look_.fieldMounted || look_.pill != Pill::text) return;
  activateWindow();
  field_->setFocus(Qt::ActiveWindowFocusReason);
}

void RodaziMacPanelWidget::placeConsent() {
  if (!consent_) return;
  const QRect drawn = drawn_.isEmpty() ? rect() : drawn_.boundingRect();
  const QPoint beside = mapToGlobal(QPoint(drawn.left() - consent_->width() - 24,
                                           drawn.center().y() - consent_->height() / 2));
  // With room for the frame a window manager puts around it: a title bar above, a border below.
  constexpr int titleBarRoom = 32, borderRoom = 10;
  const QRect free = screen() ? screen()->availableGeometry() : QRect(beside, consent_->size());
  const int x = std::clamp(beside.x(), free.left(), std::max(free.left(), free.right() - consent_->width()));
  const int y = std::clamp(beside.y(), free.top() + titleBarRoom,
                           std::max(free.top() + titleBarRoom, free.bottom() - borderRoom - consent_->height()));
  consent_->move(x, y);
}

void RodaziMacPanelWidget::relayout(Clock::time_point now) {
  const PanelLayout::Eased eased{look_.lift.value(now), pillWidth_.value(now), pillHeight_.value(now),
                                 orbSide_.value(now), stageOpen_.value(now)};
  layout_ = PanelLayout::of(look_, QSizeF(size()), eased, fieldLines(), QFontMetricsF(field_->font()).lineSpacing());
  const auto& L = layout_;
  field_->setGeometry(L.field.toAlignedRect());
  fadeField(now);
  if (conversation_) {
    const bool open = L.cardKind == PanelLayout::Card::conversation;
    // Closing, it stays in its card's place while the card fades out, and takes no presses.
    const double shown = shownCard_ == PanelLayout::Card::conversation ? cardOpacity_.value(now) : 0;
    const bool showing = open || shown > 0.01;
    if (showing) {
      const QPointF c = L.content.bottomRight();
      const QRect card = QRectF(c.x() - PanelModel::conversationWidth, c.y() - look_.conversationHeight,
                                PanelModel::conversationWidth, look_.conversationHeight)
                             .toAlignedRect();
      conversation_->setGeometry(card);
      // Clipped to the card's rounded corners. The input bar stands on the card's foot and is this
      // widget's: the conversation leaves it uncovered, so it shows and takes its presses.
      const QRegion keep = regionOf(continuous(QRectF(QPointF(), QSizeF(card.size())), PanelModel::cornerRadius)) -
                           QRegion(L.bar.toAlignedRect().adjusted(-2, -2, 2, 2).translated(-card.topLeft()));
      if (conversation_->mask() != keep) conversation_->setMask(keep);
      const double o = std::clamp(shown, 0.0, 1.0);
      const MotionEffect::Pose pose{o, 0, 0.96 + 0.04 * o};
      cardMotion_->setPose(pose);
      cardMotion_->setEnabled(!pose.identity());
    }
    conversation_->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    conversation_->setVisible(showing && isVisible());
  }
  // A part may come or go under a resting pointer.
  hoverAt(pointer_, now);
  if (!L.cancel.isEmpty()) lastCancel_ = L.cancel;
  // What the model measures and hit-tests by, reported only when it changes.
  if (!reportedBar_ || !sameRect(*reportedBar_, L.bar)) {
    reportedBar_ = L.bar;
    const MotionRect r{L.bar.x(), L.bar.y(), L.bar.width(), L.bar.height()};
    toModel([r](PanelModel& m) { m.barFrameChanged(r); });
  }
  if (!L.cancel.isEmpty() && (!reportedCancel_ || !sameRect(*reportedCancel_, L.cancel))) {
    reportedCancel_ = L.cancel;
    const MotionRect r{L.cancel.x(), L.cancel.y(), L.cancel.width(), L.cancel.height()};
    toModel([r](PanelModel& m) { m.bar().cancelFrameChanged(r); });
  }
  const double words = look_.stageWords.empty()
                           ? 0
                           : QFontMetricsF(stageFont()).horizontalAdvance(QString::fromStdString(look_.stageWords));
  if (words != reportedWords_ && !look_.stageWords.empty()) {
    reportedWords_ = words;
    toModel([words](PanelModel& m) { m.bar().stageWordsMeasured(words); });
  }
  // The drawn parts, for a host that keeps its window to them: worked out again only when they move.
  const double cardShown = shownCard_ != PanelLayout::Card::none && cardOpacity_.value(now) > 0.01 ? 1 : 0;
  const bool cancelShown = cancelOpacity_.value(now) > 0.01;
  const QRectF cancel = cancelShown ? cancelAt(now) : QRectF();
  const std::array<QRectF, 6> parts{L.card, L.pill, scaledAbout(L.orb, std::max(1.0, orbScale_.value(now))), L.attach,
                                    L.keyboard, cancel};
  const std::array<double, 4> flags{cardShown, cancelShown ? 1.0 : 0.0, look_.pill == Pill::microphone ? 1.0 : 0.0,
                                    look_.expanded ? look_.conversationHeight : 0};
  if (drawnParts_ && drawnParts_->first == parts && drawnParts_->second == flags) return;
  drawnParts_ = std::make_pair(parts, flags);
  QRegion drawn;
  if (shownCard_ != PanelLayout::Card::none && cardOpacity_.value(now) > 0.01) {
    QRectF card = L.card;
    if (L.cardKind == PanelLayout::Card::none) {
      const QPointF c = L.content.bottomRight();
      const auto s = PanelModel::listeningSize;
      const double h = shownCard_ == PanelLayout::Card::conversation ? look_.conversationHeight : s.height;
      card = QRectF(c.x() - s.width, c.y() - h, s.width, h);
    }
    drawn += regionOf(continuous(card, PanelModel::cornerRadius));
  }
  // The bare orb (its glass hidden) is its circle, grown while held; any other pill its capsule.
  if (look_.pill == Pill::microphone)
    drawn += regionOf(circle(scaledAbout(L.orb, std::max(1.0, orbScale_.value(now)))));
  else
    drawn += regionOf(rounded(L.pill, L.pillRadius));
  if (!L.attach.isEmpty()) drawn += regionOf(circle(L.attach)) + regionOf(circle(L.keyboard));
  if (!cancel.isEmpty()) drawn += regionOf(corvane::ContinuousCorners::capsule(cancel));
  // Under a compositor the window keeps the soft shadows below the pill and the
  // side buttons; without one a clear pixel shows black, so the cut keeps to the shapes.
  if (corvane::Backdrop::composited()) {
    if (look_.pill != Pill::microphone)
      drawn += regionOf(rounded(L.pill.translated(0, pillShadowDrop).adjusted(-pillShadowBlur * 2, -pillShadowBlur * 2,
                                                                            pillShadowBlur * 2, pillShadowBlur * 2),
                                L.pillRadius + pillShadowBlur * 2));
    for (const QRectF& b : {L.attach, L.keyboard})
      if (!b.isEmpty())
        drawn += regionOf(circle(b.translated(0, sideShadowDrop)
                                     .adjusted(-sideShadowBlur * 2, -sideShadowBlur * 2, sideShadowBlur * 2,
                                               sideShadowBlur * 2)));
  }
  if (drawn != drawn_) {
    drawn_ = drawn;
    if (onDrawnRegion) onDrawnRegion(drawn_);
  }
}

void RodaziMacPanelWidget::fadeField(Clock::time_point now) {
  const double o = look_.fieldMounted ? std::clamp(rowShown_.value(now), 0.0, 1.0) : 0;
  field_->setVisible(o > 0.01 && isVisible());
  fieldFade_->setOpacity(o);
  fieldFade_->setEnabled(o < 1);
  placeRowButtons(o > 0.01 && look_.pill == Pill::text);
  placeBarReaders();
}

QPainterPath RodaziMacPanelWidget::haloShape(const QRectF& pill, double radius, MotionPoint scale) {
  QTransform t;
  t.translate(pill.center().x(), pill.center().y());
  t.scale(scale.x, scale.y);
  t.translate(-pill.center().x(), -pill.center().y());
  return t.map(rounded(pill, radius));
}

void RodaziMacPanelWidget::placeBarReaders() {
  const auto& L = layout_;
  auto place = [this](QPushButton* b, const QRectF& r, bool shows, std::string_view name, bool enabled,
                      std::string_view hint = {}) {
    b->setAccessibleName(qstring(name));
    b->setAccessibleDescription(qstring(hint));
    b->setGeometry(r.toAlignedRect());
    b->setEnabled(enabled);
    b->setVisible(shows && isVisible() && !r.isEmpty());
  };
  // The orb speaks for itself only while the stage is closed; the open stage speaks through its words and button.
  const bool orbShows = !look_.stageOpen && look_.pill != Pill::text;
  const bool stageShows = look_.stageOpen && look_.pill != Pill::text;
  place(orbReader_, L.orb, orbShows, look_.orbLabel, true, look_.orbHint);
  place(stageWordsReader_, L.stageWords, stageShows, look_.stageWordsLabel, look_.stageWordsEnabled);
  place(stageButtonReader_, L.stageButton, stageShows, look_.stageButton.label, look_.stageButton.enabled);
  place(attachReader_, L.attach, look_.sideButtons, look_.attach.label, true);
  place(keyboardReader_, L.keyboard, look_.sideButtons, look_.keyboard.label, true);
}

void RodaziMacPanelWidget::placeRowButtons(bool rowShows) {
  const auto& L = layout_;
  const bool shown = rowShows && isVisible();
  stopButton_->setGeometry(L.stop.toAlignedRect());
  stopButton_->setVisible(shown && !L.stop.isEmpty());
  sendButton_->setGeometry(L.send.toAlignedRect());
  sendButton_->setVisible(shown && !L.send.isEmpty());
  sendButton_->setEnabled(look_.textRow.sendEnabled());
}

QRectF RodaziMacPanelWidget::cancelAt(Clock::time_point now) const {
  const QRectF at = layout_.cancel.isEmpty() ? lastCancel_ : layout_.cancel;
  if (at.isEmpty()) return at;
  // In from the trailing edge beside the row, from the bottom edge above it: its own width or height away.
  const double away = 1 - cancelOpacity_.value(now);
  const QPointF shift = look_.cancelBeside ? QPointF(away * at.width(), 0) : QPointF(0, away * at.height());
  return scaledAbout(at.translated(shift), 1 + (BarModel::cancelScaleOver - 1) * overCancel_.value(now));
}

bool RodaziMacPanelWidget::animating(Clock::time_point now) const {
  // The glow's level, the stage words and the hover lights ease on their own.
  if (glowLevel_.isAnimating(now) || stageWordsSwap_.isAnimating(now) || stageSymbolSwap_.isAnimating(now) ||
      keyboardSymbolSwap_.isAnimating(now) ||
      std::any_of(hovers_.begin(), hovers_.end(), [now](const PencilHover& h) { return h.isAnimating(now); }))
    return true;

  // The orb moves on its own unless paused; the rest only while easing.
  return !look_.orbPaused || orbEasing_.isAnimating(now) || haloShown_.isAnimating(now) ||
         haloLevel_.isAnimating(now) || overCancel_.isAnimating(now) || stageShown_.isAnimating(now) ||
         rowShown_.isAnimating(now) || pillHeight_.isAnimating(now) || orbSide_.isAnimating(now) ||
         look_.lift.isAnimating(now) || look_.squeeze.isAnimating(now) ||
         pillWidth_.isAnimating(now) || stageOpen_.isAnimating(now) || cardOpacity_.isAnimating(now) ||
         cancelOpacity_.isAnimating(now) || orbScale_.isAnimating(now) || words_.isAnimating(now) || look_.holding;
}

// ---- hover

std::optional<RodaziMacPanelWidget::HoverPart> RodaziMacPanelWidget::partAt(QPointF at) const {
  const auto& L = layout_;
  auto hits = [&](const QRectF& r) { return !r.isEmpty() && r.contains(at); };
  // The same parts, in the same order, as a press finds them.
  if (look_.pill != Pill::text && look_.stageOpen) {
    if (QLineF(at, L.stageButton.center()).length() <= L.stageButton.width() / 2) return HoverPart::stageButton;
    if (hits(L.stageWords) && hits(L.pill)) return HoverPart::stageWords;
    return std::nullopt;
  }
  if (hits(L.attach) && QLineF(at, L.attach.center()).length() <= L.attach.width() / 2) return HoverPart::attach;
  if (hits(L.keyboard) && QLineF(at, L.keyboard.center()).length() <= L.keyboard.width() / 2) return HoverPart::keyboard;
  if (look_.pill == Pill::text) return std::nullopt;
  if (QLineF(at, L.orb.center()).length() <= L.orb.width() / 2) return HoverPart::orb;
  return std::nullopt;
}

bool RodaziMacPanelWidget::partEnabled(HoverPart part) const {
  switch (part) {
    case HoverPart::stageWords: return look_.stageWordsEnabled;
    case HoverPart::stageButton: return look_.stageButton.enabled;
    case HoverPart::orb:
    case HoverPart::attach:
    case HoverPart::keyboard: return true;
  }
  return true;
}

void RodaziMacPanelWidget::hoverAt(std::optional<QPointF> at, Clock::time_point now) {
  pointer_ = at;
  const auto part = at ? partAt(*at) : std::nullopt;
  hovered_ = part && partEnabled(*part) ? part : std::nullopt;
  bool moved = false;
  for (std::size_t i = 0; i < hoverParts; ++i) {
    const auto p = static_cast<HoverPart>(i);
    auto& h = hovers_[i];
    const bool before = h.shows();
    h.setEnabled(partEnabled(p), now);
    h.setHovering(part == p, now);
    moved = moved || h.shows() != before;
  }
  if (moved) {
    follow(now);
    updateDrawn();
  }
}

double RodaziMacPanelWidget::hoverLight(HoverPart part, Clock::time_point now) const {
  return hovers_[static_cast<std::size_t>(part)].highlightOpacity(now);
}

void RodaziMacPanelWidget::paintHover(QPainter& p, HoverPart part, const QPainterPath& shape,
                                      Clock::time_point at) const {
  const double o = hoverLight(part, at);
  if (o <= 0.001) return;
  p.fillPath(shape, QColor(255, 255, 255, static_cast<int>(std::lround(255 * std::min(o, 1.0)))));
}

void RodaziMacPanelWidget::leaveEvent(QEvent*) { hoverAt(std::nullopt, Clock::now()); }

// Frames from the shared link only while shown and something moves.
void RodaziMacPanelWidget::follow(Clock::time_point now) {
  const bool wants = link_ && isVisible() && animating(now);
  if (wants && !hold_) {
    hold_ = link_->hold();
    ticks_ = link_->subscribe([this](double) {
      const auto at = Clock::now();
      relayout(at);
      updateDrawn();
      if (!animating(at)) follow(at);
    });
  } else if (!wants && hold_) {
    // Safe inside a tick: the link calls copies of its subscribers.
    hold_.reset();
    ticks_.reset();
  }
}

void RodaziMacPanelWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  render(p, Clock::now());
}

void RodaziMacPanelWidget::render(QPainter& p, Clock::time_point at) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  paintCard(p, at);
  paintBar(p, frozenAt_.value_or(OrbView::now()), at);
}

void RodaziMacPanelWidget::paintCard(QPainter& p, Clock::time_point at) {
  const double opacity = cardOpacity_.value(at);
  if (shownCard_ == PanelLayout::Card::none || opacity <= 0.001) return;
  const QPointF corner = layout_.content.bottomRight();
  const bool conversation = shownCard_ == PanelLayout::Card::conversation;
  const double w = PanelModel::conversationWidth;
  const double h = conversation ? look_.conversationHeight : PanelModel::listeningSize.height;
  QRectF card(corner.x() - w, corner.y() - h, w, h);
  p.save();
  p.setOpacity(std::clamp(opacity, 0.0, 1.0));
  if (conversation) {
    // It grows from 0.96, anchored at its bottom-trailing corner.
    const double s = 0.96 + 0.04 * std::clamp(opacity, 0.0, 1.0);
    p.translate(corner);
    p.scale(s, s);
    p.translate(-corner);
  }
  const QPainterPath shape = continuous(card, PanelModel::cornerRadius);
  GlassSurface glass;
  glass.tint = colour(PanelModel::glassTint);
  glass.onDesktop = this;
  glass.paintBehind(p, shape);
  if (!conversation) {
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    SiriGlow{static_cast<float>(glowLevel_.value(at))}.paint(p, card, Clock::seconds(at - listeningSince_));
    // The words come and go with the card, out of a blur and back into it.
    ListeningWords{words_.text(), look_.cancelling, PanelModel::wordsBottomInset}.paint(
        p, card, words_.from(), words_.progress(at), opacity);
    p.restore();
  }
  glass.paintOver(p, shape);
  p.restore();
}

void RodaziMacPanelWidget::paintBar(QPainter& p, double t, Clock::time_point at) {
  const auto& L = layout_;
  const double stage = std::clamp(stageOpen_.value(at), 0.0, 1.0);
  // The bar's glass lies on the desktop unless a card is under it.
  QWidget* desktop = shownCard_ == PanelLayout::Card::none || cardOpacity_.value(at) <= 0.001 ? this : nullptr;
  // The cancel target, sliding in from the row's side (or from below it) as it fades in.
  if (const double o = cancelOpacity_.value(at); o > 0.001) {
    const QRectF r = cancelAt(at);
    const double over = overCancel_.value(at);
    p.save();
    p.setOpacity(std::clamp(o, 0.0, 1.0));
    const QPainterPath capsule = corvane::ContinuousCorners::capsule(r);
    GlassSurface glass;
    glass.tint = mixed(colour(BarModel::cancelTint(false)), colour(BarModel::cancelTint(true)), over);
    glass.onDesktop = desktop;
    glass.paintBehind(p, capsule);
    // The words take the room of the longer ones, so the cross stays put as they change.
    p.save();
    const double s = r.height() / PanelLayout::cancelHeight;
    p.translate(r.center());
    p.scale(s, s);
    const QFont f = cancelFont();
    const double longest = QFontMetricsF(f).horizontalAdvance(qstring(BarModel::releaseToCancel));
    const double x0 = -(13 + 6 + longest) / 2;
    corvane::SymbolGlyphs::paint(p, "xmark", QRectF(x0, -6.5, 13, 13), Qt::white, crossWeight);
    p.setPen(Qt::white);
    p.setFont(f);
    p.drawText(QRectF(x0 + 19, -PanelLayout::cancelHeight / 2, longest + 1, PanelLayout::cancelHeight), Qt::AlignCenter,
               qstring(look_.cancelWords));
    p.restore();
    glass.paintOver(p, capsule);
    p.restore();
  }
  // The side buttons.
  auto sideButton = [&](const QRectF& r, const BarModel::SideButton& b, HoverPart part, const std::string& leaving,
                        double swap) {
    if (r.isEmpty()) return;
    const QPainterPath c = circle(r);
    dropShadow(p, c, PanelLook::sideButtonShadow, sideShadowBlur, {0, sideShadowDrop});
    GlassSurface glass;
    glass.onDesktop = desktop;
    glass.paintBehind(p, c);
    const QColor ink(255, 255, 255, b.dimmed ? 115 : 255);
    if (swap < 1 && !leaving.empty()) swappingSymbol(p, leaving, squareAt(r.center(), 20), ink, 1.3, 1 - swap);
    swappingSymbol(p, std::string(b.symbol), squareAt(r.center(), 20), ink, 1.3, swap);
    glass.paintOver(p, c);
    paintHover(p, part, c, at);
  };
  sideButton(L.attach, look_.attach, HoverPart::attach, {}, 1);
  sideButton(L.keyboard, look_.keyboard, HoverPart::keyboard, leavingKeyboardSymbol_, keyboardSymbolChange(at));

  // The pill, scaled about its centre by the host's press feedback.
  p.save();
  const double press = look_.squeeze.value(at);
  const QPointF pc = L.pill.center();
  p.translate(pc);
  p.scale(press, press);
  p.translate(-pc);
  const QPainterPath pillShape = rounded(L.pill, L.pillRadius);
  // The halo behind it.
  if (const double shown = haloShown_.value(at); shown > 0.001) {
    const double level = haloLevel_.value(at);
    const MotionPoint scale = BarModel::glowScaleAt(level);
    const QRectF g = QRectF(pc.x() - L.pill.width() * scale.x / 2, pc.y() - L.pill.height() * scale.y / 2,
                            L.pill.width() * scale.x, L.pill.height() * scale.y);
    const double blur = BarModel::glowBlurAt(level);
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Room for three deviations of the blur on every side.
    const double room = 3 * blur;
    QImage halo = layerImage(g.width() + 2 * room, g.height() + 2 * room, dpr);
    {
      QPainter hp(&halo);
      hp.setRenderHint(QPainter::Antialiasing);
      hp.scale(dpr, dpr);
      const QRectF inner(room, room, g.width(), g.height());
      QLinearGradient grad(inner.topLeft(), inner.bottomRight());
      const auto& cs = RodaziPalette::colors();
      for (size_t i = 0; i < cs.size(); ++i) grad.setColorAt(double(i) / double(cs.size() - 1), cs[i]);
      hp.fillPath(haloShape(L.pill, L.pillRadius, scale).translated(room - g.left(), room - g.top()), grad);
    }
    // Blurred by its radius, as the orb's own blurs are.
    boxBlur(halo, blur * dpr);
    p.save();
    p.setOpacity(std::clamp(std::min(shown, 1.0) * BarModel::glowOpacityAt(level), 0.0, 1.0));
    p.drawImage(QRectF(g.left() - room, g.top() - room, g.width() + 2 * room, g.height() + 2 * room), halo);
    p.restore();
  }
  dropShadow(p, pillShape, look_.pillShadow, pillShadowBlur, {0, pillShadowDrop});
  GlassSurface glass;
  glass.tint = colour(look_.glassTint);
  glass.interactive = true;
  glass.hidden = look_.glassHidden;
  glass.onDesktop = desktop;
  glass.paintBehind(p, pillShape);

  if (const double row = rowShown_.value(at); look_.fieldMounted && row > 0.001 && !L.send.isEmpty()) {
    // The text row's buttons, fading with the row; the field is the child widget over it.
    p.save();
    p.setClipPath(pillShape, Qt::IntersectClip);
    p.setOpacity(std::min(row, 1.0));
    auto rowButton = [&](const QRectF& r, std::string_view symbol, QColor tint, double symbolOpacity, double points) {
      if (r.isEmpty()) return;
      GlassSurface g;
      g.tint = tint;
      g.paintBehind(p, circle(r));
      corvane::SymbolGlyphs::paint(p, symbol, squareAt(r.center(), points),
                                   QColor(255, 255, 255, static_cast<int>(255 * symbolOpacity)), 1.6);
      g.paintOver(p, circle(r));
    };
    const auto& textRow = look_.textRow;
    if (!L.stop.isEmpty()) rowButton(L.stop, "stop.fill", colour(TextRowModel::stopTint), 1, 15);
    rowButton(L.send, "arrow.up", colour(textRow.sendGlass()), textRow.sendOpacity(), 17);
    p.restore();
  }
  // The stage: out of the pill while the text row shows, scaling to 0.7 of its size as it fades.
  if (const double shown = stageShown_.value(at); shown > 0.001) {
    p.save();
    p.setOpacity(std::min(shown, 1.0));
    const double s = 0.7 + 0.3 * shown;
    p.translate(pc);
    p.scale(s, s);
    p.translate(-pc);
    // The stage words and button fade in as the stage opens, inside the pill.
    if (stage > 0.001) {
      p.save();
      p.setClipPath(pillShape, Qt::IntersectClip);
      const double swap = stageWordsChange(at);
      const bool swapping = swap < 1 && !leavingStageWords_.empty();
      const double rise = L.stageWords.height() / 2;
      const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
      auto stageLine = [&](const std::string& words, double opacity, double dy) {
        if (opacity <= 0.001) return;
        p.save();
        p.setOpacity(p.opacity() * stage * opacity);
        const auto [font, line] = RodaziMacPanelWidget::stageLine(words, L.stageWords.width());
        const double grown = 0.6 + 0.4 * stage;
        p.translate(L.stageWords.center());
        p.scale(grown, grown);
        p.translate(-L.stageWords.center());
        const QRectF box = L.stageWords.translated(0, dy);
        // Blurred while the stage is not wholly open, in a picture of their own.
        const double blur = stageWordsBlur * (1 - stage);
        if (blur < 0.05) {
          p.setFont(font);
          p.setPen(QColor(255, 255, 255, 230));
          p.drawText(box, Qt::AlignCenter, line);
        } else {
          const QRectF room = box.adjusted(-3 * blur, -3 * blur, 3 * blur, 3 * blur);
          QImage layer = layerImage(room.width(), room.height(), dpr);
          {
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::TextAntialiasing);
            lp.scale(dpr, dpr);
            lp.translate(-room.topLeft());
            lp.setFont(font);
            lp.setPen(QColor(255, 255, 255, 230));
            lp.drawText(box, Qt::AlignCenter, line);
          }
          boxBlur(layer, blur * dpr);
          p.drawImage(room, layer);
        }
        p.restore();
      };
      // The old words roll up and fade while the new ones come up from below.
      if (swapping) stageLine(leavingStageWords_, 1 - swap, -rise * swap);
      stageLine(look_.stageWords, swapping ? swap : 1.0, swapping ? rise * (1 - swap) : 0.0);
      paintHover(p, HoverPart::stageWords, continuous(L.stageWords.adjusted(-6, -6, 6, 6), 10), at);
      p.save();
      p.setOpacity(p.opacity() * stage);
      const QRectF button = scaledAbout(L.stageButton, 0.4 + 0.6 * stage);
      p.fillPath(circle(button), QColor(255, 255, 255, 31));
      const QRectF symbolBox = squareAt(button.center(), 15 * (0.4 + 0.6 * stage));
      const double symbolSwap = stageSymbolChange(at);
      if (symbolSwap < 1 && !leavingStageSymbol_.empty())
        swappingSymbol(p, leavingStageSymbol_, symbolBox, QColor(255, 255, 255, 230), 1.6, 1 - symbolSwap);
      swappingSymbol(p, std::string(look_.stageButton.symbol), symbolBox, QColor(255, 255, 255, 230), 1.6, symbolSwap);
      paintHover(p, HoverPart::stageButton, circle(button), at);
      p.restore();
      p.restore();
    }
    // The orb, grown while held, dimmed over the cancel target.
    RodaziOrb orb = orb_;
    const double side = L.orb.width() * orbScale_.value(at);
    orb.side = side;
    const QPointF c = L.orb.center();
    const OrbFace face = orbEasing_.eased(orb.face(t, {c.x(), c.y()}, look_.gaze), at);
    p.save();
    p.setOpacity(p.opacity() * (1 - (1 - BarModel::orbOpacityOver) * std::clamp(overCancel_.value(at), 0.0, 1.0)));
    face.paintOnGlass(p, c, p.device() ? p.device()->devicePixelRatioF() : 1.0);
    p.restore();
    paintHover(p, HoverPart::orb, circle(L.orb), at);
    p.restore();
  }
  glass.paintOver(p, pillShape);
  p.restore();
}

// ---- input

void RodaziMacPanelWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  if (onButton) onButton(true);
  const QPointF at = e->position();
  const MotionPoint p{at.x(), at.y()};
  const auto& L = layout_;
  pressOnBar_ = false;
  auto hits = [&](const QRectF& r) { return !r.isEmpty() && r.contains(at); };
  if (look_.pill != Pill::text && look_.stageOpen) {
    if (QLineF(at, L.stageButton.center()).length() <= 23) return toModel([](PanelModel& m) { m.bar().tapStageButton(); });
    if (hits(L.stageWords) && hits(L.pill)) return toModel([](PanelModel& m) {
        m.bar().tapStageWords();
        m.tapBar();
      });
    if (hits(L.bar)) return toModel([](PanelModel& m) { m.tapBar(); });
    return;
  }
  if (hits(L.attach)) return toModel([](PanelModel& m) { m.bar().tapAttachButton(); });
  if (hits(L.keyboard)) return toModel([](PanelModel& m) { m.bar().tapKeyboardButton(); });
  if (look_.pill == Pill::text) {
    if (hits(L.send) && look_.textRow.sendEnabled()) return toModel([](PanelModel& m) { m.bar().submitField(); });
    if (hits(L.stop)) return toModel([](PanelModel& m) { m.bar().tapTextStop(); });
    return;
  }
  // The orb's capsule takes the press; the hold and the slide follow from here.
  const QRectF orb = L.orb;
  if (QLineF(at, orb.center()).length() <= orb.width() / 2) {
    pressOnBar_ = true;
    toModel([p](PanelModel& m) { m.bar().press(p, Clock::now()); });
  } else if (hits(L.bar)) {
    toModel([](PanelModel& m) { m.tapBar(); });
  }
}

void RodaziMacPanelWidget::mouseMoveEvent(QMouseEvent* e) {
  hoverAt(e->position(), Clock::now());
  if (!pressOnBar_) return QWidget::mouseMoveEvent(e);
  const MotionPoint p{e->position().x(), e->position().y()};
  toModel([p](PanelModel& m) { m.bar().move(p, Clock::now()); });
}

void RodaziMacPanelWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  if (onButton) onButton(false);
  if (!pressOnBar_) return;
  pressOnBar_ = false;
  const MotionPoint p{e->position().x(), e->position().y()};
  toModel([p](PanelModel& m) { m.bar().release(p, Clock::now()); });
}

void RodaziMacPanelWidget::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) return toModel([](PanelModel& m) { m.escape(); });
  QWidget::keyPressEvent(e);
}

bool RodaziMacPanelWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_) {
    if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      // Return sends; Shift-Return breaks the line.
      if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & Qt::ShiftModifier)) {
        toModel([](PanelModel& m) { m.bar().submitField(); });
        return true;
      }
      if (k->key() == Qt::Key_Escape) {
        toModel([](PanelModel& m) { m.escape(); });
        return true;
      }
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      const bool focused = event->type() == QEvent::FocusIn;
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // Another window taking the keyboard (her consent prompt, an alert) leaves the field the focus of
      // the panel's window: the text row stays open with the owner's draft, which the keys reach
      // again once the window has them back.
      if (!focused && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)) return false;
      // A field that does not show takes no keys: nothing is typed into a draft the owner cannot see.
      if (focused && !(look_.fieldMounted && look_.pill == Pill::text)) {
        field_->clearFocus();
        return false;
      }
      if (focused != look_.fieldFocused) {
        look_.fieldFocused = focused;
        editToModel([focused](PanelModel& m) { m.setFieldFocused(focused); });
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tethra::ui
