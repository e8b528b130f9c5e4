#pragma once
// The state every engine component shares: settings, the viewer channel, the
// viewer roster and the driver's seat, the serial chain, the named queues, the
// application's callbacks, the hooks by which components join the engine's
// fixed sequences, and the routing table of viewer messages.
//
// Every mutable value sits in its own Box; there is no engine-wide lock. The
// callbacks, hooks and routes are set once (by the application or by the
// components at construction) before `Engine::start`, and read without a lock.
//
// A component joins the engine by holding the core (weakly where a job
// outlives a call), calling `route(kind, handler)` for each message kind it
// serves (the gate has already run when the handler is called), and filling
// the hook slots of the sequences it takes part in.
#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Agent/IslandPlanner.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/Config.h"
#include "CorvaneCore/Link/HostTrials.h"
#include "CorvaneCore/Pairing/TunnelPath.h"
#include "CorvaneCore/Pairing/TunnelRelay.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneCore/Policies/RefusalLines.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Records/PushDevice.h"
#include "CorvaneCore/Records/TabInfo.h"
#include "CorvaneCore/Records/VoiceSession.h"
#include "CorvaneCore/Rodazi/AgentMode.h"
#include "CorvaneCore/Records/WidgetCredential.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Core/EngineStatus.h"
#include "CorvaneEngine/Core/Viewer.h"
#include "CorvaneEngine/Server/ViewerChannel.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;
class TrustBook;
struct AgentActivity;
struct SkillsReport;
struct OwnerPresence;

// Who has the Mac: nobody in particular, the assistant acting, or the owner
// at their own mouse and keyboard.
enum class OwnerPhase { idle, agentActing, ownerHasMac };

// What the engine tells the application, and what it asks of it. All are
// optional; an unset one is skipped. Set by the application before `start`;
// any of them may be called on any engine thread.
struct EngineCallbacks {
  std::function<void(const std::string&)> onLog;
  std::function<void(const EngineStatus&)> onStatus;
  std::function<void(int64_t activeTab, const std::vector<TabInfo>&)> onTabs;
  std::function<void(const std::string& token, const std::optional<std::string>& label)> onAccountToken;
  std::function<void(bool)> onRodaziMacOrb;
  std::function<void(const PushDevice&)> onPushDevice;
  std::function<void(AgentEventKind, const std::optional<std::string>&)> onUnattendedAgentEvent;
  // The assistant's events for the live activity on the owner's phone.
  std::function<void(const IslandEvent&)> onAgentIslandEvent;
  // Her mode changed (a device's request, or a free mode's end).
  std::function<void(const AgentMode&)> onAgentMode;
  // Every activity record of the standard worker process.
  std::function<void(const AgentActivity&)> onAgentActivity;
  // Every report of the skills service, on the service's own context (not the main thread).
  std::function<void(const SkillsReport&)> onSkillsReport;
  std::function<void(const std::string& title, const std::string& text)> onUnattendedRidirirNotice;
  std::function<void(const std::optional<OwnerVoiceprint>&)> onVoiceprint;
  std::function<void(bool parked)> onAgentPointerParked;
  std::function<void(const std::string& deviceId, const std::optional<std::string>& name)> onDeviceSeen;
  // The device behind an id proved its key: signed the key challenge, or came through the tunnel with it.
  std::function<void(const std::string& deviceId, const std::optional<std::string>& name)> onDeviceProven;
  std::function<void(const std::string& deviceId)> onTunnelNewDevice;
  std::function<void()> onHostUpdateRequest;
  std::function<void(bool)> onStayAwakeChanged;
  std::function<void(bool)> onTerminalChanged;
  std::function<void(const std::optional<UnlockGrant>&)> onUnlockSecretStored;
  std::function<void(bool)> onLidAwakeWanted;
  std::function<void(bool)> onLidAwakeChanged;
  std::function<void()> onPairingUsed;
  std::function<void(const std::optional<std::string>& name)> onPairRequested;
  std::function<void(const std::optional<AgentPointerSighting>&)> onAgentPointer;
  // Who has the Mac changed: nobody in particular, her acting, or the owner at the Mac.
  std::function<void(const OwnerPresence&)> onOwnerPresence;

