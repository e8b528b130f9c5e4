// tethra-view: the Mac's tabs live in a window, driven with the mouse and
// the keyboard. `tethra view [TAB]` runs it; it takes the same saved pairing
// and device state as tethra.
#include <QApplication>

#include <boost/asio/post.hpp>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "CorvaneQtBase/QtMainExecutor.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Settings/PreferenceMigration.h"
#include "TethraState.h"
#include "TethraView/ViewSession.h"
#include "TethraView/ViewWindow.h"

namespace {

// Whether Qt has a screen to open the window on: a named platform, an X display or a Wayland one.
bool hasDesktop() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// A bus address that names no bus: a connection to it fails at once, and no
// bus is started in its place.
constexpr const char* noSessionBus = "disabled:";

}  // namespace

int main(int argc, char** argv) {
  std::optional<int64_t> tab;
  if (argc > 2) {
    std::cerr << "tethra: view takes at most one tab · run tethra help view\n";
    return 2;
  }
  if (argc == 2) {
    try {
      std::size_t used = 0;
      tab = std::stoll(argv[1], &used);
      if (used != std::string(argv[1]).size() || *tab < 0) throw std::invalid_argument("tab");
    } catch (...) {
      std::cerr << "tethra: a tab is a whole number, as tethra connect lists them · run tethra help view\n";
      return 2;
    }
  }
  if (!hasDesktop()) {
    std::cerr << "tethra: view needs a desktop, and none is here (no DISPLAY or WAYLAND_DISPLAY) · run it in a "
                 "desktop session, or use tethra tab and tethra watch to save pictures\n";
    return 1;
  }
  std::string error;
  auto state = tethra::cli::TethraState::openUnderHome(error);
  if (!state) {
    std::cerr << "tethra: " << error << " · check that HOME names a folder this user can write\n";
    return 1;
  }
  tethra::PreferenceMigration::run(*tethra::KitDefaults::standard());

  // Qt reaches for the session bus (its accessibility bridge, the desktop's
  // theme); where none runs, the bus library would start one on its own
  // (autolaunch), which outlives the view by as long as the X display lives.
  // The view needs no bus: with none running it asks for none.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); !bus || !*bus)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", noSessionBus, 1);
  QApplication app(argc, argv);
  auto queue = corvane::QtMainQueue::make();
  tethra::view::ViewSession session(*state, tab);
  if (!session.prepare()) return 1;
  auto link = corvane::QtDisplayLink::make(corvane::QtMainExecutor(queue, session.context()));
  int code = 0;
  {
    tethra::view::ViewWindow window(session.renderer(), link, session.actions());
    window.show();
    session.start([queue, &session, &window](tethra::view::ViewSnapshot s) {
      boost::asio::post(corvane::QtMainExecutor(queue, session.context()),
                        [&window, s = std::move(s)] { window.apply(s); });
    });
    code = app.exec();
    // Closing the window ends the session: the link is closed, nothing more reaches the window.
    session.stop();
    queue->close();
  }
  link.reset();
  return code;
}
