#include "RodaziMac/QtOrbPanel.h"

#include <cstdlib>

#include <QCursor>
#include <QResizeEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace rodazi {

namespace {

using Rect = OrbGeometry::Rect;
using Point = OrbGeometry::Point;

// The colour the least orb is drawn in until the panel's own view takes over.
const QColor orbColour(0x4F, 0x7C, 0xFF);

// Qt's global coordinates are top-left; the rules' are bottom-left, both by the primary screen's height.
double primaryHeight() {
  auto* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}
Rect fromQt(const QRect& r) { return OrbGeometry::flipped(Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())}, primaryHeight()); }
Point fromQt(const QPoint& p) { return {double(p.x()), primaryHeight() - p.y()}; }

// Whether a compositing manager runs on the X display: only then does a translucent window show
// what lies under its transparent parts. Other platforms (offscreen, Wayland) always compose.
bool composited() {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return true;
  const char name[] = "_NET_WM_CM_S0";
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  if (!atom) return false;
  auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
  const bool found = owner && owner->owner != XCB_NONE;
  std::free(owner);
  std::free(atom);
  return found;
#else
  return true;
#endif
}

}  // namespace

class OrbWidget final : public QWidget {
 public:
  OrbWidget()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    create();  // the QWindow exists from here, so input can be let through before the first show
    windowHandle()->setFlag(Qt::WindowTransparentForInput, true);
    // Without a compositor the transparent margin would be drawn opaque over whatever lies under
    // the panel (the tray, other windows): the window is then cut to the orb it draws.
    clipped_ = !composited();
  }
  double lift = 0;
  std::function<void(bool down)> onButton;

  QRectF orbRect() const {
    double b = OrbGeometry::bleed;
    return QRectF(width() - b - 96, height() - b - lift - 96, 96, 96);
  }
  // Called whenever the orb moves within the window.
  void reshape() {
    if (clipped_) setMask(QRegion(orbRect().toAlignedRect(), QRegion::Ellipse));
  }
  bool clipped() const { return clipped_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(orbColour);
    p.drawEllipse(orbRect());
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    reshape();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onButton) onButton(true);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onButton) onButton(false);
  }

 private:
  bool clipped_ = false;
};

struct QtOrbPanel::State : std::enable_shared_from_this<QtOrbPanel::State> {
  std::function<void(std::function<void()>)> toKit;
  OrbWidget* widget = nullptr;
  QTimer* poll = nullptr;

  std::mutex m;  // the snapshot the kit's thread reads
  std::vector<platform::Screen> screens;
  std::vector<Rect> visible;
  platform::DisplayID mainDisplay = 0;
  Point pointer;
  bool button = false;
  Rect frame;
  bool ignores = true;
  bool accepts = false;
  bool key = false;
  std::weak_ptr<OrbPanelController> controller;

  // On Qt's thread, holding the state weakly.
  void onQt(std::function<void(State&)> job) {
    QMetaObject::invokeMethod(
        widget, [weak = weak_from_this(), job = std::move(job)] {
          if (auto self = weak.lock()) job(*self);
        },
        Qt::QueuedConnection);
  }
  void toController(std::function<void(OrbPanelController&)> job) {
    std::weak_ptr<OrbPanelController> c;
    {
      std::lock_guard lock(m);
      c = controller;
    }
    toKit([c, job = std::move(job)] {
      if (auto p = c.lock()) job(*p);
    });
  }
  void snapshotScreens() {
    std::vector<platform::Screen> all;
    std::vector<Rect> areas;
    platform::DisplayID main = 0;
    auto list = QGuiApplication::screens();
    for (int i = 0; i < list.size(); ++i) {
      platform::Screen s;
      s.frame = fromQt(list[i]->geometry());
      s.localizedName = list[i]->name().toStdString();
      s.number = platform::DisplayID(i + 1);
      if (list[i] == QGuiApplication::primaryScreen()) main = *s.number;
      all.push_back(s);
      areas.push_back(fromQt(list[i]->availableGeometry()));
    }
    // The system's order puts the primary screen first.
    for (std::size_t i = 1; i < all.size(); ++i)
      if (all[i].number == main) {
        std::swap(all[0], all[i]);
        std::swap(areas[0], areas[i]);
      }
    std::lock_guard lock(m);
    screens = std::move(all);
    visible = std::move(areas);
    mainDisplay = main;
  }
  void watchScreen(QScreen* s) {
    auto changed = [weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->snapshotScreens();
        self->toController([](OrbPanelController& c) { c.screensChanged(); });
      }
    };
    QObject::connect(s, &QScreen::geometryChanged, widget, changed);
    QObject::connect(s, &QScreen::availableGeometryChanged, widget, changed);
  }
};