  // Questions to the application.
  // Whether the Mac's list of devices holds, or has room for, this device id; unset: yes.
  std::function<bool(const std::string& deviceId)> deviceRoom;
  // Takes a lasting place in that list for a device that proved its key; false when none is left; unset: yes.
  std::function<bool(const std::string& deviceId)> claimDevicePlace;
  std::function<bool(double x, double y)> hostCovers;
  // The owner's setting that input at the Mac takes the devices' windows back; unset: on.
  std::function<bool()> ownerBringsBack;
  std::function<bool()> hostStepAside;
  std::function<void(std::function<void()> done)> hostLetsThrough;
  std::function<std::optional<IrohAdvert>()> irohAdvert;
  std::function<boost::asio::awaitable<VoiceSessionResult>(std::optional<std::string> language)> voiceSessionProvider;
  std::function<boost::asio::awaitable<WidgetCredentialResult>(std::string label)> widgetCredentialProvider;

  // Settable properties with a default.
  std::function<bool()> fullDiskAccess;  // defaults to the protected-database probe
  std::function<std::optional<std::string>(int64_t windowId)> windowTitleNow;
  std::optional<std::string> tlsFingerprint;
  bool requiresAccount = false;
  std::shared_ptr<TrustBook> trustBook;

  // Opens the privacy database for reading: full disk access is granted
  // exactly when that works.
  static constexpr const char* fullDiskAccessProbe = "/Library/Application Support/com.apple.TCC/TCC.db";
  static bool probeFullDiskAccess(const char* path = fullDiskAccessProbe);
};

// The steps by which a departing viewer is cleaned up, in their fixed order.
// Each component fills the steps it owns.
enum class DepartureStep : std::size_t {
  dropFocus,            // tabs (WindowTabs::dropFocus): the roster record, the seat passed
                        // on, focus and ownership, the viewer's tabs parked or closed
  contextMenus,         // native context menus shown to the viewer
  folders,              // open folder listings
  windowShots,          // pending window shots
  ridirir,              // coding sessions
  sessionPaths,         // tunnel path watch
  clipboardUploads,     // clipboard uploads it owned
  filePuts,             // file uploads it owned
  terminal,             // terminal sessions (only when the terminal runs)
  filePanels,           // file panels shown to it
  ownerApp,             // its background flag
  voiceHolder,          // the voice session it held
  ownerPresence,        // owner presence, re-decided without it
  mic,                  // the microphone it fed
  hostUpdate,           // host-update requests it made
  sleepGuard,           // device count for the lid gate and the sleep guard
};
inline constexpr std::size_t departureStepCount = static_cast<std::size_t>(DepartureStep::sleepGuard) + 1;

// Where components join the engine's fixed sequences. Each slot belongs to
// one component and is filled by it before `start`; an empty slot is skipped.
struct EngineHooks {
  // Start, in the order the engine calls them.
  std::function<boost::asio::awaitable<void>()> settleZoomLedger;
  std::function<std::optional<std::string>()> widthLedgerLoadError;
  std::function<void()> startParkedSweeper;
  std::function<void()> startAgentWatch;
  std::function<void(std::function<void(const std::string&)> log)> setVerdictLog;
  std::function<void()> startPromptWatch;
  std::function<void()> observeLockState;
  std::function<void()> observeAppLifecycle;
  std::function<void()> observeWallpaper;
  std::function<void()> observeAppearance;
  std::function<void()> observeScreens;
  std::function<void()> detectMacFamily;
  // Whether the host's panels cover the assistant's press at a screen point; it may wait for them to step aside.
  std::function<boost::asio::awaitable<bool>(double x, double y)> agentPointCovered;
  std::function<void(const std::string& reason)> refuseAgentPress;

  // Teardown, in order.
  std::function<void()> clearDesktopShapeRequest;
  std::function<boost::asio::awaitable<void>()> removeDesktopShape;
  std::function<void()> resumeCapture;
  std::function<void()> clearParked;
  std::function<boost::asio::awaitable<void>()> closeTabsRestoring;
  std::function<void(bool now)> destroyVirtualDisplayIfUnused;
  std::function<void()> shutdownRidirir;
  std::function<void()> wakeRidirirBells;

  // The request gate.
  std::function<bool(ViewerId, const ClientMessage&)> handleLocal;
  std::function<bool(ViewerId)> refusedKeysWhileLocalTypes;
  std::function<void(ViewerId)> resumeFromHold;
  std::function<bool(ViewerId)> micHasUse;
  std::function<void(ViewerId, std::string_view reason)> settlePrecision;

