#pragma once
// The engine hub: built once per start attempt, it owns the shared core, gates
// every viewer message and routes it to the component that serves its kind,
// starts and stops in a fixed order, and hands the Mac back on stop.
//
// Owned by shared_ptr. Every callback it installs and every job it queues
// holds it weakly: once the engine is released, nothing of it runs again.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>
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
#include "CorvaneEngine/Engine/EngineCollaborators.h"
#include "CorvaneEngine/Engine/EngineCore.h"
#include "CorvaneEngine/Server/WebSocketListener.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Video/SleepGuard.h"
#include "platform/HostUnlockSecret.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"

namespace corvane {

class AgentAiming;
class AgentShelving;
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
class TerminalWindowOpening;
class TmuxRunning;
class WebSocketServer;
class WindowCapturer;
class WindowEvents;
class WindowInputDelivering;
class WindowShooting;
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

  // Every outside effect the hub reaches, replaceable one by one.
  struct Collaborators {
    std::shared_ptr<ViewerChannel> server;  // required
    HostTrials trials;
    // Input aimed at one window; none: a SystemWindowInput on the system route
    // over the platform and the injector.
    std::shared_ptr<WindowInputDelivering> windowInput;
    // Reads the text lines of a picture, optionally within a region (top-left
    // fractions); nothing when recognition fails. Unset: the on-device text
    // reader, whose models start loads in the background.
    std::function<std::optional<std::vector<AXTextItem>>(const platform::PixelBuffer& frame,
                                                         std::optional<AXFrame> region)>
        textReader;
    // Put one recorded window back to its frame (found: true); unset: the
    // window's frame set through accessibility when the Mac offers it.
    std::function<bool(const AdaptedWindow&)> strandedPlacer;
    // Move a window of a process to a frame (found and moved: true): windows in
    // general, and stray windows sent off the parking display; unset: as above.
    std::function<bool(int64_t pid, int64_t windowId, const platform::Rect& frame)> windowPlacer;
    std::function<bool(int64_t pid, int64_t windowId, const platform::Rect& frame)> intruderPlacer;
    // The owner's monitor's native pixel width; unset: read from its display modes.
    std::function<std::optional<int64_t>()> nativeBase;
    // The record of adapted windows between runs; none: it starts empty and is never saved.
    std::shared_ptr<AdaptedWindowsStore> adaptedWindowsFile;
    std::optional<std::filesystem::path> agentModeFile;
    // Learned narrowest window widths by app; none: it starts empty and is never saved.
    std::optional<std::filesystem::path> widthLedgerFile;
    // The zoom steps the host gave windows, written press by press; none: in memory only.
    std::optional<std::filesystem::path> zoomLedgerFile;
    // The bundle id of a running process (empty when it has none), none when no
    // such process runs; unset: the workspace's running applications.
    std::function<std::optional<std::string>(int64_t pid)> runningBundle;
    // The assistant's activity history; none: it starts empty and is never saved.
    std::optional<std::filesystem::path> agentHistoryFile;
    std::shared_ptr<SleepAssertions> sleepAssertions;  // none: the system's
    std::shared_ptr<MicCoordinating> mic;
    // The host's one poster of synthetic input; none: the engine makes one
    // over the platform's event tap (when there is one).
    std::shared_ptr<InputInjector> input;
    // Presses a named key with modifiers (false: no such key); unset: the injector's `key`.
    std::function<bool(std::string_view name, const std::vector<KeyModifier>& modifiers)> keyStroke;
    // What a tap did or is about to hit; unset: the probes over the platform's accessibility.
    std::function<std::optional<FocusProbe::Reading>(std::optional<int64_t> pid)> focusReader;
    std::function<std::optional<SelectionProbe::Reading>(std::optional<int64_t> pid, platform::Point point)>
        selectionReader;
    std::function<std::vector<PrecisionTouchReading>(std::optional<int64_t> pid, platform::Point point,
                                                     const platform::Rect& bounds, double radius,
                                                     HostClock::time_point deadline)>
        precisionReader;
    double precisionProbeLimit = 0.18;  // seconds the precision probe may take
    // An app's menu bar for the close shortcut (pid, scope "tab-<id>"); unset:
    // the accessibility reader's listing (none: the shortcut reaches the app).
    std::function<AXResult(int64_t pid, const std::string& scope)> axMenus;
    // Carries out devices' and the assistant's accessibility requests; unset:
    // the live reader over the platform's accessibility (when there is one).
    std::shared_ptr<AXReading> axReader;
    // Starts and ends precision-lab children; none: the lab cannot open.
    std::shared_ptr<PrecisionLabWindow> precisionLab;
    // Whether the host runs an assistant worker (the text reader is warmed only then); unset: none.
    std::function<bool()> hasAgentWorker;
    // Switches on an app's full accessibility tree once; unset: the focus probe's.
    std::function<void(std::optional<int64_t> pid)> focusPreparer;
    // The app in front, the product's own apps left out; unset: the workspace's.
    std::function<std::optional<FrontmostApp>()> frontmostApp;
    // The Mac's facilities; an empty pointer means the facility is not present.
    platform::Platform platform;
    // Makes a window capturer (the window lister and each tab's own); unset: a
    // screen capturer over the platform.
    std::function<std::shared_ptr<WindowCapturer>()> makeCapturer;
    // Takes the still pictures of windows a viewer asks for; none: one-window
    // stills through the platform's screen capture.
    std::shared_ptr<WindowShooting> windowShooter;
    // Whether the viewer server's links are TLS links (pairing needs them);
    // the server-opening `make` sets it from the identity it serves.
    bool tlsLinks = false;
    // What the hello answer and the setup state tell about this Mac.
    struct HostFacts {
      std::string hostName;  // the Mac's localized name; empty: the process's host name
      std::string family;
      std::string version;
      std::string cloud;     // the cloud service's base address
    } host;
    // The Mac-unlock password's keychain item; none: no password can be kept.
    std::shared_ptr<platform::HostUnlockSecret> unlockSecret;
    // Where failed password checks are kept across restarts; none: in memory only.
    std::optional<std::filesystem::path> unlockAttemptsFile;
    // Runs a check that may block (the account password) away from the engine's
    // threads; unset: a thread of its own each time.
    std::function<void(std::function<void()>)> runBlocking;
    // The Mac's control center, the copies of an app and their quit request,
    // and the Trash; none: the system's (the Trash through the owner's folder policy).
    std::shared_ptr<ControlCenterReading> controlCenter;
    std::shared_ptr<AppQuitting> appQuitter;
    std::shared_ptr<TrashReading> trashReader;
    std::shared_ptr<DeskTrashing> deskTrash;
    // Reads devices' folder pages, item details and thumbnails; none: one over the owner's folder policy.
    std::shared_ptr<FolderReader> folderReader;
    // A device's file changes and uploads; none: the operations over the folder
    // reader's policy, trashing through the Finder.
    std::shared_ptr<const FileOperations> fileOperations;
    // The shelf of files shared with devices; none: shelf requests are refused.
    std::shared_ptr<AgentShelving> shelf;
    // What the Mac's apps and windows do; none: a SystemWindowEvents over the
    // platform (when it has accessibility). Started at the end of construction.
    std::shared_ptr<WindowEvents> windowEvents;
    // Pressing a window's close button, whether it still exists, and its
    // title-bar buttons; unset: the window closer over the platform.
    std::function<WindowCloser::Outcome(int64_t pid, int64_t windowId)> windowCloser;
    std::function<bool(int64_t pid, int64_t windowId)> windowExists;
    std::function<std::optional<WindowCloser::Buttons>(int64_t pid, int64_t windowId)> buttonsReader;
    // The Mac's window stack (depths and hidden windows); unset: the window
    // server's, read on the window-scan queue.
    std::function<boost::asio::awaitable<WindowScan>()> windowScan;
    // Reads and works apps' open and save panels; none: the accessibility driver
    // over the platform, pressing keys through `keyStroke`.
    std::shared_ptr<FilePanelDriving> filePanelDriver;
    // The assistant's side of input (where she aims, the tabs she holds); none: her integration's.
    std::shared_ptr<AgentAiming> agent;
    // The Mac's general pasteboard; none: the system clipboard over the platform's pasteboard.
    std::shared_ptr<ClipboardAccess> clipboard;
    // The desktop picture as sent to devices, and its small fingerprint by
    // which a change is noticed; unset: the wallpaper capture over the
    // platform's screen capture (none without one: devices get no picture).
    std::function<boost::asio::awaitable<std::optional<std::string>>(std::optional<Viewer::Size> screen, bool preview)>
        wallpaper;
    std::function<boost::asio::awaitable<std::optional<std::vector<uint8_t>>>()> wallpaperProbe;
    // Where the firmware's files about the machine are read from (its model
    // and family, the platform UUID); "/" unless a stand-in names another.
    std::filesystem::path firmwareRoot = "/";
    // The owner's Dock order; none: "vorn.dockOrder" in the host's defaults.
    std::shared_ptr<DockOrderKeeping> dockOrders;
    // The terminal's tmux server and its windows on the Mac, given only to replace the real
    // ones; unset: the tmux shipped in the application package (`appBundle`, none: the
    // running program's package).
    std::shared_ptr<TmuxRunning> terminalTmux;
    std::shared_ptr<TerminalWindowOpening> terminalWindow;
    std::optional<std::filesystem::path> appBundle;
    // The owner's Tailscale status as its tool prints it, for the session
    // paths (it may block; it runs on `runBlocking`); unset: the tool of the
    // Debian package.
    std::function<std::optional<std::string>()> tailscaleStatus;
    // Carries out viewers' calendar and reminder requests; none: an EventKitStore
    // over the platform's calendar store (when there is one).
    std::shared_ptr<PersonalDataStore> personalData;
    // How the microphone driver is installed; none: the live system over the
    // application package (`appBundle`), the platform's audio devices, tools and
    // code signing, with the system's folders under `systemRoot`.
    std::shared_ptr<MicDriverSystem> micDriver;
    // Where the Mac's system folders are ("/Library" lives under it); none: the platform's.
    std::optional<std::filesystem::path> systemRoot;
  };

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
  const platform::Platform& platform() const { return collaborators_.platform; }
  // The injector every poster of the engine shares; none without an event tap.
  const std::shared_ptr<InputInjector>& input() const { return collaborators_.input; }
  // The probes the engine was given (over the platform by default).
  const Collaborators& collaborators() const { return collaborators_; }
  // The key presser the engine was given (the injector's by default).
  bool keyStroke(std::string_view name, const std::vector<KeyModifier>& modifiers) const {
    return collaborators_.keyStroke && collaborators_.keyStroke(name, modifiers);
  }

