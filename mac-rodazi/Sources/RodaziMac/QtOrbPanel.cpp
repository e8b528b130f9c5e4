#include "RodaziMac/QtOrbPanel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#endif

#include "RodaziMac/QtScreens.h"
#include "TethraKitUI/RodaziMacPanelWidget.h"

namespace rodazi {

namespace {

using Rect = OrbGeometry::Rect;
using Point = OrbGeometry::Point;

// Qt's global coordinates are top-left; the rules' are bottom-left, both by the primary screen's height.
double primaryHeight() {
  auto* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}
Point fromQt(const QPoint& p) { return {double(p.x()), primaryHeight() - p.y()}; }

}  // namespace

class OrbWidget final : public QWidget {
 public:
  // Placed by the rules alone: a window manager would pull the window (taller than the screen, its
  // top above it) back onto the screen and move the orb off its corner.
  OrbWidget()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::X11BypassWindowManagerHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    create();  // the QWindow exists from here, so input can be let through before the first show
    takeInput(false);
    // The window is as large as the conversation may grow, but it takes only the room of what its
    // view draws: its shape (and so where it takes input) is cut to that, with or without a
    // compositor. Without one the transparent margin would also show black over what lies under it.
    keepTo(QRegion());
  }
  std::function<void(bool down)> onButton;
  tethra::ui::RodaziMacPanelWidget* panel = nullptr;

  // Nothing drawn yet: one pixel where the orb will stand (an empty mask is no mask at all).
  void keepTo(const QRegion& drawn) {
    setMask(drawn.isEmpty() ? QRegion(std::max(0, width() - orbCentreInset), std::max(0, height() - orbCentreInset), 1, 1)
                            : drawn);
  }
  static constexpr int orbCentreInset = 92;  // the bleed, the bar's spacing and half the orb

  // Whether the window takes the pointer's presses (within its shape). Only the pointer's: the
  // keyboard stays the window's while its text row has it, wherever the pointer rests. On X11 the
  // window's input shape is set itself: Qt's WindowTransparentForInput also takes the key events out
  // of the window's event mask, so a draft typed with the pointer outside the panel (after a click on
  // a prompt beside it, say) reached nothing. Emptied, the input shape lets presses through; reset,
  // it follows the window's shape, at any size.
  void takeInput(bool on) {
    takesInput_ = on;
#if QT_CONFIG(xcb)
    if (auto* c = x11()) {
      const auto window = xcb_window_t(winId());
      if (on) {
        xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
      } else {
        const xcb_xfixes_region_t none = xcb_generate_id(c);
        xcb_xfixes_create_region(c, none, 0, nullptr);
        xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, none);
        xcb_xfixes_destroy_region(c, none);
      }
      xcb_flush(c);
      return;
    }
#endif
    windowHandle()->setFlag(Qt::WindowTransparentForInput, !on);
    inputSize_ = windowHandle()->geometry().size();
  }
  // After the window's size may have changed (placed, shown, resized). Without X11's input shape,
  // Qt cuts the region where a window takes input to the window's size at the moment input is let
  // in, and keeps that region when the window is resized later: let in before the window was placed
  // and shown (the pointer already resting where the orb appears), it stayed at Qt's first size, and
  // the orb at the window's foot, outside it, took no click until the pointer left and came back. So
  // there it is cut again at every size.
  void keepInputToSize() {
#if QT_CONFIG(xcb)
    if (x11()) return;
#endif
    if (!takesInput_ || windowHandle()->geometry().size() == inputSize_) return;
    windowHandle()->setFlag(Qt::WindowTransparentForInput, true);
    takeInput(true);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (panel) panel->setGeometry(rect());
    else keepTo(QRegion());
    keepInputToSize();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onButton) onButton(true);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onButton) onButton(false);
  }

 private:
#if QT_CONFIG(xcb)
  // The X server's connection, none on another platform (offscreen in tests).
  static xcb_connection_t* x11() {
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
  }
#endif
  bool takesInput_ = false;
  QSize inputSize_;
};