  // The viewer count and the viewer server's other reports.
  std::function<void()> viewersPresent;  // start the app watcher and the flow log
  std::function<void()> viewersAbsent;   // stop them, forget the wallpaper probe, audio off
  // The status names a tab a device shows: `preferred` when one does and it streams, else the one
  // named before while a device still shows it, else another shown one, else nothing.
  std::function<void(std::optional<int64_t> preferred)> showStatus;
  std::function<void()> encodeHeldFrame;
  std::function<void(ViewerId)> viewerResumed;
  std::function<void(ViewerId)> localGone;
  // Reports only the concrete viewer server makes: a link that ended before
  // or without a hello (the pairing exchange forgets it), and microphone data
  // (the microphone gate decides whether it feeds the Mac).
  std::function<void(ViewerId)> linkGone;
  std::function<void(ViewerId, std::vector<uint8_t> data)> micData;

  std::array<std::function<void(ViewerId)>, departureStepCount> departure;
  void onDeparture(DepartureStep step, std::function<void(ViewerId)> fn) {
    departure[static_cast<std::size_t>(step)] = std::move(fn);
  }
};

// An assistant click that landed on a tab, waiting for the screen to change.
struct ClickWatch {
  HostClock::time_point landedAt{};
  int64_t seq = 0;  // the tab's changed-region count when the click landed
  bool operator==(const ClickWatch&) const = default;
};

class EngineCore {
 public:
  using Handler = std::function<void(ViewerId, const ClientMessage&)>;

  static constexpr int64_t displayTabId = 0;
  static constexpr int64_t noActiveTab = -1;
  static constexpr HostClock::duration presenceTick = std::chrono::milliseconds(500);
  static constexpr std::string_view unnamedDevice = "dispositivo";

  EngineCore(boost::asio::io_context& ctx, DaemonConfig config, HostTrials trials,
             std::shared_ptr<ViewerChannel> channel);
  ~EngineCore();
  EngineCore(const EngineCore&) = delete;
  EngineCore& operator=(const EngineCore&) = delete;

  boost::asio::io_context& context;
  const DaemonConfig config;
  const HostTrials trials;
  const std::shared_ptr<ViewerChannel> channel;
  SerialTasks serial;

  // Named serial queues.
  SerialQueue& conversationQueue() { return *queues_[0]; }
  SerialQueue& deskPushQueue() { return *queues_[1]; }
  SerialQueue& axQueue() { return *queues_[2]; }
  SerialQueue& precisionQueue() { return *queues_[3]; }
  SerialQueue& textCaretQueue() { return *queues_[4]; }
  SerialQueue& focusQueue() { return *queues_[5]; }
  SerialQueue& textQueue() { return *queues_[6]; }
  static const std::array<std::string_view, 7> queueLabels;
  // The level each queue runs at, in the order of the labels.
  static const std::array<QueuePriority, 7> queuePriorities;
  // The queue the Mac's window events and every watch change run on.
  SerialQueue& mainQueue() { return *main_; }
  // Short timed work that names a level but no queue of its own (a ticker, a
  // check a few seconds after a step) runs on the context's shared queue of
  // that level (GlobalQueue::executor), a thread apart from the pool.

  // Plain locks for updates that span several boxes.
  std::mutex deviceCountLock;
  std::mutex admission;
  std::mutex pointerFlow;

  Box<EngineStatus> status;
  Box<std::map<ViewerId, Viewer>> viewerState;
  Box<std::map<std::string, TunnelTraffic>> tunnelTrafficByDevice;
  // Assistant clicks waiting for the screen to react, by tab id: the input side starts a watch
  // when a click lands, the capture side ends it at the first change after it.
  Box<std::map<int64_t, ClickWatch>> clickWatch;
  Box<std::optional<ViewerId>> activeViewer;
  Box<std::optional<HostClock::time_point>> lastPersonInput;
  Box<OwnerPhase> presence{OwnerPhase::idle};
  Box<std::optional<ViewerId>> voiceHolder;
  mutable Box<RefusalLines> refusalLines;
  mutable Box<RefusalLines> helloLines;
  // The same hello lines counted by where they come from (the link's address, or its tunnel
  // peer), so that a peer making up a new device id for each hello is bounded all the same.
  mutable Box<RefusalLines> helloPeerLines;
  // And all of them together, but the owner's own devices': made-up ids from ever new addresses
  // write no more than one device would.
  mutable Box<RefusalLines> helloAllLines;
  static constexpr std::string_view unknownDevices = "aparelhos desconhecidos";
  // What a new device's link writes besides its hello lines (its trust, the menu bar, the
  // wallpaper, sleep): counted against the bounds as its "conectou" is written.
  static constexpr int64_t linesANewLinkBrings = 5;
  // The lines of a device's activations that changed nothing (its tab already in front).
  mutable Box<RefusalLines> repeatedLines;