  // Session components: built by `make` over the core and the Mac's
  // facilities, each registering its routes and hooks in its constructor, and
  // kept until the engine goes (released in reverse order, before the core).
  // `component<T>()` finds the one of a type, or nothing.
  template <class T>
  T& adopt(std::shared_ptr<T> component) {
    T& ref = *component;
    components_.emplace_back(std::type_index(typeid(T)), std::move(component));
    return ref;
  }
  template <class T>
  T* component() const {
    for (const auto& [type, held] : components_)
      if (type == std::type_index(typeid(T))) return static_cast<T*>(held.get());
    return nullptr;
  }

  // The assistant's activity history, read from its file when the engine is made.
  Box<AgentHistory>& agentHistory() { return agentHistory_; }
  // Writes the whole history to its file, after every change; a failure is
  // only logged and the history in memory stays as it is.
  void persist(const AgentHistory& history);

  void start();
  void stop();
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
  void disconnectDevice(const std::string& deviceId);

  // Keeps the Mac awake for connected devices or the owner's option.
  SleepGuard& sleepGuard() { return sleepGuard_; }

 private:
  Engine(boost::asio::io_context& ctx, DaemonConfig config, Collaborators collaborators);
  void wire();
  // Fills the focus, selection, precision and front-app readers, the
  // window-events source and the window closer left unset.
  void installProbes();
  // Builds the session components of a new engine; one line per component.
  void buildComponents();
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
  static void depart(const std::weak_ptr<Engine>& weak, ViewerId viewer);
  void recoverStrandedWindows();
  void scheduleIdleTeardown();
  void cancelIdleTeardown();
  boost::asio::awaitable<void> teardown();

  std::unique_ptr<EngineCore> core_;
  Collaborators collaborators_;
  SleepGuard sleepGuard_;
  Box<AdaptedWindows> adaptedWindows_;
  // What was wrong with the stored record, logged once at start.
  std::optional<std::string> adaptedWindowsProblem_;
  Box<AgentHistory> agentHistory_;
  std::shared_ptr<class WallpaperRenderer> wallpaperRenderer_;
  // Whether the hello answers name the family the firmware tells (none was given).
  bool familyFromFirmware_ = false;
  struct Timers;
  std::unique_ptr<Timers> timers_;
  // Declared after the core, so released before it.
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> components_;
};

}  // namespace corvane