// Her other windows (alerts, consent prompts, picture sheets) are the window
// manager's, and it stacks every window it manages below the panel's own,
// which it does not manage: there they would open unseen and take the
// keyboard. While one of them shows, the panel stands directly below the
// lowest of them; when the last one closes it goes back on top.
class FrontWindows final : public QObject {
 public:
  explicit FrontWindows(QWidget* panel) : QObject(panel), panel_(panel) { qApp->installEventFilter(this); }
  // Puts the panel back below her open windows (after it was raised), if any shows.
  void restack();
  // Puts the panel back on top of every window but `leaving`, her window that just closed.
  void toTop(WId leaving);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool hers(const QWidget* w) const {
    if (!w || w == panel_ || !w->isWindow() || (w->windowFlags() & Qt::X11BypassWindowManagerHint)) return false;
    const auto type = w->windowType();
    return type == Qt::Dialog || type == Qt::Sheet || type == Qt::Window;
  }
  void forget(const QWidget* w);
  QWidget* panel_;
  std::vector<QPointer<QWidget>> shown_;
};

bool FrontWindows::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      if (auto* w = qobject_cast<QWidget*>(watched); hers(w)) {
        forget(w);
        shown_.emplace_back(w);
      }
      break;
    case QEvent::Hide:
      if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
        const auto before = shown_.size();
        forget(w);
        // The last of her windows closed: the panel is on top again.
        if (before && shown_.empty() && panel_->isVisible()) toTop(w->winId());
      }
      break;
    // Mapped (and so framed and stacked by the window manager) or brought forward by it.
    case QEvent::Expose:
    case QEvent::WindowActivate:
      for (const auto& w : shown_)
        if (w && (w == watched || w->windowHandle() == watched)) {
          restack();
          break;
        }
      break;
    default:
      break;
  }
  return false;
}

void FrontWindows::forget(const QWidget* w) {
  std::erase_if(shown_, [w](const QPointer<QWidget>& p) { return !p || p == w; });
}

void FrontWindows::restack() {
#if QT_CONFIG(xcb)
  std::erase_if(shown_, [](const QPointer<QWidget>& p) { return !p || !p->isVisible(); });
  if (shown_.empty() || !panel_->windowHandle()) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return;
  auto tree = [c](xcb_window_t w) { return xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr); };
  // Each of her windows as the root's child that holds it: the window manager's frame around it.
  std::vector<xcb_window_t> tops;
  xcb_window_t root = XCB_NONE;
  for (const auto& w : shown_) {
    if (!w->windowHandle()) continue;
    xcb_window_t top = xcb_window_t(w->winId());
    for (int depth = 0; depth < 16; ++depth) {
      auto* r = tree(top);
      if (!r) break;
      root = r->root;
      const xcb_window_t parent = r->parent;
      std::free(r);
      if (parent == root || parent == XCB_NONE) break;
      top = parent;
    }
    tops.push_back(top);
  }
  if (tops.empty() || root == XCB_NONE) return;
  auto* r = tree(root);
  if (!r) return;
  // The root's children come bottom first: the lowest of hers is the first found.
  const xcb_window_t* kids = xcb_query_tree_children(r);
  xcb_window_t lowest = XCB_NONE;
  for (int i = 0, n = xcb_query_tree_children_length(r); i < n && lowest == XCB_NONE; ++i)
    if (std::find(tops.begin(), tops.end(), kids[i]) != tops.end()) lowest = kids[i];
  std::free(r);
  if (lowest == XCB_NONE) return;
  const uint32_t values[] = {lowest, XCB_STACK_MODE_BELOW};
  xcb_configure_window(c, xcb_window_t(panel_->winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
  xcb_flush(c);
#endif
}

// A bare raise names as the panel's new sibling whatever window is topmost, and just after one of her
// windows closes that can be its own window, which the window manager hands back to the root and Qt
// destroys a moment later. A compositor that reads the new order only after that (xcompmgr when it
// lags) finds no such sibling, puts the panel at the bottom of its stack, under the desktop, and draws
// none of it until the panel is restacked again. So the sibling named is the topmost window but that
// one; gone meanwhile (the window manager's frame around it), the panel stays, under nothing that shows.
void FrontWindows::toTop(WId leaving) {
#if QT_CONFIG(xcb)
  if (!panel_->windowHandle()) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return;
  const auto panel = xcb_window_t(panel_->winId());
  auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root), nullptr);
  if (!r) return;
  const xcb_window_t* kids = xcb_query_tree_children(r);
  xcb_window_t top = XCB_NONE;
  // The root's children come bottom first.
  for (int i = xcb_query_tree_children_length(r) - 1; i >= 0 && top == XCB_NONE; --i)
    if (kids[i] != xcb_window_t(leaving)) top = kids[i];
  std::free(r);
  if (top == XCB_NONE || top == panel) return;
  const uint32_t values[] = {top, XCB_STACK_MODE_ABOVE};
  std::free(xcb_request_check(c, xcb_configure_window_checked(c, panel, XCB_CONFIG_WINDOW_SIBLING |
                                                                            XCB_CONFIG_WINDOW_STACK_MODE,
                                                             values)));
