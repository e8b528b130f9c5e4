#pragma once
// The orb panel on Qt: the window itself (a frameless, translucent tool window
// on top that lets input through while asked), its face for the panel's rules,
// and the screens and pointer as Qt sees them. The rules run on the kit's
// thread: every window call is queued to Qt's thread, and what the rules read
// back (frame, input, key state, screens, pointer) is a snapshot kept on this side.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "RodaziMac/OrbPanelController.h"
#include "TethraKit/Panel/PanelModel.h"

class QWidget;

namespace tethra::ui {
class RodaziMacPanelWidget;
}

namespace rodazi {

// Qt's side of the panel: made and used on Qt's thread.
class QtOrbPanel {
 public:
  // `toKit` runs a job on the kit's thread.
  explicit QtOrbPanel(std::function<void(std::function<void()>)> toKit);
  ~QtOrbPanel();
  QtOrbPanel(const QtOrbPanel&) = delete;
  QtOrbPanel& operator=(const QtOrbPanel&) = delete;

  // The face the rules drive, and their view of the surroundings: Qt's screens, the pointer
  // polled at 60 Hz, no Dock (a Linux desktop has none).
  std::shared_ptr<OrbPanelWindow> window();
  OrbPanelController::Surroundings surroundings(std::function<void(std::string_view)> log);
  // Once the rules exist: pointer moves and presses reach them on the kit's thread.
  void follow(std::weak_ptr<OrbPanelController> controller);
  // The panel's drawn view over its model, filling the window; once. The
  // window is kept to what the view draws (a shape mask, which is also where
  // it takes input): nothing around it is covered, and without a compositor
  // no transparent margin shows black over the desktop.
  // `conversation`, when given, is the view its conversation card shows.
  void host(boost::asio::io_context& main, std::shared_ptr<tethra::PanelModel> model,
            std::shared_ptr<corvane::QtDisplayLink> link, boost::asio::any_io_executor gui,
            QWidget* conversation = nullptr);

  QWidget* widget() const;
  tethra::ui::RodaziMacPanelWidget* panelView() const;

 private:
  struct State;
  friend class QtPanelWindow;
  friend class QtPointer;
  std::shared_ptr<State> state_;
};

}  // namespace rodazi
