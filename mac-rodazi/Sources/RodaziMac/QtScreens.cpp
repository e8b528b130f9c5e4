#include "RodaziMac/QtScreens.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

#include "RodaziMac/OrbGeometry.h"

namespace rodazi {

namespace {

platform::Rect bottomLeft(const QRect& r, double primaryHeight) {
  return OrbGeometry::flipped(OrbGeometry::Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())},
                              primaryHeight);
}

}  // namespace

std::shared_ptr<QtScreens> QtScreens::make(QObject* anchor) {
  auto s = std::shared_ptr<QtScreens>(new QtScreens());
  s->snapshot();
  std::weak_ptr<QtScreens> weak = s;
  auto changed = [weak] {
    if (auto self = weak.lock()) self->changed();
  };
  auto watch = [anchor, changed](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, anchor, changed);
    QObject::connect(screen, &QScreen::availableGeometryChanged, anchor, changed);
  };
  for (auto* screen : QGuiApplication::screens()) watch(screen);
  QObject::connect(qApp, &QGuiApplication::screenAdded, anchor, [watch, changed](QScreen* screen) {
    watch(screen);
    changed();
  });
  QObject::connect(qApp, &QGuiApplication::screenRemoved, anchor, changed);
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, anchor, changed);
  return s;
}

void QtScreens::snapshot() {
  std::vector<platform::Screen> all;
  platform::DisplayID main = 0;
  const auto list = QGuiApplication::screens();
  auto* primary = QGuiApplication::primaryScreen();
  const double h = primary ? primary->geometry().height() : 0;
  for (int i = 0; i < list.size(); ++i) {
    platform::Screen s;
    s.frame = bottomLeft(list[i]->geometry(), h);
    s.visibleFrame = bottomLeft(list[i]->availableGeometry(), h);
    s.localizedName = list[i]->name().toStdString();
    s.number = platform::DisplayID(i + 1);
    if (list[i] == primary) main = *s.number;
    all.push_back(std::move(s));
  }
  // The system's order puts the primary screen first.
  for (std::size_t i = 1; i < all.size(); ++i)
    if (all[i].number == main) std::swap(all[0], all[i]);
  std::lock_guard lock(m_);
  screens_ = std::move(all);
  main_ = main;
}

void QtScreens::changed() {
  snapshot();
  std::vector<std::function<void()>> told;
  {
    std::lock_guard lock(m_);
    told = observers_;
  }
  for (auto& fn : told) fn();
}

std::vector<platform::Screen> QtScreens::screens() {
  std::lock_guard lock(m_);
  return screens_;
}

platform::DisplayID QtScreens::mainDisplay() {
  std::lock_guard lock(m_);
  return main_;
}

void QtScreens::observeScreenParameters(std::function<void()> onChange) {
  std::lock_guard lock(m_);
  observers_.push_back(std::move(onChange));
}

}  // namespace rodazi
