#pragma once
// The engine hub: built once per start attempt, it owns the shared core, gates
// every viewer message and routes it to the component that serves its kind,
// starts and stops in a fixed order, and hands the Mac back on stop.
//
// Owned by shared_ptr. Every callback it installs and every job it queues
// holds it weakly: once the engine is released, nothing of it runs again.
#include <boost/asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/Access/AXElementInfo.h"
#include "CorvaneCore/Access/AXFrame.h"
#include "CorvaneCore/Access/AXResult.h"
#include "CorvaneCore/Agent/AgentHistory.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Link/ConnectedDevice.h"
#include "CorvaneCore/Pairing/MacAnnouncement.h"
#include "CorvaneCore/Pairing/VornPairingExchange.h"
#include "CorvaneCore/Policies/PrecisionTouch.h"
#include "CorvaneCore/Wire/InputTypes.h"
#include "CorvaneEngine/Access/WindowCloser.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "CorvaneEngine/Core/EngineCollaborators.h"
#include "CorvaneEngine/Core/EngineComponents.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Server/WebSocketListener.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Video/SleepGuard.h"
#include "platform/HostUnlockSecret.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"

namespace corvane {

class AgentAiming;
class AgentRunning;
class AgentShelving;
class AgentTurnStore;
class DockOrderKeeping;
class FileOperations;
class AppQuitting;
class AXReading;
class ClipboardAccess;
class ControlCenterReading;
class DeskTrashing;
class FilePanelDriving;
class FolderReader;
class InputInjector;
class MicDriverSystem;
class TrashReading;
class PersonalDataStore;
class PrecisionLabWindow;
class ServiceAdvertiser;
class SkillsService;
class TerminalWindowOpening;
class TmuxRunning;
class WebSocketServer;
class WindowCapturer;
class WindowEvents;
class WindowInputDelivering;
class WindowShooting;
class WindowZoom;
struct WindowScan;

class Engine final : public std::enable_shared_from_this<Engine> {
 public:
  static constexpr int64_t displayTabId = EngineCore::displayTabId;
  static constexpr int64_t noActiveTab = EngineCore::noActiveTab;
  static constexpr HostClock::duration presenceTick = EngineCore::presenceTick;
  // With no viewer for this long, the Mac is handed back (teardown).
  static constexpr HostClock::duration idleTeardownAfter = std::chrono::hours(4);
  // What an assistant acting while the owner uses the Mac is told.
  static constexpr std::string_view ownerActiveText =
      "owner_active: the owner is using the Mac with their own mouse or keyboard; you are paused until they stop";
  static constexpr std::string_view precisionSettleReason = "outro gesto";

  // Every outside effect the hub reaches, replaceable one by one: what the
  // hub itself uses and one group per component (EngineSeams.h).
  struct Collaborators;

  // The full constructor: cannot fail. The server must be set.
  static std::shared_ptr<Engine> make(boost::asio::io_context& ctx, DaemonConfig config, Collaborators collaborators);

  // What the engine runner uses: opens the viewer server on the configured
  // host and port, then builds the engine over it. Nothing (with `error` set)
  // when the server cannot be created; nothing is left running then.
  struct ServerSetup {
    std::optional<TlsServerIdentity> identity;
    std::shared_ptr<ServiceAdvertiser> advertiser;  // none: the Mac is not announced
    bool listen = true;
  };
  static std::shared_ptr<Engine> make(boost::asio::io_context& ctx, DaemonConfig config, ServerSetup server,
                                      Collaborators rest, std::string& error);

  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  EngineCore& core() { return *core_; }
  const EngineCore& core() const { return *core_; }
  EngineCallbacks& callbacks() { return core_->callbacks; }
  // The Mac's facilities the engine was built with.
  const platform::Platform& platform() const;
  // The injector every poster of the engine shares; none without an event tap.
  const std::shared_ptr<InputInjector>& input() const;
  // The probes the engine was given (over the platform by default).
  const Collaborators& collaborators() const { return *collaborators_; }
  // The key presser the engine was given (the injector's by default).
  bool keyStroke(std::string_view name, const std::vector<KeyModifier>& modifiers) const;

  // Session components: built by `make` over the core and the Mac's
  // facilities, each registering its routes and hooks in its constructor, and
  // kept until the engine goes (released in reverse order, before the core).
  // `component<T>()` finds the one of a type, or nothing.
  template <class T>
  T& adopt(std::shared_ptr<T> component) {
    return components_.adopt(std::move(component));
  }
  template <class T>
  T* component() const {
    return components_.template component<T>();
  }
  // The components, for one that finds others while the engine lives: a lock
  // keeps the engine alive, as a lock of the engine itself would.
  std::weak_ptr<const EngineComponents> weakComponents() const {
    return std::shared_ptr<const EngineComponents>(shared_from_this(), &components_);
  }

