#include "CorvaneShell/PairingWindow.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadialGradient>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/BusySpinner.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/Fade.h"
#include "CorvaneShell/OnboardingControls.h"
#include "CorvaneShell/PairingRingView.h"

namespace corvane {

namespace {
constexpr const char* notPairedTitle = "Pair a New Device";
constexpr const char* pairedTitle = "Paired";
constexpr const char* notPairedSubtitle =
    "Open Wendrel on your iPhone or iPad, tap Pair on this Mac (or Scan your Mac), and hold it over the sphere.";
constexpr const char* pairedSubtitle = "Your device can now bring this Mac with it.";
constexpr const char* waitingText = "Waiting for your device\u2026";
constexpr const char* connectedText = "Connected";

QString white(double share) { return QString("color: rgba(255, 255, 255, %1);").arg(std::lround(share * 255)); }

QFont systemFont(int points, QFont::Weight weight = QFont::Normal, bool mono = false) {
  QFont f = mono ? QFont("monospace") : QFont();
  if (mono) f.setStyleHint(QFont::Monospace);
  f.setPixelSize(points);
  f.setWeight(weight);
  return f;
}


QSpacerItem* flexible(int atLeast) { return new QSpacerItem(0, atLeast, QSizePolicy::Minimum, QSizePolicy::Expanding); }

void fadeIn(QGraphicsOpacityEffect* effect) {
  auto* anim = new QPropertyAnimation(effect, "opacity", effect);
  anim->setDuration(PairingWindow::fadeMs);
  anim->setStartValue(0.0);
  anim->setEndValue(1.0);
  anim->setEasingCurve(QEasingCurve::InOutQuad);
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// The typed code's capsule, white at 8 %.
class PairingCodeCapsule : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ContinuousCorners::capsule(QRectF(rect())), QColor(255, 255, 255, 20));
  }
};
}  // namespace

bool PairingWindowCloser::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && onClose) {
    // A copy runs, so that the action may replace or clear `onClose` itself.
    auto close = onClose;
    close();
  }
  return QObject::eventFilter(watched, event);
}

PairingWindow::PairingWindow(std::shared_ptr<DashboardModel> model, PairingWindowCloser& closer)
    : model_(std::move(model)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFixedSize(width, height);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  installEventFilter(&closer);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(48, 0, 48, 0);
  column->setSpacing(0);
  column->addItem(flexible(44));

  auto* header = header_ = new QWidget(this);
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(0, 0, 0, 0);
  headerColumn->setSpacing(10);
  title_ = new QLabel(header);
  title_->setFont(systemFont(26, QFont::DemiBold));
  title_->setStyleSheet(white(1));
  title_->setAlignment(Qt::AlignCenter);
  subtitle_ = new QLabel(header);
  subtitle_->setFont(systemFont(14));
  subtitle_->setStyleSheet(white(0.6));
  subtitle_->setAlignment(Qt::AlignCenter);
  subtitle_->setWordWrap(true);
  // Wrapped lines take the whole 360 points, so the header's height follows its text.
  subtitle_->setFixedWidth(360);
  headerColumn->addWidget(title_, 0, Qt::AlignHCenter);
  headerColumn->addWidget(subtitle_, 0, Qt::AlignHCenter);
  headerFade_ = new QGraphicsOpacityEffect(header);
  headerFade_->setOpacity(1);
  header->setGraphicsEffect(headerFade_);
  column->addWidget(header, 0, Qt::AlignHCenter);
  column->addItem(flexible(20));

  std::weak_ptr<DashboardModel> weak = model_;
  ring_ = new PairingRingView(
      ringSide,
      [weak] {
        PairingRingView::Inputs in;
        if (auto m = weak.lock()) {
          in.secret = m->pairingSecret.get();
          if (auto at = m->pairedAt.get()) in.connectedAt = referenceSeconds(*at);
        }
        return in;
      },
      this);
  column->addWidget(ring_, 0, Qt::AlignHCenter);
  column->addItem(flexible(20));

  footer_ = new QStackedWidget(this);
  footer_->setFixedHeight(96);
  // Waiting: the spinner row and, while a secret is open, the typed code.
  auto* waitingPage = new QWidget(footer_);
  auto* waitingColumn = new QVBoxLayout(waitingPage);
  waitingColumn->setContentsMargins(0, 0, 0, 0);
  waitingColumn->setSpacing(16);
  waitingColumn->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  auto* row = new QWidget(waitingPage);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(8);
  // The small busy indicator beside the waiting line.
  rowLayout->addWidget(new BusySpinner(14, QColor(255, 255, 255, 179), row), 0, Qt::AlignVCenter);
  waiting_ = new QLabel(QString::fromUtf8(waitingText), row);
  waiting_->setFont(systemFont(13));
  waiting_->setStyleSheet(white(0.7));
  rowLayout->addWidget(waiting_, 0, Qt::AlignVCenter);
  waitingColumn->addWidget(row, 0, Qt::AlignHCenter);
  capsule_ = new PairingCodeCapsule(waitingPage);
  capsule_->setObjectName("codeCapsule");
  auto* capsuleRow = new QHBoxLayout(capsule_);
  capsuleRow->setContentsMargins(14, 7, 14, 7);
  capsuleRow->setSpacing(8);
  auto* cantScan = new QLabel("Can't scan?", capsule_);
  cantScan->setFont(systemFont(13));
  cantScan->setStyleSheet(white(0.45));
  code_ = new QLabel(capsule_);
  code_->setFont(systemFont(13, QFont::Medium, true));
  code_->setStyleSheet(white(0.85));
  code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  capsuleRow->addWidget(cantScan);
  capsuleRow->addWidget(code_);
  waitingColumn->addWidget(capsule_, 0, Qt::AlignHCenter);
  footer_->addWidget(waitingPage);
  // Paired: "Connected" and the button that closes the window.
  auto* pairedPage = new QWidget(footer_);
  auto* pairedColumn = new QVBoxLayout(pairedPage);
  pairedColumn->setContentsMargins(0, 0, 0, 0);
  pairedColumn->setSpacing(18);
  pairedColumn->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  connected_ = new SymbolLabel("checkmark.circle.fill", connectedText, SystemColors::green(),
                               systemFont(14, QFont::Medium), pairedPage);
  pairedColumn->addWidget(connected_, 0, Qt::AlignHCenter);
  done_ = new QPushButton("Done", pairedPage);
  done_->setDefault(true);
  done_->setMinimumSize(96, 32);
  done_->setStyleSheet(
      "QPushButton { background: rgb(10, 132, 255); color: white; border-radius: 8px; padding: 6px 22px;"
      " font-size: 15px; } QPushButton:pressed { background: rgb(0, 100, 210); }");
  QObject::connect(done_, &QPushButton::clicked, this, [this] { close(); });
  pairedColumn->addWidget(done_, 0, Qt::AlignHCenter);
  footer_->addWidget(pairedPage);
  footerFade_ = new QGraphicsOpacityEffect(footer_);
  footerFade_->setOpacity(1);
  footer_->setGraphicsEffect(footerFade_);
  column->addWidget(footer_);
  column->addItem(flexible(28));

  // The model's pairing fields drive what shows; each change is watched anew.
  auto& registrar = *model_->registrar;
  secretWatch_ = registrar.observe("pairingSecret", [this](std::string_view, ObservationRegistrar::Phase phase) {
    if (phase == ObservationRegistrar::Phase::didSet) sync();
  });
  pairedWatch_ = registrar.observe("pairedAt", [this](std::string_view, ObservationRegistrar::Phase phase) {
    if (phase == ObservationRegistrar::Phase::didSet) sync();
  });
  sync();
}

