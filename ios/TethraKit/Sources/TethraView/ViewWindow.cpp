#include "TethraView/ViewWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "TethraKitUI/TabVideoView.h"

namespace tethra::view {

ViewWindow::ViewWindow(std::shared_ptr<VideoRenderer> renderer, std::shared_ptr<corvane::QtDisplayLink> link,
                       ViewActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setWindowTitle("tethra view");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  tabs_ = new QTabBar(this);
  tabs_->setTabsClosable(true);
  tabs_->setExpanding(false);
  tabs_->setDocumentMode(true);
  tabs_->setFocusPolicy(Qt::NoFocus);
  video_ = new ui::TabVideoView(std::move(renderer), std::move(link), this);
  video_->setFocusPolicy(Qt::StrongFocus);
  video_->setMouseTracking(false);
  video_->installEventFilter(this);
  status_ = new QLabel(this);
  status_->setContentsMargins(8, 4, 8, 4);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long reason must not widen the window: the line is cut at the window's edge.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(tabs_);
  column->addWidget(video_, 1);
  column->addWidget(status_);
  resize(1024, 720);

  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (updatingTabs_ || index < 0) return;
    const int64_t id = tabs_->tabData(index).toLongLong();
    if (id != snapshot_.active && actions_.activate) actions_.activate(id);
    video_->setFocus();
  });
  connect(tabs_, &QTabBar::tabCloseRequested, this, [this](int index) {
    if (index >= 0 && actions_.close) actions_.close(tabs_->tabData(index).toLongLong());
  });
  wheelRest_.setSingleShot(true);
  wheelRest_.setInterval(gestureEnd);
  connect(&wheelRest_, &QTimer::timeout, this, [this] { endWheel(); });
  viewportSettle_.setSingleShot(true);
  viewportSettle_.setInterval(viewportSettle);
  connect(&viewportSettle_, &QTimer::timeout, this, [this] {
    const double scale = video_->devicePixelRatioF();
    if (actions_.viewport)
      actions_.viewport(int64_t(std::lround(video_->width() * scale)), int64_t(std::lround(video_->height() * scale)));
  });
  apply(ViewSnapshot{});
  video_->setFocus();
}

ViewWindow::~ViewWindow() = default;

QString ViewWindow::statusText() const { return status_->text(); }

QString ViewWindow::statusLine(const ViewSnapshot& s) {
  if (s.connected)
    return QString::fromStdString("Connected via " + s.route + " · " + std::to_string(s.kbps) + " kbit/s · " +
                                  std::to_string(s.fps) + " fps · playout delay " + std::to_string(s.delayMs) +
                                  " ms");
  if (!s.problem.empty()) {
    // The card's last line says why and what to do.
    auto end = s.problem.find_last_not_of('\n');
    auto start = s.problem.rfind('\n', end);
    auto last = s.problem.substr(start == std::string::npos ? 0 : start + 1,
                                 end == std::string::npos ? 0 : end - (start == std::string::npos ? 0 : start + 1) + 1);
    return QString::fromStdString("Not connected · " + last + (s.connecting ? " · trying again…" : ""));
  }
  return s.connecting ? QStringLiteral("Connecting to the Mac…") : QStringLiteral("Not connected");
}

void ViewWindow::apply(const ViewSnapshot& snapshot) {
  const bool tabsChanged = snapshot.tabs != snapshot_.tabs || snapshot.active != snapshot_.active;
  snapshot_ = snapshot;
  if (tabsChanged || tabs_->count() != int(snapshot_.tabs.size())) rebuildTabs();
  status_->setText(statusLine(snapshot_));
  if (snapshot_.connected)
    video_->setMessage(snapshot_.active < 0 ? "No tab is open on the Mac for this device" : "");
  else video_->setMessage(QString::fromStdString(snapshot_.problem.empty() ? "Connecting to the Mac…" : snapshot_.problem));
}

