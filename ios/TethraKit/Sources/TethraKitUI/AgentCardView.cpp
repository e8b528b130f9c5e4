#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/ResultCardViews.h"

#include <boost/asio/post.hpp>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKitUI/AgentFileCards.h"
#include "TethraKitUI/AgentMediaCards.h"
#include "TethraKitUI/ConsentDialog.h"
#include "TethraKitUI/Glass.h"

namespace tethra::ui {

namespace {

QFont semibold(TextStyle style) {
  QFont f = font(style);
  f.setWeight(QFont::DemiBold);
  return f;
}

// Lines of `text` in `font` wrapped at `width`, at most `maxLines` (0: all), the last one elided.
QStringList wrapped(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList out;
  if (text.isEmpty() || width <= 0) return out;
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (out.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart());
      out << QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

constexpr int headerSymbolColumn = 36;
constexpr int headerGap = 12;

}  // namespace

// ---- surface ----

AgentCardSurface::AgentCardSurface(QWidget* parent) : QWidget(parent), content_(new QVBoxLayout(this)) {
  content_->setContentsMargins(padding, padding, padding, padding);
  content_->setSpacing(12);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  pal.setColor(QPalette::Text, Qt::white);
  setPalette(pal);
}

void AgentCardSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPainterPath shape = corvane::ContinuousCorners::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius);
  GlassSurface glass{tint(), false, false, false};
  glass.paintBehind(p, shape);
  glass.paintOver(p, shape);
}

// ---- header ----

AgentCardHeader::AgentCardHeader(const AgentCard& card, std::optional<std::string> subtitle, QWidget* parent)
    : QWidget(parent), card_(card), given_(std::move(subtitle)), name_(qs(card.displayName())) {
  shown_ = subtitleFor(card_, given_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAccessibleName(name_);
}

std::optional<std::string> AgentCardHeader::subtitleFor(const AgentCard& card, const std::optional<std::string>& subtitle) {
  if (subtitle) return subtitle;
  return card.sizeText();
}

void AgentCardHeader::setSubtitle(std::optional<std::string> subtitle) {
  auto shown = subtitleFor(card_, subtitle);
  given_ = std::move(subtitle);
  if (shown == shown_) return;
  shown_ = std::move(shown);
  updateGeometry();
  update();
}

QStringList AgentCardHeader::nameLines(int width) const {
  return wrapped(name_, semibold(TextStyle::subheadline), width - headerSymbolColumn - headerGap, 2);
}

int AgentCardHeader::heightForWidth(int width) const {
  const double nameLine = QFontMetricsF(semibold(TextStyle::subheadline)).lineSpacing();
  double text = nameLine * std::max<qsizetype>(1, nameLines(width).size());
  if (shown_) text += 2 + QFontMetricsF(ui::font(TextStyle::footnote)).lineSpacing();
  const double symbol = QFontMetricsF(ui::font(TextStyle::title2)).height();
  return static_cast<int>(std::ceil(std::max(text, symbol)));
}

QSize AgentCardHeader::sizeHint() const { return {280, heightForWidth(280)}; }

void AgentCardHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double h = height();
  const double symbolSide = ui::font(TextStyle::title2).pixelSize() > 0 ? ui::font(TextStyle::title2).pixelSize() : 22;
  corvane::SymbolGlyphs::paint(p, card_.systemImage(),
                               QRectF((headerSymbolColumn - symbolSide) / 2, (h - symbolSide) / 2, symbolSide, symbolSide),
                               Qt::white);
  const QFont nameFont = semibold(TextStyle::subheadline);
  const QFontMetricsF nm(nameFont);
  const QStringList lines = nameLines(width());
  const QFontMetricsF fm(ui::font(TextStyle::footnote));
  double textHeight = nm.lineSpacing() * std::max<qsizetype>(1, lines.size());
  if (shown_) textHeight += 2 + fm.lineSpacing();
  double y = (h - textHeight) / 2;
  const double x = headerSymbolColumn + headerGap;
  p.setFont(nameFont);
  p.setPen(Qt::white);
  for (const auto& l : lines) {
    p.drawText(QPointF(x, y + nm.ascent()), l);
    y += nm.lineSpacing();
  }
  if (shown_) {
    y += 2;
    p.setFont(ui::font(TextStyle::footnote));
    p.setPen(withOpacity(Qt::white, 0.7));
    p.drawText(QPointF(x, y + fm.ascent()), fm.elidedText(qs(*shown_), Qt::ElideRight, width() - x));
  }
}

// ---- button ----

QSize AgentCardButtonLabel::size(const QString& title, const std::string& symbol, const Look& look) {
  const QFontMetricsF fm(semibold(look.style));
  const double icon = symbol.empty() ? 0 : fm.height() + 6;
  return {static_cast<int>(std::ceil(look.padX + icon + fm.horizontalAdvance(title) + look.padX)),
          static_cast<int>(std::ceil(look.padY + fm.height() + look.padY))};
}

