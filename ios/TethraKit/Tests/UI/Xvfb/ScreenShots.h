#pragma once
// The screen tests' common ground: Qt on the X display when one is there,
// where their screenshots go, and the brightest pixel of a part of one.
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdlib>

#include "CorvaneQtBase/OffscreenFixture.h"

namespace screentest {

// VORN_SCREENSHOT_DIR, else the working directory.
inline QString shotPath(const char* name) {
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  return QString::fromUtf8(dir ? dir : ".") + "/" + name;
}

// Whether the tests run on an X display (Qt's xcb platform).
inline bool onXvfb() {
  if (std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  corvane::qttest::application();
  return QGuiApplication::platformName() == "xcb";
}

// The highest red level inside `r`.
inline int brightest(const QImage& img, QRect r) {
  int best = 0;
  r = r.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) best = std::max(best, qRed(img.pixel(x, y)));
  return best;
}

}  // namespace screentest
