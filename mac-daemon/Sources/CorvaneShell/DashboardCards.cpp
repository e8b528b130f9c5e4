#include "CorvaneShell/DashboardCards.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "CorvaneShell/DashboardKit.h"
#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"
#include "platform/Workspace.h"

namespace corvane {

namespace {
QString cardText(const std::string& s) { return QString::fromStdString(s); }

void tintText(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  // Inside a button (a link card) a label takes the button's roles and draws in ButtonText.
  palette.setColor(QPalette::ButtonText, color);
  label->setPalette(palette);
}

// Keeps a label in one of the semantic colours as the application's light or dark look changes.
// The application object hears of a new palette; the watcher goes with its label.
class SemanticTint : public QObject {
 public:
  SemanticTint(QLabel* label, QColor (*role)()) : QObject(label), label_(label), role_(role) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
      tintText(label_, role_());
    return false;
  }

 private:
  QLabel* label_;
  QColor (*role_)();
};

void tintText(QLabel* label, QColor (*role)()) {
  tintText(label, role());
  new SemanticTint(label, role);
}

// A text that wraps and keeps its full height.
QLabel* wrapped(const std::string& text, const QFont& font, QColor (*color)(), QWidget* parent) {
  auto* label = new QLabel(cardText(text), parent);
  label->setFont(font);
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  // Height the row gives beyond the text goes below it, never between a title and its detail.
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  tintText(label, color);
  return label;
}

QColor secondaryAt(double share) {
  QColor c = SystemColors::secondaryLabel();
  c.setAlphaF(float(share));
  return c;
}
}  // namespace

CardSurface::CardSurface(QWidget* parent) : QWidget(parent) {}

void CardSurface::paintSurface(QPainter& p, const QRectF& rect) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(ContinuousCorners::roundedRect(rect, radius), SystemColors::controlBackground());
  // The border lies inside the shape's edge.
  const QPainterPath edge = ContinuousCorners::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5);
  p.setPen(QPen(secondaryAt(0.12), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(edge);
  p.restore();
}

void CardSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSurface(p, QRectF(rect()));
}

SectionCard::SectionCard(std::optional<std::string> title, QWidget* parent) : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(10);
  if (title) {
    caption_ = new QLabel(cardText(*title).toUpper(), this);
    QFont f = VornTheme::font(VornTheme::TextStyle::caption, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption_->setFont(f);
    tintText(caption_, SystemColors::secondaryLabel);
    stack->addWidget(caption_);
  }
  card_ = new CardSurface(this);
  rows_ = new QVBoxLayout(card_);
  rows_->setContentsMargins(16, 16, 16, 16);
  rows_->setSpacing(12);
  stack->addWidget(card_);
}

void SectionCard::addRow(QWidget* row) { rows_->addWidget(row); }

LinkCard::LinkCard(const std::string& icon, const std::string& title, const std::string& detail,
                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);
  // The icon takes the dashboard's tint.
  row->addWidget(new SymbolView(icon, VornTheme::azure(), 18, 22, this), 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(1);
  auto* heading = new QLabel(cardText(title), this);
  heading->setFont(VornTheme::font(VornTheme::TextStyle::callout, QFont::Medium));
  lines->addWidget(heading);
  lines->addWidget(wrapped(detail, VornTheme::font(VornTheme::TextStyle::caption), SystemColors::secondaryLabel, this));
  row->addLayout(lines, 1);
  row->addSpacing(8);
  auto* chevron = new SymbolView("chevron.right", SystemColors::tertiaryLabel(), 13, this);
  chevron->setWeight(IconTile::symbolWeight);
  row->addWidget(chevron, 0, Qt::AlignVCenter);
  // The texts take no clicks, so the whole card is the button.
  for (auto* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QSize LinkCard::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }

void LinkCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  CardSurface::paintSurface(p, QRectF(rect()));
}

KitRow::KitRow(QWidget* leading, const std::string& title, const std::optional<std::string>& detail, Look look,
               QWidget* parent)
    : QWidget(parent), leading_(leading) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, look.verticalPadding, 0, look.verticalPadding);
  row->setSpacing(12);
  leading_->setParent(this);
  row->addWidget(leading_, 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  title_ = new QLabel(cardText(title), this);
  title_->setFont(VornTheme::font(VornTheme::TextStyle::body, look.titleWeight));
  title_->setWordWrap(true);
  lines->addWidget(title_);
  if (detail && !detail->empty()) {
    const auto style = look.calloutDetail ? VornTheme::TextStyle::callout : VornTheme::TextStyle::caption;
    detail_ = wrapped(*detail, VornTheme::font(style), SystemColors::secondaryLabel, this);
    lines->addWidget(detail_);
  }
  row->addLayout(lines, 1);
  row->addSpacing(look.spacerMinimum);
  trailing_ = new QHBoxLayout;
  trailing_->setSpacing(8);
  row->addLayout(trailing_);
}

void KitRow::addTrailing(QWidget* view) {
  view->setParent(this);
  trailing_->addWidget(view, 0, Qt::AlignVCenter);
}

StatusHeader::StatusHeader(const std::string& icon, QColor tint, const std::string& title,
                           const std::optional<std::string>& detail, QWidget* parent)
    : KitRow(new SymbolView(icon, tint, 18, 22), title, detail, Look{QFont::Medium, true, 8, 0}, parent) {}

SettingsRow::SettingsRow(const std::string& symbol, QColor color, const std::string& title,
                         const std::optional<std::string>& detail, QWidget* parent)
    : KitRow(new IconTile(symbol, color, 26), title, detail, Look{QFont::Normal, false, 12, 2}, parent) {}

IconTile* SettingsRow::tile() const { return static_cast<IconTile*>(leading()); }

