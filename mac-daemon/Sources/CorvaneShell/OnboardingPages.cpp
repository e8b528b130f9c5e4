#include "CorvaneShell/OnboardingPages.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QVBoxLayout>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Dashboard/OnboardingAccountContent.h"
#include "CorvaneApp/Dashboard/OnboardingPairContent.h"
#include "CorvaneApp/Dashboard/OnboardingPermissionsContent.h"
#include "CorvaneApp/Dashboard/PermissionAsk.h"
#include "CorvaneShell/BundleIcon.h"
#include "CorvaneShell/BusySpinner.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/Fade.h"
#include "CorvaneShell/ModelRedraw.h"
#include "CorvaneShell/OnboardingControls.h"
#include "CorvaneShell/PairingRingView.h"
#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {

namespace {
QString pageText(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QColor pageWhite(double opacity) {
  QColor c(Qt::white);
  c.setAlphaF(float(opacity));
  return c;
}

QLabel* pageLabel(std::string_view text, const QFont& font, const QColor& color, QWidget* parent, bool wraps = true) {
  auto* label = new QLabel(pageText(text), parent);
  label->setFont(font);
  label->setWordWrap(wraps);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  return label;
}

// A prominent (accent) or plain push button of the platform's kind.
QPushButton* pagePushButton(std::string_view title, bool prominent, std::function<void()> action, QWidget* parent) {
  auto* b = new QPushButton(VornTheme::controlTitle(title), parent);
  b->setFocusPolicy(Qt::NoFocus);
  OnboardingStyle::dressButton(b, prominent);
  QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] {
    if (action) action();
  });
  return b;
}

// The outline of a box, a line 1 wide centred on the box's own edge, drawn
// over everything in the box (the outer half falls outside the box).
class OnboardingEdge : public QWidget {
 public:
  OnboardingEdge(double radius, QColor color, QWidget* parent) : QWidget(parent), radius_(radius), color_(color) {
    setObjectName("edge");
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(ContinuousCorners::roundedRect(QRectF(rect()), radius_), QPen(color_, 1));
  }

 private:
  double radius_;
  QColor color_;
};

// A rounded rectangle with continuous corners, filled and outlined, behind a page's content.
class OnboardingBox : public QWidget {
 public:
  // The 1-point edge is centred on the outline over the content, or, for the kit's own card, drawn inside it.
  enum class Edge { centred, inside };
  OnboardingBox(double radius, QColor fill, QColor edge, QWidget* parent, Edge where = Edge::centred)
      : QWidget(parent), radius_(radius), fill_(fill), edge_(edge), where_(where) {
    if (where_ == Edge::centred) outline_ = new OnboardingEdge(radius, edge, this);
  }

 protected:
  bool event(QEvent* e) override {
    if (outline_ && (e->type() == QEvent::Resize || e->type() == QEvent::ChildAdded)) {
      outline_->setGeometry(rect());
      outline_->raise();
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.fillPath(ContinuousCorners::roundedRect(r, radius_), fill_);
    if (where_ == Edge::inside)
      p.strokePath(ContinuousCorners::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5), QPen(edge_, 1));
  }

 private:
  double radius_;
  QColor fill_, edge_;
  Edge where_;
  OnboardingEdge* outline_ = nullptr;
};

// A capsule filled with white at 8 %.
class OnboardingCapsule : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ContinuousCorners::capsule(QRectF(rect())), pageWhite(0.08));
  }
};

// The kit's untitled card as the canvas's dark scheme draws it.
QWidget* darkCard(QWidget* parent) {
  auto* card = new OnboardingBox(CardSurface::radius, OnboardingStyle::card(), OnboardingStyle::cardEdge(), parent,
                                 OnboardingBox::Edge::inside);
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(14, 4, 14, 4);
  rows->setSpacing(0);
  return card;
}

// A settings row whose title and detail read on the dark card.
SettingsRow* darkRow(const std::string& symbol, QColor color, const std::string& title, const std::string& detail,
                     QWidget* parent) {
  auto* row = new SettingsRow(symbol, color, title, detail, parent);
  QPalette white = row->title()->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  row->title()->setPalette(white);
  if (auto* d = row->detail()) {
    QPalette secondary = d->palette();
    secondary.setColor(QPalette::WindowText, OnboardingStyle::secondary());
    d->setPalette(secondary);
  }
  return row;
}

