#include "CorvaneQtBase/Backdrop.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace corvane {

namespace {

#if QT_CONFIG(xcb)
xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The screen number of DISPLAY (":0.1" is screen 1), as the selection's name carries it.
int screenNumber() {
  const char* display = std::getenv("DISPLAY");
  if (!display) return 0;
  const std::string d(display);
  const auto colon = d.rfind(':');
  const auto dot = d.find('.', colon == std::string::npos ? 0 : colon);
  return dot == std::string::npos ? 0 : std::atoi(d.c_str() + dot + 1);
}

template <class Reply>
struct Freed {
  Reply* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  ~Freed() {
    std::free(reply);
    std::free(error);
  }
  Reply* operator->() const { return reply; }
  explicit operator bool() const { return reply && !error; }
};
#endif

}  // namespace

bool Backdrop::composited() {
#if QT_CONFIG(xcb)
  xcb_connection_t* c = x11Connection();
  if (!c) return true;
  const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber());
  Freed<xcb_intern_atom_reply_t> atom;
  atom.reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), &atom.error);
  if (!atom) return false;
  Freed<xcb_get_selection_owner_reply_t> owner;
  owner.reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), &owner.error);
  return owner && owner->owner != XCB_NONE;
#else
  return true;
#endif
}

QImage Backdrop::desktopBelow(const QWidget* below, const QRect& area) {
#if QT_CONFIG(xcb)
  xcb_connection_t* c = x11Connection();
  if (!c || !below || area.isEmpty() || !composited()) return {};
  // The window's own ancestor among the root's children: the window manager's frame, if it has one.
  xcb_window_t top = xcb_window_t(below->window()->winId());
  xcb_window_t root = XCB_NONE;
  for (int depth = 0; depth < 32; ++depth) {
    Freed<xcb_query_tree_reply_t> tree;
    tree.reply = xcb_query_tree_reply(c, xcb_query_tree(c, top), &tree.error);
    if (!tree) return {};
    root = tree->root;
    if (tree->parent == root || tree->parent == XCB_NONE) break;
    top = tree->parent;
  }
  Freed<xcb_query_tree_reply_t> tree;
  tree.reply = xcb_query_tree_reply(c, xcb_query_tree(c, root), &tree.error);
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.reply);
  const int count = xcb_query_tree_children_length(tree.reply);
  int ours = -1;
  for (int i = 0; i < count; ++i)
    if (kids[i] == top) ours = i;
  if (ours < 0) return {};
  // The root's children come bottom first: those before ours lie below it. Asked at once, read in order.
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_geometry_cookie_t> geometries;
  for (int i = 0; i < ours; ++i) {
    attributes.push_back(xcb_get_window_attributes(c, kids[i]));
    geometries.push_back(xcb_get_geometry(c, kids[i]));
  }
  QImage out(area.size(), QImage::Format_ARGB32_Premultiplied);
  // What no window covers: the compositor's own plain background.
  out.fill(QColor(0x30, 0x30, 0x30));
  QPainter painter(&out);
  for (int i = 0; i < ours; ++i) {
    Freed<xcb_get_window_attributes_reply_t> a;
    a.reply = xcb_get_window_attributes_reply(c, attributes[i], &a.error);
    Freed<xcb_get_geometry_reply_t> g;
    g.reply = xcb_get_geometry_reply(c, geometries[i], &g.error);
    if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
    const QRect inside(g->x + g->border_width, g->y + g->border_width, g->width, g->height);
    const QRect part = inside & area;
    if (part.isEmpty()) continue;
    // A redirected window keeps its pixels whatever covers it: this reads them, not the screen.
    Freed<xcb_get_image_reply_t> image;
    image.reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, kids[i], int16_t(part.x() - inside.x()),
                      int16_t(part.y() - inside.y()), uint16_t(part.width()), uint16_t(part.height()), ~0u),
        &image.error);
    if (!image || (image->depth != 24 && image->depth != 32)) continue;
    const int length = xcb_get_image_data_length(image.reply);
    if (length < part.width() * part.height() * 4) continue;
    // A depth-24 window's fourth byte is padding, and not always 0xff: text a program draws through
    // the RENDER extension (a terminal's, say) leaves it set where it drew and clear elsewhere. Taken as
    // it stands it would reach the glass as alpha, and the window itself would show through sharp.
    if (image->depth == 24) {
      auto* pixel = reinterpret_cast<uint32_t*>(xcb_get_image_data(image.reply));
      for (int n = part.width() * part.height(); n > 0; --n) *pixel++ |= 0xff000000u;
    }
    const QImage piece(xcb_get_image_data(image.reply), part.width(), part.height(), part.width() * 4,
                       image->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    painter.drawImage(part.topLeft() - area.topLeft(), piece);
  }
  painter.end();
  return out;