PairingWindow::~PairingWindow() = default;

std::vector<QWidget*> PairingWindow::leaving() const {
  std::vector<QWidget*> out;
  for (auto* child : findChildren<QLabel*>("leaving", Qt::FindDirectChildrenOnly)) out.push_back(child);
  return out;
}

QLabel* PairingWindow::connected() const { return connected_->label(); }

SymbolView* PairingWindow::connectedCheck() const { return connected_->symbol(); }

void PairingWindow::sync() {
  const bool paired = model_->pairedAt.get().has_value();
  const auto secret = model_->pairingSecret.get();
  const bool changed = synced_ && paired != paired_;
  paired_ = paired;
  synced_ = true;
  // What the header and the footer showed fades out over what they show now.
  if (changed && isVisible()) {
    fadeOutPicture(header_, this, fadeMs);
    fadeOutPicture(footer_, this, fadeMs);
  }
  title_->setText(paired ? pairedTitle : notPairedTitle);
  subtitle_->setText(paired ? pairedSubtitle : notPairedSubtitle);
  // A wrapped label placed by alignment gets only its one-line height unless told. The label's
  // height for its width never comes out below its minimum, so the last text's fixed height goes
  // first: else a shorter text keeps the longer one's lines and floats in their middle.
  subtitle_->setMinimumHeight(0);
  subtitle_->setMaximumHeight(QWIDGETSIZE_MAX);
  subtitle_->setFixedHeight(subtitle_->heightForWidth(subtitle_->width()));
  footer_->setCurrentIndex(paired ? 1 : 0);
  capsule_->setVisible(!paired && secret.has_value());
  code_->setText(secret ? QString::fromStdString(secret->manualCode()) : QString());
  if (paired) done_->setFocus();
  if (changed) {
    connected_->symbol()->bounce();
    fadeIn(headerFade_);
    fadeIn(footerFade_);
  }
  ring_->update();
}

void PairingWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  const QPointF centre(width / 2.0, height / 2.0);
  QRadialGradient glow(centre, 340, centre);
  QColor blue = QColor::fromRgbF(0.04f, 0.2f, 0.36f);
  blue.setAlphaF(0.55f);
  QColor clear = blue;
  clear.setAlphaF(0);
  glow.setColorAt(0, blue);
  glow.setColorAt(60.0 / 340.0, blue);
  glow.setColorAt(1, clear);
  p.fillRect(rect(), glow);
}

void PairingWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The window manager moves the window where it can; elsewhere the window follows the pointer.
  if (auto* handle = window()->windowHandle(); handle && handle->startSystemMove()) return event->accept();
  dragFrom_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  event->accept();
}

void PairingWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  move(event->globalPosition().toPoint() - *dragFrom_);
  event->accept();
}

void PairingWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragFrom_.reset();
  QWidget::mouseReleaseEvent(event);
}

void PairingWindow::keyPressEvent(QKeyEvent* event) {
  // Return presses "Done" only where it exists, once paired.
  if (paired_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    done_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace corvane