InfoRow::InfoRow(const std::string& label, const std::string& value, bool monospaced, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  label_ = wrapped(label, VornTheme::font(VornTheme::TextStyle::callout), SystemColors::secondaryLabel, this);
  label_->setFixedWidth(labelWidth);
  row->addWidget(label_, 0, Qt::AlignTop);
  value_ = new QLabel(cardText(value), this);
  value_->setFont(VornTheme::font(VornTheme::TextStyle::callout, QFont::Normal, monospaced));
  value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value_->setWordWrap(true);
  row->addWidget(value_, 1, Qt::AlignTop);
  // Both start at the top, so the one with the smaller ascent moves down to
  // stand on the other's first baseline (a fixed-pitch value has its own).
  const int labelAscent = QFontMetrics(label_->font()).ascent();
  const int valueAscent = QFontMetrics(value_->font()).ascent();
  if (labelAscent < valueAscent) label_->setContentsMargins(0, valueAscent - labelAscent, 0, 0);
  if (valueAscent < labelAscent) value_->setContentsMargins(0, labelAscent - valueAscent, 0, 0);
}

RowDivider::RowDivider(QWidget* parent, int leadingInset) : QWidget(parent), inset_(leadingInset) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(inset_, 0, std::max(0, width() - inset_), 1), secondaryAt(0.2));
}

namespace {
// The disclosure's own chevron, in the title's colour: the platform style's
// arrow would be the one stock control on the kit's pages.
QIcon disclosureChevron(bool open, const QColor& color, qreal pixelRatio) {
  constexpr int side = 12;
  QPixmap picture(QSize(side, side) * pixelRatio);
  picture.setDevicePixelRatio(pixelRatio);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  SymbolGlyphs::paint(p, open ? "chevron.down" : "chevron.right", QRectF(1, 1, side - 2, side - 2), color, 1.4);
  return QIcon(picture);
}
}  // namespace

AdvancedDisclosure::AdvancedDisclosure(const std::string& title, QWidget* parent) : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  toggle_ = new QToolButton(this);
  toggle_->setText(VornTheme::controlTitle(title));
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_->setIconSize(QSize(12, 12));
  toggle_->setCursor(Qt::PointingHandCursor);
  toggle_->setFont(VornTheme::font(VornTheme::TextStyle::callout, QFont::Medium));
  // A label with its chevron: no frame, no fill, the title in the secondary colour.
  toggle_->setStyleSheet(QString("QToolButton { border: none; background: transparent; padding: 2px 0; color: %1; }")
                             .arg(SystemColors::secondaryLabel().name(QColor::HexArgb)));
  stack->addWidget(toggle_, 0, Qt::AlignLeft);
  content_ = new QWidget(this);
  items_ = new QVBoxLayout(content_);
  items_->setContentsMargins(0, 8, 0, 0);
  items_->setSpacing(10);
  content_->setVisible(false);
  stack->addWidget(content_);
  QObject::connect(toggle_, &QToolButton::clicked, this, [this] { setOpen(!open_); });
  setOpen(false);
}

void AdvancedDisclosure::addContent(QWidget* view) { items_->addWidget(view); }

void AdvancedDisclosure::setOpen(bool open) {
  open_ = open;
  toggle_->setIcon(disclosureChevron(open, SystemColors::secondaryLabel(), toggle_->devicePixelRatioF()));
  toggle_->setAccessibleDescription(open ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
  content_->setVisible(open);
}

Badge::Badge(const std::string& text, QColor tint, QWidget* parent) : QLabel(cardText(text), parent), tint_(tint) {
  setFont(VornTheme::font(VornTheme::TextStyle::caption2, QFont::DemiBold));
  setContentsMargins(6, 2, 6, 2);
  tintText(this, tint);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Badge::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
  return {text.width() + 12, text.height() + 4};
}

void Badge::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint_;
    fill.setAlphaF(0.12f);
    const QRectF r(rect());
    p.fillPath(ContinuousCorners::capsule(r), fill);
  }
  QLabel::paintEvent(event);
}

Explanation::Explanation(const std::string& text, QWidget* parent) : QLabel(cardText(text), parent) {
  setFont(VornTheme::font(VornTheme::TextStyle::callout));
  setWordWrap(true);
  tintText(this, SystemColors::secondaryLabel);
}

Footnote::Footnote(const std::string& text, QWidget* parent) : QLabel(cardText(text), parent) {
  setFont(VornTheme::font(VornTheme::TextStyle::caption));
  setWordWrap(true);
  tintText(this, SystemColors::secondaryLabel);
}

AppIconImage::AppIconImage(std::shared_ptr<platform::Workspace> workspace, const std::optional<std::string>& bundleId,
                           double size, QWidget* parent)
    : QWidget(parent) {
  const int side = int(size + 0.5);
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (workspace && bundleId) {
    if (auto location = workspace->urlForApplication(*bundleId)) {
      // Drawn at the screen's pixel density, so it stays sharp on a dense screen.
      const int pixels = int(side * devicePixelRatioF() + 0.5);
      if (auto picture = workspace->fileIcon(*location, pixels);
          picture && picture->width > 0 && picture->height > 0 && !picture->planar) {
        icon_ = QImage(picture->bytes.data(), picture->width, picture->height, picture->bytesPerRow,
                       QImage::Format_ARGB32)
                    .copy();
      }
    }
  }
  if (icon_.isNull()) {
    fallback_ = new IconTile("macwindow", SystemColors::gray(), size * 0.86, this);
    fallback_->move((side - fallback_->width()) / 2, (side - fallback_->height()) / 2);
  }
}

void AppIconImage::paintEvent(QPaintEvent*) {
  if (icon_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(rect()), icon_);
}

}  // namespace corvane
