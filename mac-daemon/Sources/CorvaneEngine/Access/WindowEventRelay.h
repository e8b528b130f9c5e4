#pragma once
// The engine's end of the window events: it sets each of the source's
// thirteen callbacks once, hands every event to the components that listen,
// sends the source's log lines to the engine's log, and owns the engine's one
// `WindowVerdicts`, whose log it connects when the engine starts.
//
// Components add their listeners while the engine is built (before `start`).
// Events arrive on the engine's "main" queue; listeners are called in the
// order they were added, never under a lock.
#include <functional>
#include <memory>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Access/WindowEvents.h"

namespace corvane {

class EngineCore;
class WindowVerdicts;

class WindowEventRelay final : public std::enable_shared_from_this<WindowEventRelay> {
 public:
  // What one component wants to hear; unset members are skipped.
  struct Listener {
    std::function<void(const ActivatedApp&)> onAppActivated;
    std::function<void(int64_t pid)> onAppTerminated;
    std::function<void(const AppWindow&)> onWindowCreated;
    std::function<void(int64_t windowId)> onWindowDestroyed;
    std::function<void(int64_t pid)> onWindowStarting;
    std::function<void(int64_t pid)> onWindowPassed;
    std::function<void(int64_t pid)> onSheetStarting;
    std::function<void(int64_t pid)> onSheetPassed;
    std::function<void(const AppSheet&)> onSheetCreated;
    std::function<void(int64_t sheetId)> onSheetDestroyed;
    std::function<void(const OpenedMenu&)> onMenuOpened;
    std::function<void(const OpenedMenu&)> onMenuClosed;
  };

  // `events` may be none (a Mac without accessibility): nothing is then heard.
  static std::shared_ptr<WindowEventRelay> make(EngineCore& core, std::shared_ptr<WindowEvents> events,
                                                std::shared_ptr<WindowVerdicts> verdicts);

  void listen(Listener listener);
  // Starts the source's app activation and termination events.
  void start();

  const std::shared_ptr<WindowEvents>& events() const { return events_; }
  const std::shared_ptr<WindowVerdicts>& verdicts() const { return verdicts_; }

 private:
  WindowEventRelay(EngineCore& core, std::shared_ptr<WindowEvents> events, std::shared_ptr<WindowVerdicts> verdicts);
  void wire();
  template <class Member, class... A>
  void tell(Member member, const A&... args) const;

  EngineCore& core_;
  std::shared_ptr<WindowEvents> events_;
  std::shared_ptr<WindowVerdicts> verdicts_;
  Box<std::vector<Listener>> listeners_;
};

}  // namespace corvane
