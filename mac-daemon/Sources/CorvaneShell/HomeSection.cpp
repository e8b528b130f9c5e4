#include "CorvaneShell/HomeSection.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneShell/BundleIcon.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/ModelRedraw.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"
#include "CorvaneShell/WendrelAccountCard.h"
#include "CorvaneQtBase/ContinuousCorners.h"

namespace corvane {

namespace {
QString homeText(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QColor whiteAt(double share) { return QColor(255, 255, 255, int(share * 255 + 0.5)); }

void homeTint(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// Text on one line, cut off at the end when it does not fit.
class OneLine : public QLabel {
 public:
  OneLine(const std::string& text, QWidget* parent) : QLabel(parent), full_(QString::fromStdString(text)) {
    setText(full_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {20, QLabel::sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    QLabel::resizeEvent(event);
  }

 private:
  QString full_;
};

// The hero's ground: the gradient in a rounded rectangle, with the glow at
// its top-trailing corner cut off at the card's edge.
class HeroCard : public QWidget {
 public:
  explicit HeroCard(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(rect());
    const QPainterPath shape = ContinuousCorners::roundedRect(card, 18);
    p.setClipPath(shape);
    p.fillPath(shape, VornTheme::hero(card));
    // A 280-point circle at the top-trailing corner, moved 90 right and 110 up.
    const QPointF centre(card.right() - 140 + 90, card.top() + 140 - 110);
    QRadialGradient glow(centre, 140);
    QColor sky = VornTheme::sky();
    sky.setAlphaF(0.35f);
    glow.setColorAt(0, sky);
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, 140, 140);
  }
};

class StatusDotView : public QWidget {
 public:
  StatusDotView(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(8, 8); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(0, 0, 8, 8));
  }

 private:
  QColor color_;
};

// The running host's icon at 64 points, with its shadow.
class OwnIcon : public QWidget {
 public:
  explicit OwnIcon(QWidget* parent) : QWidget(parent), image_(BundleIcon::appIcon().value_or(QImage())) {
    setFixedSize(64, 64);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 89));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (!image_.isNull()) {
      p.drawImage(QRectF(rect()), image_);
      return;
    }
    // Without the package's icon: the application's own window icon.
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull()) icon.paint(&p, rect());
  }

 private:
  QImage image_;
};
}  // namespace