void ViewWindow::rebuildTabs() {
  updatingTabs_ = true;
  while (tabs_->count() > int(snapshot_.tabs.size())) tabs_->removeTab(tabs_->count() - 1);
  for (std::size_t i = 0; i < snapshot_.tabs.size(); ++i) {
    const auto& t = snapshot_.tabs[i];
    const QString title = QString::fromStdString(t.title.empty() ? t.app : t.title);
    if (int(i) >= tabs_->count()) tabs_->addTab(title);
    tabs_->setTabText(int(i), title);
    tabs_->setTabToolTip(int(i), QString::fromStdString(t.app));
    tabs_->setTabData(int(i), QVariant::fromValue<qlonglong>(t.id));
  }
  int current = -1;
  for (std::size_t i = 0; i < snapshot_.tabs.size(); ++i)
    if (snapshot_.tabs[i].id == snapshot_.active) current = int(i);
  if (current >= 0) tabs_->setCurrentIndex(current);
  updatingTabs_ = false;
}

bool ViewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != video_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Resize:
      viewportSettle_.start();
      return false;
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      video_->setFocus();
      pressed_ = video_->tabPoint(e->position()).has_value();
      dragging_ = false;
      pressAt_ = e->position();
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return false;
      if (!dragging_) {
        if ((e->position() - pressAt_).manhattanLength() < dragSlop) return true;
        dragging_ = true;
        if (auto p = video_->clampedTabPoint(pressAt_); p && actions_.drag) actions_.drag("began", p->x, p->y);
      }
      if (auto p = video_->clampedTabPoint(e->position()); p && actions_.drag) actions_.drag("moved", p->x, p->y);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton || !pressed_) return false;
      pressed_ = false;
      if (dragging_) {
        dragging_ = false;
        if (auto p = video_->clampedTabPoint(e->position()); p && actions_.drag) actions_.drag("ended", p->x, p->y);
      } else if (skipRelease_) {
        skipRelease_ = false;
      } else if (auto p = video_->tabPoint(pressAt_); p && actions_.tap) {
        actions_.tap(p->x, p->y, 1);
      }
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      // The second press of a double click: the Mac hears a click with a count of two.
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      if (auto p = video_->tabPoint(e->position()); p && actions_.tap) {
        actions_.tap(p->x, p->y, 2);
        pressed_ = true;
        dragging_ = false;
        skipRelease_ = true;
        pressAt_ = e->position();
      }
      return true;
    }
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      const auto a = e->angleDelta();
      const auto px = e->pixelDelta();
      if (auto action = wheelAction(a.x(), a.y(), px.x(), px.y(), e->modifiers())) wheel(e->position(), *action);
      return true;
    }
    case QEvent::KeyPress: {
      auto* e = static_cast<QKeyEvent*>(event);
      if (auto action = keyAction(e->key(), e->modifiers(), e->text()); action && actions_.key) actions_.key(*action);
      return true;
    }
    case QEvent::ShortcutOverride:
      // Every key goes to the Mac, Tab and the shortcuts included.
      event->accept();
      return true;
    default: return false;
  }
}

void ViewWindow::wheel(QPointF at, const WheelAction& action) {
  auto point = video_->tabPoint(at);
  if (!point) return;
  // A switch between scrolling and zooming ends the gesture that was running.
  if (wheeling_ && wheelZooms_ != action.zoom) endWheel();
  const Phase phase = wheeling_ ? Phase::changed : Phase::began;
  wheeling_ = true;
  wheelZooms_ = action.zoom;
  wheelAt_ = at;
  if (action.zoom) {
    if (actions_.zoom) actions_.zoom(point->x, point->y, action.delta, phase);
  } else if (actions_.scroll) {
    actions_.scroll(point->x, point->y, action.dx, action.dy, phase);
  }
  wheelRest_.start();
}

void ViewWindow::endWheel() {
  wheelRest_.stop();
  if (!wheeling_) return;
  wheeling_ = false;
  auto point = video_->clampedTabPoint(wheelAt_);
  if (!point) return;
  if (wheelZooms_) {
    if (actions_.zoom) actions_.zoom(point->x, point->y, 0, Phase::ended);
  } else if (actions_.scroll) {
    actions_.scroll(point->x, point->y, 0, 0, Phase::ended);
  }
}

}  // namespace tethra::view