#else
  (void)below;
  (void)area;
  return {};
#endif
}

QImage Backdrop::blurred(const QImage& image, double radius) {
  if (image.isNull() || radius < 1) return image;
  // Averaged down to cells about a third of the radius, then eased back up in two steps: a soft blur at a
  // small cost whatever the radius.
  const double cell = std::max(2.0, radius / 3);
  const QSize full = image.size();
  const QSize small(std::max(1, int(full.width() / cell)), std::max(1, int(full.height() / cell)));
  QImage out = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  out = out.scaled(small * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  out = out.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return out;
}

Backdrop* Backdrop::of(QWidget* widget) {
  if (!widget) return nullptr;
  QWidget* window = widget->window();
  // Found by its name: the class has no meta-object of its own for a cast to tell it from other children.
  for (QObject* child : window->children())
    if (child->objectName() == QLatin1String(objectNameOfOne)) return static_cast<Backdrop*>(child);
  return new Backdrop(window);
}

Backdrop::Backdrop(QWidget* window) : QObject(window), window_(window) {
  setObjectName(QLatin1String(objectNameOfOne));
  x11_ = QGuiApplication::platformName() == QLatin1String("xcb");
  if (!x11_) return;
  composited_ = composited();
  timer_ = new QTimer(this);
  timer_->setInterval(refreshMs);
  connect(timer_, &QTimer::timeout, this, [this] { renew(); });
  window->installEventFilter(this);
  if (window->isVisible()) {
    timer_->start();
    renew();
  }
}

bool Backdrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && timer_) {
    switch (event->type()) {
      case QEvent::Show:
        timer_->start();
        QTimer::singleShot(0, this, [this] { renew(); });
        break;
      case QEvent::Hide:
        timer_->stop();
        break;
      case QEvent::Move:
      case QEvent::Resize:
        QTimer::singleShot(0, this, [this] { renew(); });
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void Backdrop::renew() {
  if (!window_ || !window_->isVisible()) return;
  const bool was = composited_;
  composited_ = composited();
  bool changed = was != composited_;
  if (composited_) {
    const QRect area(window_->mapToGlobal(QPoint(0, 0)), window_->size());
    QImage raw = desktopBelow(window_, area);
    if (area != grabbed_ || raw != raw_) {
      grabbed_ = area;
      raw_ = std::move(raw);
      blurred_ = blurred(raw_, radius_);
      changed = true;
    }
  } else if (!raw_.isNull()) {
    raw_ = blurred_ = QImage();
    grabbed_ = QRect();
  }
  if (changed) window_->update();
}

void Backdrop::setBlurRadius(double radius) {
  if (radius == radius_) return;
  radius_ = radius;
  if (!raw_.isNull()) blurred_ = blurred(raw_, radius_);
  if (window_) window_->update();
}

bool Backdrop::paint(QPainter& p, const QWidget* widget, const QPainterPath& shape, QColor fallback) {
  if (!x11_ || !window_ || !widget) return false;
  p.save();
  if (!composited_) {
    // Hard-edged and opaque: a half-covered pixel at the rim would show black.
    fallback.setAlpha(255);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(shape, fallback);
    p.restore();
    return true;
  }
  if (blurred_.isNull()) {
    p.restore();
    return false;
  }
  // In the widget's own pixels: the clip follows the painter's transform, the picture does not.
  const QPoint inWindow = widget->mapTo(window_.data(), QPoint(0, 0));
  const QPoint windowAt = window_->mapToGlobal(QPoint(0, 0));
  p.setClipPath(shape, Qt::IntersectClip);
  p.resetTransform();
  p.drawImage(grabbed_.topLeft() - windowAt - inWindow, blurred_);
  p.restore();
  return true;
}

}  // namespace corvane
