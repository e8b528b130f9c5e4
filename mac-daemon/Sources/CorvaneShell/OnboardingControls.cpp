#include "CorvaneShell/OnboardingControls.h"

#include <qrencode.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QUrl>
#include <QVBoxLayout>

#include "CorvaneShell/DashboardKit.h"
#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

namespace corvane {

namespace {
QString onboardingText(const std::string& s) { return QString::fromStdString(s); }

QColor onboardingWhite(double opacity) {
  QColor c(Qt::white);
  c.setAlphaF(float(opacity));
  return c;
}

void onboardingTint(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  label->setPalette(p);
}
}  // namespace

void OnboardingStyle::dressButton(QPushButton* button, bool prominent) {
  const QColor accent = SystemColors::accent();
  const QString fill = prominent ? QString("rgb(%1,%2,%3)").arg(accent.red()).arg(accent.green()).arg(accent.blue())
                                 : QString("rgba(255,255,255,36)");
  const QString edge = prominent ? fill : QString("rgba(255,255,255,46)");
  button->setStyleSheet(QString("QPushButton { color: white; background: %1; border: 1px solid %2; border-radius: 6px;"
                                " padding: 4px 12px; } QPushButton:pressed { background: rgba(255,255,255,60); }"
                                " QPushButton::menu-indicator { image: none; width: 0; }")
                            .arg(fill, edge));
  button->setFont(VornTheme::systemFont(13, prominent ? QFont::DemiBold : QFont::Normal));
}

QColor OnboardingStyle::blueGlow() { return QColor::fromRgbF(0.04f, 0.2f, 0.36f); }
QColor OnboardingStyle::greenGlow() { return QColor::fromRgbF(0.07f, 0.36f, 0.19f); }
QColor OnboardingStyle::secondary() { return onboardingWhite(0.62); }
QColor OnboardingStyle::faint() { return onboardingWhite(0.45); }
QColor OnboardingStyle::card() { return onboardingWhite(0.06); }
QColor OnboardingStyle::cardEdge() { return onboardingWhite(0.1); }

// ---- Step pills

OnboardingSteps::OnboardingSteps(int current, QWidget* parent) : QWidget(parent), current_(current) {
  int width = 0;
  for (int i = 0; i < count; ++i) width += pill(i, current).width + (i ? gap : 0);
  setFixedSize(width, pillHeight);
  setAccessibleName(QString("Step %1 of %2").arg(current + 1).arg(count));
}

OnboardingSteps::Pill OnboardingSteps::pill(int index, int current) {
  if (index == current) return {wide, 1.0};
  return {narrow, index < current ? 0.6 : 0.3};
}

void OnboardingSteps::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  double x = 0;
  for (int i = 0; i < count; ++i) {
    const auto pl = pill(i, current_);
    p.fillPath(ContinuousCorners::capsule(QRectF(x, 0, pl.width, pillHeight)), onboardingWhite(pl.opacity));
    x += pl.width + gap;
  }
}

// ---- Canvas

OnboardingCanvas::OnboardingCanvas(int step, QColor glow, QWidget* parent) : QWidget(parent), glow_(glow) {
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::ButtonText, Qt::white);
  setPalette(dark);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(sideMargin, pillsTop, sideMargin, bottomMargin);
  stack->setSpacing(0);
  steps_ = new OnboardingSteps(step, this);
  stack->addWidget(steps_, 0, Qt::AlignHCenter);
  stack->addSpacing(contentTop);
  content_ = new QVBoxLayout;
  content_->setSpacing(0);
  content_->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(content_, 1);
}

void OnboardingCanvas::setGlow(QColor glow) {
  if (glow == glow_) return;
  glow_ = glow;
  update();
}

void OnboardingCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  const QPointF centre(width() * glowX, height() * glowY);
  QRadialGradient g(centre, glowOuter);
  QColor inner = glow_;
  inner.setAlphaF(float(glowOpacity));
  QColor clear = glow_;
  clear.setAlphaF(0);
  g.setColorAt(0, inner);
  g.setColorAt(glowInner / glowOuter, inner);
  g.setColorAt(1, clear);
  p.fillRect(rect(), g);
}

// ---- Heading

OnboardingHeading::OnboardingHeading(const std::string& title, const std::string& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  title_ = new QLabel(onboardingText(title), this);
  title_->setFont(VornTheme::systemFont(26, QFont::DemiBold));
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  onboardingTint(title_, Qt::white);
  subtitle_ = new QLabel(onboardingText(subtitle), this);
  subtitle_->setFont(VornTheme::systemFont(14));
  subtitle_->setAlignment(Qt::AlignHCenter);
  subtitle_->setWordWrap(true);
  subtitle_->setFixedWidth(subtitleWidth);
  // Every line shows: the height the wrapped text needs at that width.
  subtitle_->setMinimumHeight(subtitle_->heightForWidth(subtitleWidth));
  onboardingTint(subtitle_, OnboardingStyle::secondary());
  stack->addWidget(title_);
  stack->addWidget(subtitle_, 0, Qt::AlignHCenter);
}

// ---- Buttons