HeroButton::HeroButton(const std::string& title, const std::string& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
  setText(QString::fromStdString(title));
  setFont(VornTheme::font(VornTheme::TextStyle::callout, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HeroButton::sizeHint() const {
  const QFontMetrics m(font());
  const int glyph = m.height();
  return {12 + glyph + 6 + m.horizontalAdvance(text()) + 12, 7 + m.height() + 7};
}

void HeroButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  p.fillPath(ContinuousCorners::capsule(r), whiteAt(0.14));
  // The edge lies inside the capsule, 1 point wide.
  p.strokePath(ContinuousCorners::capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(whiteAt(0.18), 1));
  const QFontMetrics m(font());
  const double glyph = m.height() * 0.85;
  SymbolGlyphs::paint(p, symbol_, QRectF(12, (r.height() - glyph) / 2, glyph, glyph), Qt::white);
  p.setPen(Qt::white);
  p.setFont(font());
  p.drawText(QRectF(12 + m.height() + 6, 0, r.width(), r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

CloseTabButton::CloseTabButton(int64_t tabId, QWidget* parent) : QAbstractButton(parent), tabId_(tabId) {
  setFixedSize(17, 17);
  setToolTip(homeText(HomeContent::closeHelp));
  setCursor(Qt::PointingHandCursor);
}

void CloseTabButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  SymbolGlyphs::paint(p, HomeContent::closeSymbol, QRectF(rect()), SystemColors::tertiaryLabel());
}

HomeSection::HomeSection(std::shared_ptr<DashboardModel> model, std::function<void(int64_t)> onCloseTab,
                         std::function<void()> onDisconnect, std::function<void()> onPair,
                         std::function<void()> onRemote, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      onCloseTab_(std::move(onCloseTab)),
      onDisconnect_(std::move(onDisconnect)),
      onPair_(std::move(onPair)),
      onRemote_(std::move(onRemote)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scaffold_ = new SectionScaffold(this);
  layout->addWidget(scaffold_);
  redraw_ = std::make_unique<ModelRedraw>(this, std::vector{model_->registrar}, [this] { draw(); });
  redraw_->drawNow();
}

HomeSection::~HomeSection() = default;

void HomeSection::draw() {
  auto& m = *model_;
  content_ = HomeContent::make(m.status.get(), m.tabs.get(), m.activeTab.get(), m.addressSummary());
  scaffold_->clearBlocks();
  heroButtons_.clear();
  closeButtons_.clear();
  disconnect_ = nullptr;
  hero_ = makeHero();
  scaffold_->addBlock(hero_);
  account_ = new WendrelAccountCard(m.rodazi.get(), [this] {
    if (onPair_) onPair_();
  });
  scaffold_->addBlock(account_);
  tabsCard_ = makeTabs();
  scaffold_->addBlock(tabsCard_);
}

QWidget* HomeSection::makeHero() {
  auto* hero = new HeroCard(nullptr);
  auto* rows = new QVBoxLayout(hero);
  rows->setContentsMargins(22, 22, 22, 22);
  rows->setSpacing(18);

  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  top->addWidget(new OwnIcon(hero), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  headline_ = new QLabel(homeText(content_.headline), hero);
  headline_->setFont(VornTheme::systemFont(22, QFont::Bold));
  homeTint(headline_, Qt::white);
  texts->addWidget(headline_);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(new StatusDotView(VornTheme::color(content_.dot), hero), 0, Qt::AlignVCenter);
  status_ = new QLabel(QString::fromStdString(content_.status), hero);
  status_->setFont(VornTheme::font(VornTheme::TextStyle::callout, QFont::Medium));
  homeTint(status_, whiteAt(0.85));
  line->addWidget(status_, 1);
  texts->addLayout(line);
  top->addLayout(texts, 1);
  if (content_.showsDisconnect) {
    disconnect_ = new QPushButton(homeText(HomeContent::disconnectTitle), hero);
    disconnect_->setStyleSheet(
        "QPushButton { color: white; background: rgba(255,255,255,30); border: 1px solid rgba(255,255,255,120);"
        " border-radius: 5px; padding: 3px 10px; }");
    QObject::connect(disconnect_, &QPushButton::clicked, this, [this] {
      if (onDisconnect_) onDisconnect_();
    });
    top->addWidget(disconnect_, 0, Qt::AlignVCenter);
  }
  rows->addLayout(top);

  auto* pills = new QHBoxLayout;
  pills->setSpacing(10);
  for (const auto& spec : HomeContent::heroButtons) {
    auto* button = new HeroButton(std::string(spec.title), std::string(spec.symbol), hero);
    QObject::connect(button, &QAbstractButton::clicked, this, [this, action = spec.action] {
      switch (action) {
        case HomeContent::HeroAction::pair:
          if (onPair_) onPair_();
          break;
        case HomeContent::HeroAction::copyLink:
          copyLink();
          break;
        case HomeContent::HeroAction::remote:
          if (onRemote_) onRemote_();
          break;
      }
    });
    heroButtons_.push_back(button);
    pills->addWidget(button);
  }
  pills->addStretch(1);
  rows->addLayout(pills);

  address_ = new QLabel(QString::fromStdString(content_.addressLine), hero);
  address_->setFont(VornTheme::font(VornTheme::TextStyle::caption, QFont::Normal, true));
  homeTint(address_, whiteAt(0.6));
  rows->addWidget(address_);
  return hero;
}

QWidget* HomeSection::makeTabs() {
  auto* card = new SectionCard(std::string(HomeContent::tabsCardTitle));
  if (content_.empty) {
    card->addRow(new SettingsRow(std::string(HomeContent::emptySymbol), SystemColors::gray(),
                                 std::string(content_.empty->title), std::string(content_.empty->detail)));
    return card;
  }
  auto workspace = model_->platform().workspace;
  for (const auto& tab : content_.tabs) {
    if (tab.divider) card->addRow(new RowDivider(nullptr, 52));
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    line->addWidget(new AppIconImage(workspace, tab.bundleId, 40, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto* name = new OneLine(tab.name, row);
    name->setFont(VornTheme::font(VornTheme::TextStyle::body, QFont::Medium));
    nameLine->addWidget(name);
    if (tab.onScreen) nameLine->addWidget(new Badge(std::string(HomeContent::onScreenBadge), SystemColors::green(), row));
    if (tab.rodazi) nameLine->addWidget(new Badge(std::string(HomeContent::rodaziBadge), SystemColors::purple(), row));
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    if (tab.title) {
      auto* title = new OneLine(*tab.title, row);
      title->setFont(VornTheme::font(VornTheme::TextStyle::caption));
      homeTint(title, SystemColors::secondaryLabel());
      texts->addWidget(title);
    }
    line->addLayout(texts, 1);
    auto* close = new CloseTabButton(tab.id, row);
    QObject::connect(close, &QAbstractButton::clicked, this, [this, id = tab.id] {
      if (onCloseTab_) onCloseTab_(id);
    });
    closeButtons_.push_back(close);
    line->addWidget(close, 0, Qt::AlignVCenter);
    card->addRow(row);
  }
  return card;
}

void HomeSection::copyLink() { copyPairingLink(*model_); }

}  // namespace corvane