// The window face: state answered from the snapshot, changes queued to Qt.
class QtPanelWindow final : public OrbPanelWindow {
 public:
  explicit QtPanelWindow(std::shared_ptr<QtOrbPanel::State> s) : s_(std::move(s)) {}
  Rect frame() const override {
    std::lock_guard lock(s_->m);
    return s_->frame;
  }
  void setFrame(const Rect& f) override {
    {
      std::lock_guard lock(s_->m);
      s_->frame = f;
    }
    s_->onQt([f](QtOrbPanel::State& s) {
      auto g = OrbGeometry::flipped(f, primaryHeight());
      s.widget->setGeometry(int(g.x), int(g.y), int(g.width), int(g.height));
      s.widget->update();
    });
  }
  bool ignoresMouse() const override {
    std::lock_guard lock(s_->m);
    return s_->ignores;
  }
  void setIgnoresMouse(bool on) override {
    {
      std::lock_guard lock(s_->m);
      s_->ignores = on;
    }
    // Switched on the existing window: re-creating it would flash and drop its place.
    s_->onQt([on](QtOrbPanel::State& s) { s.widget->windowHandle()->setFlag(Qt::WindowTransparentForInput, on); });
  }
  void animateAlpha(double alpha) override {
    s_->onQt([alpha](QtOrbPanel::State& s) {
      auto* a = new QPropertyAnimation(s.widget, "windowOpacity", s.widget);
      a->setDuration(200);
      a->setEndValue(alpha);
      a->start(QAbstractAnimation::DeleteWhenStopped);
    });
  }
  void setAcceptsKeyboard(bool on) override {
    {
      std::lock_guard lock(s_->m);
      s_->accepts = on;
    }
    s_->onQt([on](QtOrbPanel::State& s) { s.widget->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, !on); });
  }
  bool isKey() const override {
    std::lock_guard lock(s_->m);
    return s_->key;
  }
  void makeKey() override {
    {
      std::lock_guard lock(s_->m);
      if (!s_->accepts) return;
      s_->key = true;
    }
    s_->onQt([](QtOrbPanel::State& s) {
      s.widget->raise();
      s.widget->activateWindow();
    });
  }
  void resignKey() override {
    {
      std::lock_guard lock(s_->m);
      s_->key = false;
    }
    s_->onQt([](QtOrbPanel::State& s) {
      s.widget->hide();
      s.widget->show();
    });
  }
  void orderFront() override {
    s_->onQt([](QtOrbPanel::State& s) {
      s.widget->show();
      s.widget->raise();
    });
  }

 private:
  std::shared_ptr<QtOrbPanel::State> s_;
};