void clearPageLayout(QLayout* layout) {
  while (auto* item = layout->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    if (auto* inner = item->layout()) clearPageLayout(inner);
    delete item;
  }
}
}  // namespace

QAbstractButton* OnboardingPage::button(const std::string& text) const {
  for (auto* b : findChildren<QAbstractButton*>())
    if (VornTheme::shownTitle(b->text()).toStdString() == text && !b->property("gone").toBool()) return b;
  return nullptr;
}

// ---- Logo

OnboardingLogo::OnboardingLogo(QWidget* parent) : QWidget(parent) {
  setFixedSize(boxWidth, boxHeight);
  setAccessibleName("Wendrel");
  if (auto logo = BundleIcon::logo()) image_ = *logo;
  else if (auto icon = BundleIcon::icns(BundleIcon::appIconResource)) image_ = *icon;
  else if (!QGuiApplication::windowIcon().isNull())
    image_ = QGuiApplication::windowIcon().pixmap(boxHeight, boxHeight).toImage();
}

QRectF OnboardingLogo::picture() const {
  if (image_.isNull() || image_.width() <= 0 || image_.height() <= 0) return {};
  const double scale = std::min(double(boxWidth) / image_.width(), double(boxHeight) / image_.height());
  const double w = image_.width() * scale, h = image_.height() * scale;
  return QRectF((boxWidth - w) / 2, (boxHeight - h) / 2, w, h);
}

void OnboardingLogo::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(picture(), image_);
}

// ---- Welcome