  // The assistant's activity history, read from its file when the engine is made.
  Box<AgentHistory>& agentHistory() { return agentHistory_; }
  // Writes the whole history to its file, after every change; a failure is
  // only logged and the history in memory stays as it is.
  void persist(const AgentHistory& history);
  // The assistant's worker: the injected one, else the standard worker process
  // when a command is configured; none when the assistant is not set up here.
  const std::shared_ptr<AgentRunning>& agentWorker() const;
  bool hasAgentWorker() const { return agentWorker() != nullptr; }
  // The archive of turn items beside the history file; none without one.
  AgentTurnStore* turnStore() const { return turnStore_.get(); }

  void start();
  void stop();
  // The coding-session worker: woken when bells ring (the application calls it after a start),
  // and restarted once the assistant's instance matches the application's build.
  void wakeRidirirBells();
  void restartRidirir();
  // Warms the text reader once, after a start (only with an assistant worker).
  void warmTextReader();
  // `done` runs inside a job of the serial chain once every job queued before it finished.
  void probeQueue(std::function<void()> done);

  // The request gate and the routing of every viewer message.
  void handle(ViewerId viewer, const ClientMessage& message);
  // A text message that decoded to nothing: answered with the refusal its
  // request waits for, when it says what it asked (see UnreadRequest).
  void answerUnread(ViewerId viewer, std::string_view bytes);
  // Messages that act on the Mac.
  static bool isActing(const ClientMessage& message);

  // The owner's give-back (from the host's menu or widget): every window tab
  // closes with its window restored, stray windows are returned, and viewers
  // get the new tab list; one job of the serial chain.
  void bringBackAllWindows();
  // The synchronous give-back while the host quits, after the teardown (also
  // one cut short): adapted windows, sibling windows and stranded windows.
  void restoreAdaptedWindowsNow();
  // The owner closes a tab from the host's own window: no verdict.
  void requestCloseTab(int64_t tabId);

  // Reactions to the viewer server.
  void viewersChanged(int64_t count);
  void viewerGone(ViewerId viewer);

  // Pairing by the code the Mac shows: false (logged) when the links are not
  // encrypted. Announcing sets the Mac's Bonjour record (none: removed).
  bool openPairing(const VornPairingSecret& secret, VornPairingGrant grant);
  void closePairing();
  void announce(std::optional<MacAnnouncement> announcement);

  // What the application reports about the assistant's setup (each given
  // value replaces the stored one), and the orb switch.
  void setSetup(std::optional<bool> account, std::optional<RodaziSetupState::Rodazi> rodazi,
                std::optional<std::string> stage, std::optional<bool> away);
  void setRodaziMacOrb(std::optional<bool> on);
  // The owner's account as the cloud service names it, told to devices in the setup state.
  void setOwnerAccount(OwnerAccount owner);
  // The devices on which the owner's account hides the assistant (ids); an equal set changes nothing.
  void setRodaziHiddenDevices(std::set<std::string> ids);
  // What the standard worker process starts with, and its restart; nothing for any other worker.
  void setAgentLaunchArguments(std::vector<std::string> arguments);
  void setAgentLaunchEnvironment(std::map<std::string, std::string> environment);
  void relaunchAgent();
  // The skills service from now on (the application's runner, once the engine exists); a second one replaces it.
  void attachSkills(std::shared_ptr<SkillsService> service);
  // The floating widget's actions: the owner takes the Mac from her, or ends her wait at once.
  void takeOverFromAgent();
  void continueAgentNow();
  // What the application's tab and widget refresh read: her mode, and the apps of the windows she holds.
  AgentMode currentAgentMode() const;
  std::vector<std::string> agentHeldApps() const;
  // The paired devices allowed to unlock the Mac (device id → device key),
  // and the keys a device's open connections proved.
  void setUnlockDevices(std::map<std::string, std::string> grants);
  std::set<std::string> provenKeys(const std::string& deviceId) const;

  // The concrete viewer server, when the engine runs over one.
  std::shared_ptr<WebSocketServer> viewerServer() const;
  std::map<std::string, TunnelTraffic> tunnelTraffic() const { return core_->tunnelTrafficByDevice.get(); }
  // The windows this run resized or moved, with the frames to give back.
  AdaptedWindows adaptedWindows() const { return adaptedWindows_.get(); }
  // Writes the whole record to its file when there is one; a failure is
  // logged and the record in memory stays as it is.
  void saveAdaptedWindows(const AdaptedWindows& record);