QtOrbPanel::QtOrbPanel(std::function<void(std::function<void()>)> toKit) : state_(std::make_shared<State>()) {
  state_->toKit = std::move(toKit);
  state_->widget = new OrbWidget();
  state_->snapshotScreens();
  for (auto* s : QGuiApplication::screens()) state_->watchScreen(s);
  std::weak_ptr<State> weak = state_;
  auto screensMoved = [weak] {
    if (auto self = weak.lock()) {
      self->snapshotScreens();
      self->toController([](OrbPanelController& c) { c.screensChanged(); });
    }
  };
  QObject::connect(qApp, &QGuiApplication::screenAdded, state_->widget, [weak, screensMoved](QScreen* s) {
    if (auto self = weak.lock()) self->watchScreen(s);
    screensMoved();
  });
  QObject::connect(qApp, &QGuiApplication::screenRemoved, state_->widget, screensMoved);
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, state_->widget, screensMoved);
  state_->widget->onButton = [weak](bool down) {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->m);
      self->button = down;
    }
    self->toController([down](OrbPanelController& c) {
      if (!down) return c.mouseUp();
      c.mouseDown();
      // The least view: a press on the orb is the view's press.
      if (c.onPressBegan) c.onPressBegan();
    });
  };
  // Qt hears of the pointer only over its own windows: the rest of the desktop is polled at 60 Hz.
  state_->poll = new QTimer(state_->widget);
  state_->poll->setInterval(16);
  QObject::connect(state_->poll, &QTimer::timeout, state_->widget, [weak] {
    auto self = weak.lock();
    if (!self) return;
    auto at = fromQt(QCursor::pos());
    {
      std::lock_guard lock(self->m);
      if (at.x == self->pointer.x && at.y == self->pointer.y) return;
      self->pointer = at;
    }
    self->toController([](OrbPanelController& c) { c.mouseMoved(); });
  });
  state_->poll->start();
}

QtOrbPanel::~QtOrbPanel() { delete state_->widget; }

QWidget* QtOrbPanel::widget() const { return state_->widget; }

std::shared_ptr<OrbPanelWindow> QtOrbPanel::window() { return std::make_shared<QtPanelWindow>(state_); }

void QtOrbPanel::follow(std::weak_ptr<OrbPanelController> controller) {
  {
    std::lock_guard lock(state_->m);
    state_->controller = controller;
  }
  auto c = controller.lock();
  if (!c) return;
  // The drawn orb stands as high as the rules lift it.
  auto placement = c->placementModel();
  liftWatch_ = placement->registrar()->observe(
      "lift", [weak = std::weak_ptr<State>(state_), p = std::weak_ptr(placement)](std::string_view, auto phase) {
        auto self = weak.lock();
        auto model = p.lock();
        if (!self || !model || phase != corvane::ObservationRegistrar::Phase::didSet) return;
        double lift = model->lift();
        self->onQt([lift](State& s) {
          s.widget->lift = lift;
          s.widget->reshape();
          s.widget->update();
        });
      });
}

OrbPanelController::Surroundings QtOrbPanel::surroundings(std::function<void(std::string_view)> log) {
  OrbPanelController::Surroundings a;
  std::weak_ptr<State> weak = state_;
  a.screens = [weak] {
    auto s = weak.lock();
    if (!s) return std::vector<platform::Screen>{};
    std::lock_guard lock(s->m);
    return s->screens;
  };
  a.mainDisplay = [weak] {
    auto s = weak.lock();
    if (!s) return platform::DisplayID{0};
    std::lock_guard lock(s->m);
    return s->mainDisplay;
  };
  a.visibleFrame = [weak](const platform::Screen& screen) {
    auto s = weak.lock();
    if (!s) return screen.frame;
    std::lock_guard lock(s->m);
    for (std::size_t i = 0; i < s->screens.size(); ++i)
      if (s->screens[i].number == screen.number) return s->visible[i];
    return screen.frame;
  };
  // A Linux desktop has no Dock.
  a.dockFrame = [] { return std::optional<Rect>{}; };
  a.pointer = [weak] {
    auto s = weak.lock();
    if (!s) return Point{};
    std::lock_guard lock(s->m);
    return s->pointer;
  };
  a.leftButtonDown = [weak] {
    auto s = weak.lock();
    if (!s) return false;
    std::lock_guard lock(s->m);
    return s->button;
  };
  a.log = std::move(log);
  return a;
}

}  // namespace rodazi