OnboardingWelcomeView::OnboardingWelcomeView(std::shared_ptr<DashboardModel> model, const std::string& appAddress,
                                             std::function<void()> onContinue, QWidget* parent)
    : OnboardingPage(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* canvas = new OnboardingCanvas(0, OnboardingStyle::blueGlow(), this);
  outer->addWidget(canvas);
  auto* column = canvas->content();
  logo_ = new OnboardingLogo(canvas);
  column->addWidget(logo_, 0, Qt::AlignHCenter);
  column->addSpacing(18);
  column->addWidget(new OnboardingHeading("Welcome to Wendrel",
                                          "Your Mac's windows on your iPhone and iPad. Three quick steps: the app on "
                                          "your iPhone, two permissions, and pairing.",
                                          canvas),
                    0, Qt::AlignHCenter);
  column->addSpacing(28);

  auto* card = new OnboardingBox(18, OnboardingStyle::card(), OnboardingStyle::cardEdge(), canvas);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(20);
  qr_ = new OnboardingQRCode(appAddress, qrSide, card);
  row->addWidget(qr_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  texts->addWidget(pageLabel("Get the app on your iPhone", VornTheme::systemFont(16, QFont::DemiBold), Qt::white, card));
  texts->addWidget(pageLabel("Scan with the iPhone camera, or send the link by AirDrop or Messages.",
                             VornTheme::systemFont(13), OnboardingStyle::secondary(), card));
  texts->addSpacing(6);
  const auto& mac = model->platform();
  share_ = new OnboardingShareButton("Send to my iPhone", appAddress, mac.pasteboard, mac.workspace, card);
  texts->addWidget(share_, 0, Qt::AlignLeft);
  row->addLayout(texts, 1);
  column->addWidget(card);
  column->addStretch(1);
  column->addSpacing(16);
  auto* go = new OnboardingButton(OnboardingButton::Kind::primary, "Continue", std::move(onContinue), canvas);
  continue_ = go;
  column->addWidget(go, 0, Qt::AlignHCenter);
}

// ---- Permissions

OnboardingPermissionsView::OnboardingPermissionsView(std::shared_ptr<DashboardModel> model, bool isReopening,
                                                     std::function<void()> onBack, std::function<void()> onContinue,
                                                     QWidget* parent)
    : OnboardingPage(parent),
      model_(std::move(model)),
      isReopening_(isReopening),
      onBack_(std::move(onBack)),
      onContinue_(std::move(onContinue)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* canvas = new OnboardingCanvas(1, OnboardingStyle::blueGlow(), this);
  outer->addWidget(canvas);
  body_ = new QWidget(canvas);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  canvas->content()->addWidget(body_, 1);
  redraw_ = std::make_unique<ModelRedraw>(this, std::vector{model_->registrar}, [this] { draw(); });
  redraw_->drawNow();
}

OnboardingPermissionsView::~OnboardingPermissionsView() = default;

std::string OnboardingPermissionsView::footerText() const { return footer_; }

void OnboardingPermissionsView::draw() {
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  for (auto* b : body_->findChildren<QAbstractButton*>()) b->setProperty("gone", true);
  clearPageLayout(column);
  primary_ = nullptr;
  auto& m = *model_;
  const auto content = OnboardingPermissionsContent::of(m, isReopening_, bool(onContinue_));
  using C = OnboardingPermissionsContent;

  auto* tile = new OnboardingBox(22, pageWhite(0.08), OnboardingStyle::cardEdge(), body_);
  tile->setFixedSize(88, 88);
  auto* tileLayout = new QVBoxLayout(tile);
  tileLayout->addWidget(new SymbolView("macbook.and.iphone", Qt::white, 38, tile), 0, Qt::AlignCenter);
  column->addWidget(tile, 0, Qt::AlignHCenter);
  column->addSpacing(18);
  column->addWidget(new OnboardingHeading(std::string(C::title), std::string(C::subtitle), body_), 0,
                    Qt::AlignHCenter);
  column->addSpacing(28);

  std::weak_ptr<DashboardModel> weak = model_;
  auto allowed = [this] {
    return new SymbolLabel("checkmark.circle.fill", std::string(C::allowed), SystemColors::green(),
                           VornTheme::systemFont(13, QFont::Medium), body_);
  };
  auto card = [&](const C::Card& c, QWidget* trailing) {
    auto* box = new OnboardingBox(14, OnboardingStyle::card(), OnboardingStyle::cardEdge(), body_);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(14);
    row->addWidget(new SymbolView(std::string(c.symbol), VornTheme::color(c.tint), 22, 30, box), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(pageLabel(c.title, VornTheme::systemFont(14, QFont::DemiBold), Qt::white, box));
    texts->addWidget(pageLabel(c.detail, VornTheme::systemFont(12), OnboardingStyle::faint(), box));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    trailing->setParent(box);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    return box;
  };
  auto required = [&](PermissionPane pane, C::Required state) -> QWidget* {
    if (state == C::Required::allowed) return allowed();
    return pagePushButton(C::allow, true,
                      [weak, pane] {
                        if (auto mm = weak.lock()) PermissionAsk::allow(*mm, pane);
                      },
                      body_);
  };
  auto* cards = new QVBoxLayout;
  cards->setSpacing(10);
  cards->addWidget(card(C::screenRecordingCard, required(PermissionPane::screenRecording, content.screenRecording)));
  cards->addWidget(card(C::accessibilityCard, required(PermissionPane::accessibility, content.accessibility)));
  QWidget* fullDisk = nullptr;
  auto openFda = [weak] {
    if (auto mm = weak.lock()) mm->openFullDiskAccessSettings();
  };
  switch (content.fullDisk) {
    case FullDiskAccessStep::allowed: fullDisk = allowed(); break;
    case FullDiskAccessStep::openSettings: fullDisk = pagePushButton(C::allow, true, openFda, body_); break;
    case FullDiskAccessStep::reopen: {
      fullDisk = new QWidget(body_);
      auto* pair = new QHBoxLayout(fullDisk);
      pair->setContentsMargins(0, 0, 0, 0);
      pair->setSpacing(6);
      pair->addWidget(pagePushButton(C::settings, false, openFda, fullDisk));
      pair->addWidget(pagePushButton(C::quitAndReopen, true,
                                 [weak] {
                                   auto mm = weak.lock();
                                   if (!mm) return;
                                   if (const auto& reopen = mm->onQuitAndReopen.get()) reopen();
                                 },
                                 fullDisk));
      break;
    }
  }
  cards->addWidget(card(C::fullDiskCard, fullDisk));
  column->addLayout(cards);
  column->addSpacing(14);

  footer_ = std::string(content.footerText);
  if (content.footer == C::Footer::reopening) {
    auto* row = new QWidget(body_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new BusySpinner(16, Qt::white, row));
    line->addWidget(pageLabel(content.footerText, VornTheme::systemFont(13, QFont::DemiBold), Qt::white, row, false));
    column->addWidget(row, 0, Qt::AlignHCenter);
  } else {
    auto* note = pageLabel(content.footerText, VornTheme::systemFont(12), OnboardingStyle::faint(), body_);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
  }
  column->addStretch(1);
  column->addSpacing(16);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  buttons->addWidget(new OnboardingButton(OnboardingButton::Kind::quiet, "Back", onBack_, body_));
  if (content.primary == C::Primary::continueOn) {
    primary_ = new OnboardingButton(OnboardingButton::Kind::primary, "Continue", onContinue_, body_);
  } else if (content.primary == C::Primary::notNow) {
    primary_ = new OnboardingButton(OnboardingButton::Kind::primary, "Not now",
                                    [weak] {
                                      if (auto mm = weak.lock()) mm->skipRecommended();
                                    },
                                    body_);
  }
  if (primary_) buttons->addWidget(primary_);
  buttons->addStretch(1);
  column->addLayout(buttons);
}

// ---- Pair

OnboardingPairView::OnboardingPairView(std::shared_ptr<DashboardModel> model,
                                       std::optional<HostClock::WallTime> pairedAt, std::function<void()> onBack,
                                       std::function<void()> onContinue, QWidget* parent)
    : OnboardingPage(parent),
      model_(std::move(model)),
      pairedAt_(pairedAt),
      onBack_(std::move(onBack)),
      onContinue_(std::move(onContinue)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  canvas_ = new OnboardingCanvas(2, pairedAt_ ? OnboardingStyle::greenGlow() : OnboardingStyle::blueGlow(), this);
  outer->addWidget(canvas_);
  auto* column = canvas_->content();
  heading_ = new QWidget(canvas_);
  heading_->setLayout(new QVBoxLayout);
  heading_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(heading_);
  column->addSpacing(18);
  std::weak_ptr<DashboardModel> weak = model_;
  ring_ = new PairingRingView(
      OnboardingPairContent::ringSide,
      [this, weak] {
        PairingRingView::Inputs in;
        if (auto m = weak.lock()) in.secret = m->pairingSecret.get();
        if (pairedAt_) in.connectedAt = referenceSeconds(*pairedAt_);
        return in;
      },
      canvas_);
  column->addWidget(ring_, 0, Qt::AlignHCenter);
  below_ = new QWidget(canvas_);
  auto* belowColumn = new QVBoxLayout(below_);
  belowColumn->setContentsMargins(0, 0, 0, 0);
  belowColumn->setSpacing(0);
  column->addWidget(below_, 1);
  redraw_ = std::make_unique<ModelRedraw>(this, std::vector{model_->registrar}, [this] { draw(); });
  redraw_->drawNow();
}

OnboardingPairView::~OnboardingPairView() = default;

void OnboardingPairView::moveOn(std::optional<HostClock::WallTime> pairedAt, std::function<void()> onContinue) {
  const bool turned = pairedAt.has_value() != pairedAt_.has_value();
  pairedAt_ = pairedAt;
  // Each change of the paired state bounces the check (it shows only once paired).
  if (turned) pairedBounceAt_ = HostClock::seconds(HostClock::now().time_since_epoch());
  onContinue_ = std::move(onContinue);
  // Within a page that is itself fading in or out, its own fade is enough.
  const bool crossFade = turned && isVisible() && !underEffect(this);
  if (crossFade) {
    finishFades(this);
    // What the page said before fades out over what it says now.
    fadeOutPicture(heading_, this, OnboardingPairContent::fadeMs);
    fadeOutPicture(below_, this, OnboardingPairContent::fadeMs);
  }
  // Through the tracked redraw: what this drawing reads (the paired device's name, which its hello
  // brings after the page turned) redraws the page when it changes.
  redraw_->drawNow();
  if (!crossFade) return;
  // The page turns green (or back) with a short fade of what changed.
  auto* group = new QParallelAnimationGroup(this);
  fadeWidget(heading_, 0, 1, OnboardingPairContent::fadeMs, group);
  fadeWidget(below_, 0, 1, OnboardingPairContent::fadeMs, group);
  QObject::connect(group, &QParallelAnimationGroup::finished, this, [this, group] {
    heading_->setGraphicsEffect(nullptr);
    below_->setGraphicsEffect(nullptr);
    group->deleteLater();
  });
  group->start();
}

void OnboardingPairView::draw() {
  const auto c = OnboardingPairContent::of(*model_, pairedAt_);
  using P = OnboardingPairContent;
  canvas_->setGlow(c.isPaired ? OnboardingStyle::greenGlow() : OnboardingStyle::blueGlow());
  for (auto* b : findChildren<QAbstractButton*>()) b->setProperty("gone", true);
  clearPageLayout(heading_->layout());
  heading_->layout()->addWidget(new OnboardingHeading(std::string(c.title), std::string(c.subtitle), heading_));

  auto* column = static_cast<QVBoxLayout*>(below_->layout());
  clearPageLayout(column);
  pairedCheck_ = nullptr;
  column->addSpacing(16);
  switch (c.status) {
    case P::Status::paired: {
      auto* label = new SymbolLabel("checkmark.circle.fill", c.pairedLabel, SystemColors::green(),
                                    VornTheme::systemFont(14, QFont::Medium), below_);
      pairedCheck_ = label->symbol();
      if (pairedBounceAt_) pairedCheck_->bounce(pairedBounceAt_);
      column->addWidget(label, 0, Qt::AlignHCenter);
      break;
    }
    case P::Status::noLink:
      column->addWidget(pageLabel(P::noLink, VornTheme::systemFont(13), OnboardingStyle::secondary(), below_, false), 0,
                        Qt::AlignHCenter);
      break;
    case P::Status::waiting: {
      auto* row = new QWidget(below_);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(8);
      line->addWidget(new BusySpinner(16, Qt::white, row));
      line->addWidget(pageLabel(P::waiting, VornTheme::systemFont(13), pageWhite(0.7), row, false));
      column->addWidget(row, 0, Qt::AlignHCenter);
      break;
    }
  }
  if (c.typedCode) {
    column->addSpacing(12);
    auto* capsule = new OnboardingCapsule(below_);
    capsule->setObjectName("typedCode");
    auto* line = new QHBoxLayout(capsule);
    line->setContentsMargins(14, 7, 14, 7);
    line->setSpacing(8);
    line->addWidget(pageLabel(P::cantScan, VornTheme::systemFont(13), OnboardingStyle::faint(), capsule, false));
    QFont mono = VornTheme::font(VornTheme::TextStyle::body, QFont::Medium, true);
    mono.setPixelSize(13);
    auto* code = pageLabel(*c.typedCode, mono, pageWhite(0.9), capsule, false);
    code->setObjectName("manualCode");
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(code);
    column->addWidget(capsule, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  column->addSpacing(12);
  if (c.iCloudShown) {
    if (!c.iCloudListEmpty) {
      column->addWidget(new SymbolLabel("icloud.fill", std::string(P::iCloudLabel), OnboardingStyle::secondary(),
                                        VornTheme::systemFont(12, QFont::DemiBold), below_),
                        0, Qt::AlignHCenter);
      column->addSpacing(8);
      auto* chips = new QHBoxLayout;
      chips->setSpacing(8);
      chips->addStretch(1);
      for (const auto& chip : c.chips) {
        auto* capsule = new OnboardingCapsule(below_);
        capsule->setObjectName("chip");
        capsule->setProperty("deviceId", QString::fromStdString(chip.id));
        auto* line = new QHBoxLayout(capsule);
        line->setContentsMargins(10, 5, 10, 5);
        line->addWidget(new SymbolLabel(std::string(chip.symbol), chip.name, pageWhite(0.9),
                                        VornTheme::systemFont(12, QFont::Medium), capsule));
        chips->addWidget(capsule);
      }
      chips->addStretch(1);
      column->addLayout(chips);
      column->addSpacing(8);
    }
    auto* hint = pageLabel(c.iCloudListEmpty ? P::iCloudEmpty : P::iCloudHint, VornTheme::systemFont(12),
                           OnboardingStyle::faint(), below_);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setFixedWidth(380);
    hint->setMinimumHeight(hint->heightForWidth(380));
    column->addWidget(hint, 0, Qt::AlignHCenter);
  }
  column->addSpacing(14);
  auto* navigation = new OnboardingNavigation(onBack_, onContinue_, below_);
  continue_ = navigation->continueButton();
  column->addWidget(navigation, 0, Qt::AlignHCenter);
}

// ---- Account

OnboardingAccountView::OnboardingAccountView(std::shared_ptr<DashboardModel> model, bool isLive,
                                             std::function<void()> onBack, QWidget* parent)
    : OnboardingPage(parent), model_(std::move(model)), isLive_(isLive), onBack_(std::move(onBack)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* canvas = new OnboardingCanvas(3, OnboardingStyle::blueGlow(), this);
  outer->addWidget(canvas);
  body_ = new QWidget(canvas);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  canvas->content()->addWidget(body_, 1);
  std::vector<std::shared_ptr<ObservationRegistrar>> read{model_->registrar};
  if (auto assistant = model_->rodazi.get()) read.push_back(assistant->registrar);
  redraw_ = std::make_unique<ModelRedraw>(this, std::move(read), [this] { draw(); });
  redraw_->drawNow();
}

OnboardingAccountView::~OnboardingAccountView() = default;

void OnboardingAccountView::draw() {
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  for (auto* b : body_->findChildren<QAbstractButton*>()) b->setProperty("gone", true);
  clearPageLayout(column);
  using A = OnboardingAccountContent;
  // The assistant's install facts come from its settings model, which the page observes.
  const auto c = A::of(*model_, isLive_);
  if (c.isLive) {
    column->addWidget(pageLabel(A::liveTitle, VornTheme::font(VornTheme::TextStyle::title2, QFont::DemiBold), Qt::white, body_));
    if (c.live) {
      auto* card = darkCard(body_);
      auto* row = darkRow("macwindow", SystemColors::blue(), c.live->app, std::string(A::liveDetail), card);
      row->addTrailing(new Badge(std::string(A::liveBadge), SystemColors::green(), row));
      card->layout()->addWidget(row);
      column->addWidget(card);
    }
  }
  auto* header = new QWidget(body_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(12);
  headerRow->addWidget(new SymbolView(std::string(c.signedIn ? A::signedInSymbol : A::signedOutSymbol),
                                      c.signedIn ? SystemColors::accent() : OnboardingStyle::secondary(), 34, header),
                       0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(pageLabel(c.signedIn ? A::signedInTitle : A::signedOutTitle,
                             VornTheme::font(VornTheme::TextStyle::headline), Qt::white, header));
  if (c.detail)
    texts->addWidget(pageLabel(*c.detail, VornTheme::font(VornTheme::TextStyle::callout), OnboardingStyle::secondary(),
                               header));
  headerRow->addLayout(texts, 1);
  column->addWidget(header);

  auto badge = [](OnboardingBadge state, QWidget* parent) -> QWidget* {
    switch (state) {
      case OnboardingBadge::on: return new OnboardingCheck(std::string(A::onText), parent);
      case OnboardingBadge::off: return new Badge(std::string(A::offText), OnboardingStyle::secondary(), parent);
      case OnboardingBadge::working: return new BusySpinner(16, SystemColors::gray(), parent);
      case OnboardingBadge::preparing: {
        auto* row = new QWidget(parent);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new BusySpinner(16, SystemColors::gray(), row));
        line->addWidget(pageLabel(A::preparingText, VornTheme::font(VornTheme::TextStyle::caption, QFont::DemiBold),
                                  SystemColors::purple(), row, false));
        return row;
      }
      case OnboardingBadge::ready: return new OnboardingCheck(std::string(A::readyText), parent);
      case OnboardingBadge::stopped: return new Badge(std::string(A::stoppedText), SystemColors::red(), parent);
    }
    return new QWidget(parent);
  };
  auto* card = darkCard(body_);
  auto addRow = [&](const A::Row& r) {
    auto* row = darkRow(std::string(r.symbol), VornTheme::color(r.color), std::string(r.title), std::string(r.detail),
                        card);
    auto* trailing = badge(r.badge, row);
    trailing->setObjectName("badge");
    trailing->setProperty("state", int(r.badge));
    row->addTrailing(trailing);
    card->layout()->addWidget(row);
  };
  addRow(c.away);
  card->layout()->addWidget(new RowDivider(card));
  addRow(c.alerts);
  card->layout()->addWidget(new RowDivider(card));
  addRow(c.rodazi);
  column->addWidget(card);
  column->addStretch(1);
  if (c.menuBarNoteShown) {
    column->addWidget(pageLabel(A::menuBarNote, VornTheme::font(VornTheme::TextStyle::caption),
                                OnboardingStyle::secondary(), body_));
  }
  std::weak_ptr<DashboardModel> weak = model_;
  auto* done = new OnboardingDone(
      [weak] {
        auto m = weak.lock();
        if (!m) return;
        if (const auto& finish = m->onFinishOnboarding.get()) finish();
      },
      onBack_, body_);
  done_ = done->done();
  column->addWidget(done);
}

}  // namespace corvane
