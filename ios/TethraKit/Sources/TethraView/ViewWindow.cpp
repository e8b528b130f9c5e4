#include "TethraView/ViewWindow.h"

#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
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

QString ViewWindow::statusText() const { return statusFull_; }
QString ViewWindow::shownStatusText() const { return status_->text(); }
std::optional<ProblemCard> ViewWindow::shownCard() const { return cardShown_; }

ProblemCard ProblemCard::read(const std::string& problem) {
  ProblemCard card;
  std::vector<std::string> lines;
  std::string line;
  for (char c : problem) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(std::move(line));
    line.clear();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  const bool listsCauses =
      std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("- "); });
  auto join = [](std::string& to, const std::string& part) { to += (to.empty() ? "" : " ") + part; };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    if (l.empty()) continue;
    if (listsCauses && i == 0) {
      card.heading = l;
    } else if (l.starts_with("- ")) {
      card.causes.push_back(Cause{l.substr(2), {}, {}});
    } else if (l.starts_with("  ") && !card.causes.empty()) {
      const auto text = l.substr(2);
      join(text.starts_with("[") ? card.causes.back().remedy : card.causes.back().detail, text);
    } else {
      join(card.next, l);
    }
  }
  return card;
}

QString ViewWindow::statusLine(const ViewSnapshot& s) {
  if (s.connected)
    return QString::fromStdString((s.note.empty() ? "" : s.note + " · ") + "Connected via " + s.route + " · " + std::to_string(s.kbps) + " kbit/s · " +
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
  statusFull_ = statusLine(snapshot_);
  showStatus();
  if (snapshot_.connected) {
    // A Mac that restarted keeps no tabs: the way to open one is part of the words.
    video_->setMessage(snapshot_.active < 0 ? "No tab is open on the Mac for this device\nOpen a window as a tab with "
                                              "tethra tab <windowId> --png FILE (tethra connect --windows lists them)"
                                            : "");
    showCard({});
  } else if (snapshot_.problem.empty()) {
    video_->setMessage("Connecting to the Mac…");
    showCard({});
  } else {
    // The card lies over the picture's veil; the picture keeps no words of its own.
    video_->setMessage(" ");
    showCard(snapshot_.problem);
  }
}

void ViewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  showStatus();
  placeCard();
}

void ViewWindow::showStatus() {
  // The line never widens the window: what does not fit is cut with "…", and the whole line is its tooltip.
  const int room = std::max(0, status_->contentsRect().width());
  status_->setText(status_->fontMetrics().elidedText(statusFull_, Qt::ElideRight, room));
  status_->setToolTip(statusFull_);
}

void ViewWindow::showCard(const std::string& problem) {
  if (problem.empty()) {
    cardShown_.reset();
    if (card_) card_->hide();
    return;
  }
  auto card = ProblemCard::read(problem);
  if (cardShown_ == card && card_) {
    card_->show();
    return;
  }
  cardShown_ = card;
  delete card_;
  card_ = new QFrame(video_);
  card_->setObjectName("problemCard");
  card_->setStyleSheet(
      "#problemCard { background: rgba(28, 28, 32, 235); border: 1px solid rgba(255, 255, 255, 40); border-radius: 14px; }"
      "QLabel { color: rgba(255, 255, 255, 225); background: transparent; }"
      "QLabel[role=\"heading\"] { font-size: 17px; font-weight: 600; }"
      "QLabel[role=\"cause\"] { font-weight: 600; margin-top: 6px; }"
      "QLabel[role=\"detail\"] { color: rgba(255, 255, 255, 170); }"
      "QLabel[role=\"remedy\"] { color: #7fb8ff; }"
      "QLabel[role=\"next\"] { color: rgba(255, 255, 255, 200); border-top: 1px solid rgba(255, 255, 255, 40); "
      "padding-top: 8px; margin-top: 8px; }");
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(2);
  auto add = [&](const std::string& text, const char* role) {
    if (text.empty()) return;
    auto* label = new QLabel(QString::fromStdString(text), card_);
    label->setProperty("role", role);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(label);
  };
  add(card.heading, "heading");
  for (const auto& cause : card.causes) {
    add(cause.title, "cause");
    add(cause.detail, "detail");
    add(cause.remedy.empty() ? std::string() : "\u2192 " + cause.remedy, "remedy");
  }
  add(card.next, "next");
  column->addStretch(1);
  placeCard();
  card_->show();
}

void ViewWindow::placeCard() {
  if (!card_) return;
  const int width = std::min(560, std::max(0, video_->width() - 32));
  card_->setFixedWidth(width);
  // Wrapped lines take the height they need at this width, no more: measured once the style sheet's
  // border, paddings and margins are on the card and its labels, and with the border's room (the
  // layout's own height leaves it out), or the last line loses its foot.
  card_->ensurePolished();
  if (auto* layout = card_->layout()) layout->invalidate();
  const int wanted = card_->hasHeightForWidth() ? card_->heightForWidth(width) : card_->sizeHint().height();
  const int height = std::min(wanted, std::max(0, video_->height() - 32));
  card_->setFixedHeight(height);
  card_->move((video_->width() - width) / 2, std::max(16, (video_->height() - height) / 2));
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
      placeCard();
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