void AgentCardButtonLabel::paint(QPainter& p, const QRectF& box, const QString& title, const std::string& symbol,
                                 bool down, bool hovered, const Look& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath capsule = corvane::ContinuousCorners::capsule(box.adjusted(0.5, 0.5, -0.5, -0.5));
  GlassSurface glass{userTint(), true, false, false};
  glass.paintBehind(p, capsule);
  // The interactive glass answers the pointer: a light wash while hovered or pressed.
  if (down || hovered) p.fillPath(capsule, withOpacity(Qt::white, down ? 0.18 : 0.08));
  glass.paintOver(p, capsule);
  const QFont f = semibold(look.style);
  const QFontMetricsF fm(f);
  double x = box.x() + look.padX;
  const double glyph = fm.height();
  if (!symbol.empty()) {
    corvane::SymbolGlyphs::paint(p, symbol, QRectF(x, box.center().y() - glyph / 2, glyph, glyph), Qt::white, 1.2);
    x += glyph + 6;
  }
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QPointF(x, box.center().y() - fm.height() / 2 + fm.ascent()), title);
  p.restore();
}

AgentCardButton::AgentCardButton(std::string title, std::string systemImage, std::function<void()> action,
                                 QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(systemImage)) {
  setText(qs(title));
  setAccessibleName(qs(title));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void AgentCardButton::setLabel(std::string title, std::string systemImage) {
  if (text() == qs(title) && symbol_ == systemImage) return;
  setText(qs(title));
  setAccessibleName(qs(title));
  symbol_ = std::move(systemImage);
  updateGeometry();
  update();
}

void AgentCardButton::setLook(AgentCardButtonLabel::Look look) {
  look_ = look;
  updateGeometry();
  update();
}

QSize AgentCardButton::sizeHint() const { return AgentCardButtonLabel::size(text(), symbol_, look_); }

void AgentCardButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!isEnabled()) p.setOpacity(0.45);
  AgentCardButtonLabel::paint(p, QRectF(rect()), text(), symbol_, isDown(), hovered_, look_);
}

void AgentCardButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void AgentCardButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// ---- error line ----

AgentCardError::AgentCardError(std::optional<std::string> message, QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setMessage(std::move(message));
}

QColor AgentCardError::red() { return QColor(255, 69, 58); }

void AgentCardError::setMessage(std::optional<std::string> message) {
  if (message == message_ && isVisible() == message.has_value()) return;
  message_ = std::move(message);
  setVisible(message_.has_value());
  setAccessibleName(message_ ? qs(*message_) : QString());
  updateGeometry();
  update();
}

int AgentCardError::heightForWidth(int width) const {
  if (!message_) return 0;
  const QFont f = ui::font(TextStyle::footnote);
  const QFontMetricsF fm(f);
  const auto lines = wrapped(qs(*message_), f, width - fm.height() - 6, 0);
  return static_cast<int>(std::ceil(fm.lineSpacing() * std::max<qsizetype>(1, lines.size())));
}

QSize AgentCardError::sizeHint() const { return {280, heightForWidth(280)}; }

void AgentCardError::paintEvent(QPaintEvent*) {
  if (!message_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont f = ui::font(TextStyle::footnote);
  const QFontMetricsF fm(f);
  const double glyph = fm.height();
  corvane::SymbolGlyphs::paint(p, "exclamationmark.triangle.fill", QRectF(0, 0, glyph, glyph), red());
  p.setFont(f);
  p.setPen(red());
  double y = 0;
  for (const auto& l : wrapped(qs(*message_), f, width() - glyph - 6, 0)) {
    p.drawText(QPointF(glyph + 6, y + fm.ascent()), l);
    y += fm.lineSpacing();
  }
}

// ---- copy button ----

AgentCopyButton::AgentCopyButton(std::string text, const CardContext& context, QWidget* parent)
    : AgentCardButton("Copy", "doc.on.doc", nullptr, parent),
      model_(AgentCopyButtonModel::make(std::move(text), context.pasteboard, context.views())) {
  connect(this, &QAbstractButton::clicked, this, [this] { model_->tap(); });
  QPointer<AgentCopyButton> self(this);
  watch_ = model_->registrar()->observe("copied", [self](std::string_view, corvane::ObservationRegistrar::Phase ph) {
    if (ph != corvane::ObservationRegistrar::Phase::didSet || !self) return;
    self->setLabel(std::string(self->model_->title()), std::string(self->model_->systemImage()));
  });
}

// ---- the card view ----

AgentMissingCard::AgentMissingCard(const AgentLine& line, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  label_ = new QLabel(qs(AgentCardRules::missingLabel(line)), this);
  label_->setTextFormat(Qt::PlainText);
  label_->setFont(ui::font(TextStyle::footnote));
  QPalette pal = label_->palette();
  pal.setColor(QPalette::WindowText, withOpacity(Qt::white, 0.6));
  label_->setPalette(pal);
  struct Symbol : QWidget {
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      corvane::SymbolGlyphs::paint(p, AgentCardRules::missingSymbol, QRectF(rect()), withOpacity(Qt::white, 0.6));
    }
  };
  auto* symbol = new Symbol(this);
  const int side = static_cast<int>(QFontMetricsF(ui::font(TextStyle::footnote)).height());
  symbol->setFixedSize(side, side);
  row->addWidget(symbol);
  row->addWidget(label_, 1);
  setAccessibleName(label_->text());
}