  std::vector<ConnectedDevice> connectedDevices() const;
  EngineStatus currentStatus() const { return core_->currentStatus(); }
  std::optional<std::string> conductorName() const;
  void disconnect();
  // As `disconnect`, as the host stops to start again at once: the devices are told so.
  void disconnectForRestart();
  // As `disconnect`, as the host quits: `done` is called once every link has ended, or after
  // `goodbyeWait` at most, so that each device reads the close before the process ends.
  static constexpr HostClock::duration goodbyeWait = std::chrono::seconds(1);
  void disconnectForQuit(std::function<void()> done);
  void disconnectDevice(const std::string& deviceId);

  // Keeps the Mac awake for connected devices or the owner's option.
  SleepGuard& sleepGuard() { return sleepGuard_; }
  // The sleep-assertion facility inside the guard; set through `sleepGuard().setAssertions`.
  std::shared_ptr<SleepAssertions> sleepAssertions() const { return sleepGuard_.assertions(); }

 private:
  Engine(boost::asio::io_context& ctx, DaemonConfig config, Collaborators collaborators);
  void wire();
  // Fills the focus, selection, precision and front-app readers, the
  // window-events source and the window closer left unset.
  void installProbes();
  // Builds the session components of a new engine; one line per component.
  void buildComponents();
  // The driver's seat, the tabs and the assistant's integration (EngineTabs.cpp).
  void buildTabs();
  // Screens, parking, home frames and the zoom; gives the zoom to the video (EngineGeometry.cpp).
  std::weak_ptr<WindowZoom> buildGeometry();
  // The video path and its steering, over the tab list (EngineVideo.cpp).
  void buildVideo(std::weak_ptr<WindowZoom> zoom);
  // The window-event relay, and the new windows and front apps it follows (EngineWindowEvents.cpp).
  void adoptWindowEventRelay();
  void followNewWindows();
  // The setup state, device keys, the lock and its unlocking, the display waking
  // and the awake switches; pairing by code (EngineSessions.cpp).
  void buildLockAndKeys();
  void buildPairing();
  // The owner at the Mac, the companion and the devices' own requests (EnginePresence.cpp).
  void buildPresence();
  // The folder browser (EngineFiles.cpp).
  void buildFolders();
  // The owner's return and the watch on the owner's own input (EngineOwnerReturn.cpp).
  void buildOwnerReturn();
  // The native-app switches, the terminal and the coding sessions (EngineDesk.cpp).
  void buildNativeApps();
  void buildRidirir();
  // The hello answer (EngineHello.cpp).
  void buildHello();
  // Still pictures of windows (EngineWindowShots.cpp).
  void buildWindowShots();
  // Gives the tabs component what opening a window as a tab reaches (EngineTabOpening.cpp).
  void wireTabOpening();
  // Builds the input component over the tabs, geometry and video (EngineInput.cpp).
  void wireInput();
  // Gives the tabs component what closing tabs and windows, departures and
  // parked tabs reach, and joins it to the departure, start, teardown and
  // window-event sequences (EngineTabClosing.cpp).
  void wireTabClosing();
  // The device microphone and the driver install (EngineMic).
  void buildMic();
  // The standard worker's log, activity and leftovers joined to the engine (EngineAgentRelay.cpp).
  void wireAgentWorker();
  static void depart(const std::weak_ptr<Engine>& weak, ViewerId viewer);
  // Called as a viewer leaves, before its seat is passed on or freed: when it
  // drove, the input it sent until then is still posted in its turn unless
  // another device holds the seat by then (EngineSessions.cpp).
  void keepInputOfLeavingDriver(ViewerId viewer);
  // Marks connections the host is about to end and discards their queued input.
  void sendAway(const std::vector<ViewerId>& ids);
  void recoverStrandedWindows();
  void scheduleIdleTeardown();
  void cancelIdleTeardown();
  boost::asio::awaitable<void> teardown();

  std::unique_ptr<EngineCore> core_;
  std::unique_ptr<Collaborators> collaborators_;
  SleepGuard sleepGuard_;
  Box<AdaptedWindows> adaptedWindows_;
  // What was wrong with the stored record, logged once at start.
  std::optional<std::string> adaptedWindowsProblem_;
  Box<AgentHistory> agentHistory_;
  std::shared_ptr<AgentTurnStore> turnStore_;
  std::shared_ptr<class WallpaperRenderer> wallpaperRenderer_;
  // Whether the hello answers name the family the firmware tells (none was given).
  bool familyFromFirmware_ = false;
  struct Timers;
  std::unique_ptr<Timers> timers_;
  // Connections the host itself ends (the owner disconnects a device or all
  // of them): their queued input goes with them, even while they drove.
  Box<std::set<ViewerId>> sentAway_;
  // Declared after the core, so released before it.
  EngineComponents components_;
};

}  // namespace corvane
