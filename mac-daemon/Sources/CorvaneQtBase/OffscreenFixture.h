#pragma once
// The Qt of the shell's and the kit's view tests: one application object for
// the whole test program, on the offscreen platform unless the environment
// names another, and a grab of a widget as a picture.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace corvane::qttest {

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "VornQtTests";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = [] {
    auto* made = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return made;
  }();
  return *app;
}

// Runs the event loop until it has nothing ready.
inline void settle() {
  application();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

inline QImage grab(QWidget& widget) {
  settle();
  return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace corvane::qttest