  EngineCallbacks callbacks;
  EngineHooks hooks;

  // Every engine log line goes through here; dropped when nobody listens.
  void log(const std::string& line) const;
  // A line about a request of `viewer` that was refused: each device writes a bounded number of
  // them, the rest counted and told in their place (RefusalLines).
  void logRefused(ViewerId viewer, const std::string& line) const;
  // A line of a device's hello (its key challenge, its link, its proven key, its refusal): each
  // device, and each address or tunnel peer, writes a bounded number of them too, counted apart
  // from its refused requests, so that a device saying hello without end, under one id or under a
  // new one each time, leaves the log its first lines. `deviceId`: the hello's, before the viewer
  // record holds it.
  // The owner's own devices (proven on this Mac) are bounded by their own lines alone, so no flood
  // from elsewhere leaves their lines out; `brings`: the lines the link writes elsewhere.
  void logHello(ViewerId viewer, const std::string& line,
                const std::optional<std::string>& deviceId = std::nullopt, int64_t brings = 0) const;
  // Whether `deviceId` is one the owner proved on this Mac (the trust book holds it).
  bool ownersDevice(const std::optional<std::string>& deviceId) const;
  // A line of an activation of `viewer` that changed nothing: bounded per device like its refused
  // requests and counted apart, so a device activating its own tab without end cannot roll the log.
  void logRepeated(ViewerId viewer, const std::string& line) const;
  // Where a link comes from, as its hello lines are bounded: its tunnel peer, else its address
  // (an IPv6 address by its /64, which one peer holds whole).
  std::optional<std::string> helloPeer(ViewerId viewer) const;

  // While one lives, this core's lines logged on its thread are held and written when it ends.
  // Made before a lock, it keeps a slow log sink from stalling everyone waiting on that lock.
  class HeldLines {
   public:
    explicit HeldLines(const EngineCore& core);
    ~HeldLines();
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;

   private:
    friend class EngineCore;
    const EngineCore& core_;
    HeldLines* outer_;
    std::vector<std::string> lines_;
  };

  // Routing: the handler of a message kind, set by the component that serves
  // it. A kind without a handler is gated and then goes nowhere.
  void route(ClientKind kind, Handler handler) { routes_[static_cast<std::size_t>(kind)] = std::move(handler); }
  const Handler& handler(ClientKind kind) const { return routes_[static_cast<std::size_t>(kind)]; }

  // Roster. `withViewer` runs `body` on the connection's record, creating the
  // default record when there is none, and stores it back.
  template <class F>
  auto withViewer(ViewerId id, F&& body) {
    return viewerState.with([&](std::map<ViewerId, Viewer>& roster) { return std::forward<F>(body)(roster[id]); });
  }
  std::optional<Viewer> viewer(ViewerId id) const;
  void removeViewer(ViewerId id);
  std::optional<std::string> viewerRole(ViewerId id) const;
  bool viewerIsAgent(ViewerId id) const;
  bool conductorIsAgent() const;
  // The channel's name of the device, or "dispositivo".
  std::string deviceName(ViewerId id) const;

  // Driver's seat.
  ConductorID identity(ViewerId id) const;
  bool drives(ViewerId id) const;
  void claimIfFree(ViewerId id);
  // Who adopts the window of an app launched at `requester`'s request: nobody
  // unless the driver has the requester's identity; then the requester while
  // it is still authenticated, else the driver (its device's new connection).
  std::optional<ViewerId> launchHeir(ViewerId requester, const ConductorID& identity) const;

  EngineStatus currentStatus() const { return status.get(); }
  // Publishes a copy of the status.
  void emitStatus() const;
  // Nothing streams any more (the front tab closed with no successor): the
  // status stops naming it, then is published.
  void clearStream();

 private:
  std::array<std::unique_ptr<SerialQueue>, 7> queues_;
  std::unique_ptr<SerialQueue> main_;
  std::array<Handler, ClientKinds::count> routes_;
};

}  // namespace corvane
