#pragma once
// The owner's presence as the engine keeps it: the assistant's pause while the
// owner uses the Mac's own mouse or keyboard (with its 500 ms ticker that
// resumes the assistant after the quiet time), the verdict whether the owner
// is reachable in a device app, sent to the assistant's connections, the
// devices' foreground reports, and the end of the assistant's hold when its
// connection works again.
//
// Made with `make` and owned by the engine; its timers and routes hold it
// weakly. The core must outlive it.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Sessions/PresenceRules.h"
#include "CorvaneEngine/Sessions/RepeatingTimer.h"

namespace corvane {

class PresenceKeeper : public std::enable_shared_from_this<PresenceKeeper> {
 public:
  // The assistant's hold on the Mac: started by the assistant integration,
  // ended here when its connection works again, or by its own timer there.
  struct AgentHold {
    bool isHolding = false;
    std::optional<int64_t> lastFocus;
    std::function<void()> cancelTimer;  // the hold's own timer, when one runs
  };

  // A tab as the end of the hold needs it: the app of its window, if any.
  struct FoundTab {
    std::optional<std::string> app;
  };

  // What other components answer. Unset ones read as "no" or are skipped.
  struct Hooks {
    std::function<bool()> movesCursor;   // the window input service moves the real pointer
    std::function<void()> releasePress;  // lets go of a button the assistant holds pressed
    std::function<bool()> secureInput;   // a password field has the keyboard
    // The copilot tally's note of every change, with the state before it.
    std::function<void(const OwnerPresence::Change&, const OwnerPresence& previous)> noteCopilot;
    // The application's callback for every change (a slot the engine's callbacks lack).
    std::function<void(const OwnerPresence&)> onOwnerPresence;
    std::function<bool()> localIsPresent;  // the companion sees the owner at the Mac
    std::function<void()> reviewMic;
    // The end of the hold: the tab, when it still exists; giving the assistant
    // that focus; bringing the tab's window forward; telling the hold state.
    std::function<std::optional<FoundTab>(int64_t tab)> tab;
    std::function<void(ViewerId, int64_t tab)> setFocus;
    std::function<boost::asio::awaitable<void>(int64_t tab)> activate;
    std::function<void()> broadcastHolding;
  };

  static constexpr std::string_view pausedLine = "dono no mouse/teclado · Rodazi em espera";
  static constexpr std::string_view endedLine = "espera da Rodazi encerrada";
  static constexpr std::string_view noAppName = "Zuro";

  // Routes `presence`, fills the gate's `resumeFromHold` and the departure
  // steps `ownerApp` and `ownerPresence`.
  static std::shared_ptr<PresenceKeeper> make(EngineCore& core, Hooks hooks);
  ~PresenceKeeper();
  PresenceKeeper(const PresenceKeeper&) = delete;
  PresenceKeeper& operator=(const PresenceKeeper&) = delete;

  // The steps, as the assistant integration and the owner's input apply them.
  void agentStarted();
  void agentStopped();
  void resume(const std::string& reason, double graceSeconds);
  void answered() { resume("answer", 0); }
  void continueNow() { resume("continue", OwnerPresence::continueGraceSeconds); }
  // The owner's own input outside the host's windows; pauses the assistant
  // only where its input moves the real pointer.
  void ownerInput();

  // Recomputes the owner-in-app verdict and tells the assistant's connections.
  void ownerPresenceChanged(std::optional<ViewerId> newcomer);
  void resumeFromHold(ViewerId id);
  // Ends the hold outright (one of her connections left), its timer cancelled.
  void resetAgentHold();
  // A device's app went to the foreground or the background.
  void presence(ViewerId id, bool foreground);

  OwnerPresence state() const { return presence_.get(); }
  bool tickerRunning() const { return ticker_.running(); }
  std::optional<bool> lastVerdict() const;
  OwnerInApp ownerInApp() const;
  Box<AgentHold>& agentHold() { return agentHold_; }

 private:
  PresenceKeeper(EngineCore& core, Hooks hooks);
  void join();
  void apply(const std::function<OwnerPresence::Step(const OwnerPresence&, HostClock::time_point)>& step);
  void tick();

  struct OwnerApp {
    OwnerInApp presence;
    std::optional<bool> away;  // the verdict last sent; none before the first
  };

  EngineCore& core_;
  const Hooks hooks_;
  Box<OwnerPresence> presence_;
  Box<OwnerApp> ownerApp_;
  Box<AgentHold> agentHold_;
  RepeatingTimer ticker_;
};

}  // namespace corvane