OnboardingButton::OnboardingButton(Kind kind, const std::string& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
  setText(onboardingText(title));
  setFont(VornTheme::systemFont(14, kind == Kind::primary ? QFont::DemiBold : QFont::Medium));
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
  QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QSize OnboardingButton::sizeHint() const { return kind_ == Kind::primary ? QSize(220, 40) : QSize(110, 40); }

bool OnboardingButton::hitButton(const QPoint& pos) const {
  return ContinuousCorners::roundedRect(QRectF(rect()), radius).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void OnboardingButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor fill = kind_ == Kind::primary ? SystemColors::accent() : onboardingWhite(0.12);
  if (isDown()) fill = fill.darker(115);
  p.fillPath(ContinuousCorners::roundedRect(QRectF(rect()), radius), fill);
  p.setPen(palette().color(QPalette::ButtonText));
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

OnboardingNavigation::OnboardingNavigation(std::function<void()> onBack, std::function<void()> onContinue,
                                           QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  back_ = new OnboardingButton(OnboardingButton::Kind::quiet, "Back", std::move(onBack), this);
  row->addWidget(back_);
  if (onContinue) {
    continue_ = new OnboardingButton(OnboardingButton::Kind::primary, "Continue", std::move(onContinue), this);
    row->addWidget(continue_);
  }
}

// ---- QR code tile

std::optional<QImage> OnboardingQRCode::image(const std::string& url) {
  if (url.empty()) return std::nullopt;
  QRcode* code = QRcode_encodeData(int(url.size()), reinterpret_cast<const unsigned char*>(url.data()), 0,
                                   QR_ECLEVEL_M);
  if (!code) return std::nullopt;
  const int modules = code->width;
  const int side = modules + 2 * quietModules;
  QImage out(side, side, QImage::Format_RGB32);
  out.fill(Qt::white);
  for (int y = 0; y < modules; ++y)
    for (int x = 0; x < modules; ++x)
      if (code->data[y * modules + x] & 1) out.setPixel(x + quietModules, y + quietModules, qRgb(0, 0, 0));
  QRcode_free(code);
  return out;
}

OnboardingQRCode::OnboardingQRCode(const std::string& url, int side, QWidget* parent) : QWidget(parent) {
  setFixedSize(side, side);
  setAccessibleName(accessibleLabel);
  if (auto made = image(url)) image_ = std::move(*made);
}

void OnboardingQRCode::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.fillPath(ContinuousCorners::roundedRect(QRectF(rect()), radius), Qt::white);
  if (image_.isNull()) return;
  // Nearest neighbour, so the modules stay sharp.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawImage(QRectF(rect()).adjusted(margin, margin, -margin, -margin), image_);
}

// ---- Share button

OnboardingShareButton::OnboardingShareButton(const std::string& title, const std::string& url,
                                             std::shared_ptr<platform::Pasteboard> pasteboard,
                                             std::shared_ptr<platform::Workspace> workspace, QWidget* parent)
    : QPushButton(parent), url_(url), pasteboard_(std::move(pasteboard)), workspace_(std::move(workspace)) {
  setText(VornTheme::controlTitle(title));
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  OnboardingStyle::dressButton(this, false);
  setMinimumHeight(30);
  // The share symbol before the title, in the title's white.
  constexpr int side = 15;
  const qreal ratio = devicePixelRatioF();
  QPixmap glyph(QSize(side, side) * ratio);
  glyph.setDevicePixelRatio(ratio);
  glyph.fill(Qt::transparent);
  {
    QPainter p(&glyph);
    p.setRenderHint(QPainter::Antialiasing);
    SymbolGlyphs::paint(p, symbol, QRectF(0, 0, side, side), Qt::white);
  }
  setIcon(QIcon(glyph));
  setIconSize(QSize(side, side));
  auto* menu = new QMenu(this);
  menu->addAction(copyTitle, this, [this] { copyLink(); });
  menu->addAction(openTitle, this, [this] { openInBrowser(); });
  setMenu(menu);
}

void OnboardingShareButton::setItem(const std::string& title, const std::string& url) {
  url_ = url;
  setText(VornTheme::controlTitle(title));
}

void OnboardingShareButton::copyLink() {
  if (pasteboard_) {
    pasteboard_->clearContents();
    pasteboard_->writeItems({platform::PasteboardItem{{{platform::kPasteboardTypeString, url_}}}});
  }
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(onboardingText(url_));
  showCopied(this);
}

void OnboardingShareButton::openInBrowser() {
  if (workspace_) workspace_->openURL(url_);
  else QDesktopServices::openUrl(QUrl(onboardingText(url_)));
}

// ---- Check line, finishing row, symbol label

SymbolLabel::SymbolLabel(const std::string& symbol, const std::string& text, QColor color, QFont font,
                         QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  const double points = font.pixelSize() > 0 ? font.pixelSize() : 13;
  symbol_ = new SymbolView(symbol, color, points, this);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  label_ = new QLabel(onboardingText(text), this);
  label_->setFont(font);
  onboardingTint(label_, color);
  row->addWidget(label_, 0, Qt::AlignVCenter);
}

OnboardingCheck::OnboardingCheck(const std::string& text, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* line = new SymbolLabel("checkmark.circle.fill", text, SystemColors::green(),
                               VornTheme::font(VornTheme::TextStyle::callout, QFont::DemiBold), this);
  label_ = line->label();
  row->addWidget(line);
}

OnboardingDone::OnboardingDone(std::function<void()> action, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  if (onBack) {
    back_ = new QPushButton("Back", this);
    back_->setFocusPolicy(Qt::NoFocus);
    back_->setMinimumHeight(30);
    OnboardingStyle::dressButton(back_, false);
    QObject::connect(back_, &QPushButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
    row->addWidget(back_);
  }
  row->addStretch(1);
  done_ = new QPushButton("Done", this);
  done_->setFocusPolicy(Qt::NoFocus);
  done_->setMinimumHeight(30);
  OnboardingStyle::dressButton(done_, true);
  QObject::connect(done_, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  row->addWidget(done_);
}

}  // namespace corvane