#else
  panel_->raise();
#endif
}

struct QtOrbPanel::State : std::enable_shared_from_this<QtOrbPanel::State> {
  std::function<void(std::function<void()>)> toKit;
  OrbWidget* widget = nullptr;
  FrontWindows* front = nullptr;
  QTimer* poll = nullptr;

  std::shared_ptr<QtScreens> screens;
  std::mutex m;  // the snapshot the kit's thread reads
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
      s.widget->keepInputToSize();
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
    s_->onQt([on](QtOrbPanel::State& s) { s.widget->takeInput(!on); });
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
      s.front->restack();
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
      s.widget->keepInputToSize();
      s.front->restack();
    });
  }
  void orderFront() override {
    s_->onQt([](QtOrbPanel::State& s) {
      s.widget->show();
      s.widget->keepInputToSize();
      s.widget->raise();
      s.front->restack();
    });
  }

 private:
  std::shared_ptr<QtOrbPanel::State> s_;
};

QtOrbPanel::QtOrbPanel(std::function<void(std::function<void()>)> toKit) : state_(std::make_shared<State>()) {
  state_->toKit = std::move(toKit);
  state_->widget = new OrbWidget();
  state_->front = new FrontWindows(state_->widget);
  state_->screens = QtScreens::make(state_->widget);
  std::weak_ptr<State> weak = state_;
  state_->widget->onButton = [weak](bool down) {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->m);
      self->button = down;
    }
    self->toController([down](OrbPanelController& c) {
      if (down) c.mouseDown();
      else c.mouseUp();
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
}

void QtOrbPanel::host(boost::asio::io_context& main, std::shared_ptr<tethra::PanelModel> model,
                      std::shared_ptr<corvane::QtDisplayLink> link, boost::asio::any_io_executor gui,
                      QWidget* conversation) {
  auto* w = state_->widget;
  if (w->panel) {
    delete conversation;
    return;
  }
  auto* panel = new tethra::ui::RodaziMacPanelWidget(main, std::move(model), std::move(link), std::move(gui),
                                                     conversation, w);
  w->panel = panel;
  panel->setGeometry(w->rect());
  panel->onButton = w->onButton;
  panel->onDrawnRegion = [w](const QRegion& drawn) { w->keepTo(drawn); };
  // Made on the GUI thread, whose event loop hears the desktop's changes to it.
  panel->followReduceMotion(platform::ReduceMotionSetting::desktop());
  panel->show();
}

tethra::ui::RodaziMacPanelWidget* QtOrbPanel::panelView() const { return state_->widget->panel; }

// The pointer as the 60 Hz poll and the window's own presses left it.
class QtPointer final : public PanelPointer {
 public:
  explicit QtPointer(std::weak_ptr<QtOrbPanel::State> s) : s_(std::move(s)) {}
  Point location() override;
  bool leftButtonDown() override;

 private:
  std::weak_ptr<QtOrbPanel::State> s_;
};

Point QtPointer::location() {
  auto s = s_.lock();
  if (!s) return {};
  std::lock_guard lock(s->m);
  return s->pointer;
}

bool QtPointer::leftButtonDown() {
  auto s = s_.lock();
  if (!s) return false;
  std::lock_guard lock(s->m);
  return s->button;
}

OrbPanelController::Surroundings QtOrbPanel::surroundings(std::function<void(std::string_view)> log) {
  OrbPanelController::Surroundings a;
  a.screens = state_->screens;
  // A Linux desktop has no Dock.
  a.dockFrame = [] { return std::optional<Rect>{}; };
  a.pointer = std::make_shared<QtPointer>(state_);
  a.log = std::move(log);
  return a;
}

}  // namespace rodazi