QString AgentMissingCard::text() const { return label_->text(); }

QWidget* recordCardView(const AgentCard& card, const CardContext& context, bool isLive,
                        corvane::HostClock::WallTime at, QWidget* parent) {
  using V = AgentCardRules::View;
  switch (AgentCardRules::view(card.kind)) {
    case V::text: return new AgentTextCardView(card, context, parent);
    case V::code: return new AgentCodeCardView(card, context, parent);
    case V::mail: return new AgentMailCardView(card, parent);
    case V::music: return new AgentMusicCardView(card, context, isLive, at, parent);
    case V::toggles: return new AgentTogglesCardView(card, context, isLive, at, parent);
    default: return nullptr;
  }
}

namespace {
// A sent suggestion goes to the client on its strand; whether it went out is the client's to decide.
std::function<bool(std::string_view)> sendThroughClient(const CardContext& context) {
  return [context](std::string_view text) {
    context.withClient([text = std::string(text)](MirrorClient& client) { client.sendSuggestion(text); });
    return true;
  };
}
}  // namespace

AgentCardView::AgentCardView(AgentLine line, CardContext context, Liveness live, QWidget* parent)
    : QWidget(parent),
      line_(std::move(line)),
      context_(context.completed()),
      live_(live),
      suggestions_([this] { return provider_; }, sendThroughClient(context_), context_.defaults) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (!line_.card) {
    content_ = new AgentMissingCard(line_, this);
    column->addWidget(content_);
    return;
  }
  content_ = makeContent(*line_.card);
  column->addWidget(content_);
  if (auto caption = AgentCardRules::captionRow(*line_.card)) {
    auto* text = new QLabel(qs(*caption), this);
    text->setObjectName("caption");
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(ui::font(TextStyle::footnote));
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, withOpacity(Qt::white, 0.75));
    text->setPalette(pal);
    column->addWidget(text);
  }
}

AgentCardView::~AgentCardView() = default;

ConsentDialog* AgentCardView::consentDialog() const { return consent_; }

void AgentCardView::setSuggestionsLive(bool live) {
  live_.suggestions = live;
  if (auto* page = dynamic_cast<AgentViewCardView*>(content_)) page->setSuggestionsLive(live);
}

std::optional<AgentCardRules::View> AgentCardView::view() const {
  if (!line_.card) return std::nullopt;
  return AgentCardRules::view(line_.card->kind);
}

QWidget* AgentCardView::makeContent(const AgentCard& card) {
  using V = AgentCardRules::View;
  switch (AgentCardRules::view(card.kind)) {
    case V::file: return new AgentFileCard(card, context_, this);
    case V::image: return new AgentImageCard(card, context_, this);
    case V::audio: return new AgentAudioCard(card, context_, this);
    case V::media: return new AgentMediaCard(card, context_, this);
    case V::text:
    case V::code:
    case V::mail:
    case V::music:
    case V::toggles: return recordCardView(card, context_, live_.card, line_.at, this);
    case V::view: break;
  }
  return new AgentViewCardView(AgentCardRules::pageOf(card), suggestionsLive(),
                               [this](const std::string& s) { tapped(s); }, this);
}

void AgentCardView::tapped(const std::string& suggestion) {
  // The consent depends on the provider the client has now: asked on its strand, decided here.
  QPointer<AgentCardView> self(this);
  context_.withClient([self, gui = context_.views(), suggestion](MirrorClient& client) {
    std::optional<std::string> provider;
    if (const auto& setup = client.rodaziSetup()) provider = setup->modelProvider;
    boost::asio::post(gui, [self, suggestion, provider = std::move(provider)] {
      if (!self) return;
      self->provider_ = provider;
      self->suggestions_.authorizeRodaziSuggestion(suggestion);
      if (self->suggestions_.aiConsent()) self->showPrompt();
    });
  });
}

void AgentCardView::showPrompt() {
  if (consent_) return;
  prompt_ = std::make_unique<ConsentPrompt>(suggestions_.prompt(context_.openURL, context_.privacyPolicyURL));
  consent_ = new ConsentDialog(*prompt_, this);
  consent_->setAttribute(Qt::WA_DeleteOnClose);
  if (context_.present) context_.present(consent_);
  else consent_->open();
}

}  // namespace tethra::ui
