#pragma once
// The engine's tabs: the ordered list of open tabs and the next tab id, who
// holds which tab, the Mac's window list as last read, and the small records
// the tab operations keep (windows handed back or vanished, parked tabs,
// cancelled launches and opens, the last viewport aspect, the last input, where
// prompt tabs return). Each value sits in its own Box; the tab list's lock is
// held only to copy the list or pick an id, and per-tab reads take the tab's
// own locks afterwards, so readers may see a list that is already out of date.
//
// Other components read tabs through the accessors here. Opening, closing,
// following and parking tabs are members of this component as they are built.
//
// Joins the engine by routing `listWindows`, `tab` "open", `tabActivate` and
// `viewport`; what the opening reaches elsewhere comes through `TabOpening`.
// What other subsystems answer (the scale base and the virtual display's
// bounds, the assistant's tabs, a tab's activation and the viewport job) comes
// through `Hooks`; an unset hook reads as "unknown" or does nothing.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Policies/AppOpenings.h"
#include "CorvaneCore/Policies/CancelledLaunches.h"
#include "CorvaneCore/Policies/MenuFollow.h"
#include "CorvaneCore/Policies/ParkedTabs.h"
#include "CorvaneCore/Policies/TabCloseVerdict.h"
#include "CorvaneCore/Policies/TabOwnership.h"
#include "CorvaneCore/Records/TabInfo.h"
#include "CorvaneCore/Records/TabWindow.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Tabs/CloseOnMac.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/TabClosing.h"
#include "CorvaneEngine/Tabs/TabFollowing.h"
#include "CorvaneEngine/Tabs/TabLaunching.h"
#include "CorvaneEngine/Tabs/TabOpening.h"
#include "CorvaneEngine/Tabs/WindowScan.h"
#include "platform/Geometry.h"

namespace corvane {

class SerialQueue;
class WindowCapturer;

class WindowTabs : public std::enable_shared_from_this<WindowTabs> {
 public:
  struct TabsState {
    std::vector<std::shared_ptr<Tab>> tabs;  // in the order they were added
    int64_t nextId = 1;
  };

  // A viewport report as the viewer record took it, for the viewport job.
  struct ViewportReport {
    ViewerId viewer = 0;
    std::optional<double> oldAspect;
    std::optional<double> newAspect;
    int64_t areaWidth = 0;
    int64_t areaHeight = 0;
    int64_t seq = 0;
  };

  struct Hooks {
    // Window geometry: the pixel width the scale steps start from, the virtual
    // display's bounds, and the aspect a tab's scale widths use for a viewer.
    std::function<std::optional<int64_t>()> nativeBase;
    std::function<std::optional<platform::Rect>()> virtualBounds;
    std::function<std::optional<double>(const Tab&, ViewerId)> scaleShape;
    // The assistant: the tabs it holds.
    std::function<std::set<int64_t>()> agentHeldTabIds;
    // Input and focus: a viewer brings a tab forward, and the viewport job
    // (run on the serial chain, after the record took the report).
    std::function<void(ViewerId, int64_t tabId)> tabActivate;
    std::function<boost::asio::awaitable<void>(ViewportReport)> viewport;
    // The snapshot's extras: the assistant's window list (empty while there is
    // no assistant) and the microphone feed's review (none until the desk's feeds).
    std::function<std::vector<AgentWindowInfo>()> agentWindowInfos;
    std::function<void()> reviewMic;
  };

  struct Snapshot {
    int64_t active = EngineCore::noActiveTab;
    std::vector<TabInfo> items;
  };

  // `lister` lists the Mac's windows; none answers every listing with an empty
  // list. The core must outlive the component.
  static std::shared_ptr<WindowTabs> make(EngineCore& core, std::shared_ptr<WindowCapturer> lister, Hooks hooks = {});
  WindowTabs(const WindowTabs&) = delete;
  WindowTabs& operator=(const WindowTabs&) = delete;

  // ---- State --------------------------------------------------------------------
  Box<TabsState> tabsState;
  Box<TabOwnership<ViewerId>> ownership;
  Box<std::vector<WindowInfo>> windowCache;
  Box<std::map<int64_t, HostClock::time_point>> returnedWindows;
  Box<std::map<int64_t, HostClock::time_point>> vanishedWindows;
  Box<ParkedTabs> parked;
  Box<CancelledLaunches> cancelledLaunches;
  Box<CancelledLaunches> cancelledOpens;
  Box<std::optional<double>> lastAspect;
  Box<std::optional<HostClock::time_point>> lastInputAt;
  Box<std::map<int64_t, int64_t>> promptReturns;
  const std::shared_ptr<WindowCapturer>& lister() const { return lister_; }

  // ---- The tab list -----------------------------------------------------------------
  // A fresh id: never 0, and never sharing its frame-header byte with a live
  // tab while a free byte remains.
  int64_t takeTabId();
  // The opener's last step: the tab joins the end of the list.
  void appendTab(std::shared_ptr<Tab> tab);
  // Removes every tab with the id, keeping the order of the rest.
  void removeTab(int64_t id);
  std::vector<std::shared_ptr<Tab>> tabs() const { return tabsState.get().tabs; }
  std::shared_ptr<Tab> tab(int64_t id) const;
  // The tab an accessibility request names, when it shows a window; none
  // without an id and for the desktop tab.
  std::shared_ptr<Tab> appTab(std::optional<int64_t> id) const {
    auto found = id ? tab(*id) : nullptr;
    return found && found->info ? found : nullptr;
  }
  // The first tab in list order whose state is active.
  std::shared_ptr<Tab> activeTab() const;
  // Window tabs, plus the desktop tab once it started.
  std::vector<std::shared_ptr<Tab>> listedTabs() const;
  Snapshot tabsSnapshot() const;
  // Every tab some viewer focuses.
  std::set<int64_t> wantedTabs() const;

  // ---- Holders -----------------------------------------------------------------------
  std::vector<ViewerId> holders(int64_t tabId) const;
  std::set<int64_t> tabsOwnedBy(ViewerId viewer) const;
  // The device's other main connections (a device id shared, neither the
  // assistant's nor a pane's): a device's links see one set of tabs.
  std::vector<ViewerId> mainLinksOfDevice(ViewerId viewer) const;
  // The viewer holds the tab, and so do its device's other main connections.
  void claimForDevice(int64_t tabId, ViewerId viewer);
  // A new main connection holds every tab its device's other main connections hold.
  void shareDeviceTabs(ViewerId viewer);

  // ---- An app's windows in tabs -------------------------------------------------------
  // Whether the process shows on a device: some tab (not a prompt tab) shows a
  // window of it and a viewer other than the assistant's holds that tab.
  bool hasAppTab(int64_t pid) const;
  // One record per open tab that shows a window, in tab order: its window and
  // process, whether it is adapted, whether it shows a prompt, and its holders
  // without the assistant (nobody for a prompt tab). Copies the list once.
  std::vector<TabWindow> tabWindowsForCards() const;
  // The windows of the process that tabs other than `excludingTab` show adapted, in list order.
  std::vector<int64_t> sameAppWindowIds(int64_t pid, std::optional<int64_t> excludingTab) const;
  // The process's windows other than `than`, in the order of `in` (the window cache when none is given).
  std::vector<int64_t> otherStandardWindowIds(int64_t pid, int64_t than,
                                              const std::optional<std::vector<WindowInfo>>& in = std::nullopt) const;
  // The windows to keep out of the tab's picture: for a tab in place the app's
  // other windows, for a fitted one the windows other tabs fit and those at
  // sibling homes; then, unless it shows a prompt, the app's floating panels
  // and its context menu's windows. The desktop tab keeps nothing out.
  std::vector<int64_t> excludedSiblings(const Tab& tab) const;

  // ---- Who may close a tab (TabClosing.cpp) -------------------------------------------
  static constexpr std::string_view otherHolder = "outro aparelho";
  // The verdict on the requester closing the tab, by conductor identity: the
  // assistant's tabs only for her, held tabs only for their sole holder, parked
  // tabs only for their device, the rest only for the driver.
  TabCloseVerdict closeVerdict(const Tab& tab, ViewerId requester) const;
  // Whether the verdict is close; otherwise logs the refusal line (starting
  // with `doing`) and answers false.
  bool mayClose(const Tab& tab, ViewerId requester, std::string_view doing) const;
  // Why the verdict refuses, as the refusal line ends; empty for close.
  std::string closeRefusal(TabCloseVerdict verdict, const Tab& tab, const std::string& requesterName) const;
  // The device a tab is parked for, when one is.
  std::optional<std::string> parkedDevice(int64_t tabId) const;

  // ---- Messages ----------------------------------------------------------------------
  // The `tabs` message for one viewer.
  sm::Tabs viewerTabs(ViewerId viewer) const;
  // Each authenticated viewer gets its own `tabs` and the assistant's window
  // list, each local viewer that list; then the application gets the snapshot
  // and the microphone feed is reviewed.
  void broadcastSnapshot() const;
  void emitStatus() const { core_.emitStatus(); }
  // Reads the tab's window title again; a change is logged and broadcast.
  void refreshTitle(std::optional<int64_t> tabId);

  // The `listWindows` request: answered from the lister in a task of its own.
  void listWindows(ViewerId viewer);

  // ---- Opening a window as a tab (TabOpening.cpp) ------------------------------------
  struct OpenRequest {
    int64_t windowId = 0;
    bool adapt = false;
    std::optional<double> aspect;  // the viewer's area height / width
    std::optional<ViewerId> forViewer;
    std::vector<ViewerId> owners;  // empty: the requesting viewer alone
    bool takeover = false;
    std::optional<std::string> requestId;
    std::optional<int64_t> scale;
  };
  static constexpr std::string_view otherDevice = "outro dispositivo";
  static constexpr std::string_view startStep = "de começar";
  static constexpr std::string_view moveStep = "de mover a janela";
  static constexpr std::string_view floatingReason = "the window opens floating over its app's tab";
  static constexpr std::string_view noRoomReason = "the Mac could not make room for the window";
  static constexpr std::string_view notShownReason = "this window can't be shown on a device";
  static constexpr std::string_view desktopOffReason = "Desktop Mirror is turned off for this account.";
  static constexpr int freshListings = 5;
  static constexpr HostClock::duration listingGap = std::chrono::milliseconds(250);
  static constexpr HostClock::duration restoreWait = std::chrono::milliseconds(400);
  static constexpr HostClock::duration reopenWait = std::chrono::milliseconds(600);
  static constexpr HostClock::duration unfoundWait = std::chrono::milliseconds(350);
  static constexpr double slotOffset = 64;
  static constexpr int64_t maxOffsetSlot = 5;
  static constexpr double unscaledHeightCap = 2304;
  static constexpr int64_t defaultScaleStep = 2;
  static constexpr double viewportTolerance = 4;

  // Set once by the hub before start; tests set fakes.
  void setOpening(TabOpening services) { opening_ = std::make_shared<const TabOpening>(std::move(services)); }
  const TabOpening& opening() const { return *opening_; }
  // Finds, fits, starts and announces the tab of a window, or answers why not.
  boost::asio::awaitable<void> openTab(OpenRequest request);
  bool openCancelled(int64_t windowId, std::optional<ViewerId> by, std::string_view at);
  bool refusesAsFloating(int64_t windowId, std::optional<ViewerId> forViewer, const std::vector<ViewerId>& owners,
                         const std::optional<std::string>& requestId);
  void tellOpenFailed(std::optional<ViewerId> viewer, const std::optional<std::string>& requestId,
                      std::optional<std::string> bundleId, std::optional<int64_t> windowId, std::string reason);
  // The host's own windows and hidden system surfaces are never mirrored,
  // except the requesting viewer's own precision-lab window.
  bool refusesAsHostWindow(int64_t windowId, std::optional<ViewerId> forViewer,
                           const std::optional<std::string>& requestId);
  // The `tab` "open" request: routed at once, the opening queued on the serial chain.
  void routeTabOpen(ViewerId viewer, const client::TabOpen& m);
  boost::asio::awaitable<void> tabOpenJob(ViewerId viewer, client::TabOpen m, std::optional<double> aspect);

  // ---- Closing tabs (TabClosing.cpp, TabRemoval.cpp) -----------------------------------
  // Set once by the hub before start; tests set fakes.
  void setClosing(TabClosing services) { closing_ = std::make_shared<const TabClosing>(std::move(services)); }
  const TabClosing& closing() const { return *closing_; }
  // The viewer's hold on the tab goes; true when nobody holds the tab any more.
  bool releaseOwnership(int64_t id, ViewerId by);
  // Takes the tab out of the engine and gives its window back.
  boost::asio::awaitable<void> remove(std::shared_ptr<Tab> tab, bool restoringAdapter);
  // Closes the tab (the desktop tab only stops) and activates a successor for
  // the watcher (a viewer focused on it comes first).
  boost::asio::awaitable<void> closeTab(int64_t id, std::optional<ViewerId> watcher);
  // Queues `closeTab` on the serial chain, holding the component weakly.
  void queueCloseTab(int64_t id, std::optional<ViewerId> watcher);
  // The owner closes a tab from the host's own window: no verdict.
  void requestCloseTab(int64_t id) { queueCloseTab(id, std::nullopt); }
  // A viewer closes the tab of a window: only what `mayClose` allows; the Mac window stays.
  boost::asio::awaitable<void> closeWindow(int64_t windowId, ViewerId requestedBy);
  // The routed requests.
  void routeTabClose(ViewerId viewer, int64_t id);
  void routeTabClaim(ViewerId viewer, int64_t id);
  // The first tab in list order showing the window.
  std::shared_ptr<Tab> tabShowing(int64_t windowId) const;

  // ---- Removing a tab (TabRemoval.cpp) ------------------------------------------------------
  // A frame a window was given back, and when.
  struct RestoredHome {
    platform::Rect frame;
    HostClock::time_point at;
  };
  static constexpr HostClock::duration restoredMemory = std::chrono::seconds(10);
  Box<std::map<int64_t, RestoredHome>> restoredHomes;
  // The frames windows had before the assistant moved them.
  Box<std::map<int64_t, platform::Rect>> agentHomes;
  // Closes the window tabs for the owner: parked tabs are forgotten and every
  // tab but the desktop is removed with its window restored, one after another.
  boost::asio::awaitable<void> closeAppTabs();

  // ---- Following windows that menus and launches bring up (WindowFollowing.cpp) ------------
  struct MenuWatch {
    MenuFollow follow;
    ViewerId viewer = 0;
  };
  // What a started app learns of the menu watch: the deadline for its window
  // when the start counts, the arming instant whenever a watch exists.
  struct AppStart {
    std::optional<HostClock::time_point> deadline;
    std::optional<HostClock::time_point> armedAt;
  };
  static constexpr HostClock::duration inputKeepsWatching = std::chrono::seconds(6);
  static constexpr HostClock::duration returnedMemory = std::chrono::seconds(6);
  static constexpr HostClock::duration replacementWait = std::chrono::milliseconds(3000);
  // Followed windows are fitted to the viewer.
  static constexpr bool adaptsFollowed = true;
  Box<std::optional<MenuWatch>> menuFollow;
  // Each app's deadline on the sleep-counting clock, so a sleep of the Mac uses up its wait.
  Box<std::map<int64_t, SleepCountingClock::time_point>> awaiting;
  // Tabs whose window closed right after a menu pick, by app, oldest first.
  Box<std::map<int64_t, std::vector<int64_t>>> replacingTabs;
  void setFollowing(TabFollowing services) { following_ = std::make_shared<const TabFollowing>(std::move(services)); }
  const TabFollowing& following() const { return *following_; }
  // A person's menu pick in the app: the windows on screen now are noted, the
  // watch armed for the viewer, and the app watched for 3 s.
  void followMenuWindow(int64_t pid, ViewerId viewer);
  // An app that launched or came forward; counts for a pick made under 3 s ago.
  void menuAppStarted(int64_t pid, const std::string& name);
  // The locked steps of both: the newest pick's watch replaces any other.
  void armMenuFollow(MenuFollow follow, ViewerId viewer);
  AppStart noteMenuAppStart(int64_t pid);
  // Watches the app for a new window until the deadline (only ever moved later).
  void awaitWindow(int64_t pid, HostClock::time_point until);
  void reviewFocusedWindow(int64_t pid);
  // True when the menu watch took the window (it then opens for the picking viewer).
  bool adoptAfterMenu(const AppWindow& window);
  void noteMenuWindowRefused(const AppWindow& window, bool tabbable);
  void openAfterMenu(const AppWindow& window, ViewerId viewer);
  void noteForeignFront(const std::string& app);
  void endOpening(int64_t pid);
  void stopFollowing(int64_t pid);
  std::optional<int64_t> menuFollowPid() const;
  // A window the app opened on its own becomes a tab for the active tab's viewers.
  void adopt(const AppWindow& window, bool sameApp, const Tab& active);
  void announceOpening(const ActivatedApp& app, const Tab& watching);
  // The tab of a window that closed after a menu pick waits 3 s for the new one.
  void awaitReplacement(std::shared_ptr<Tab> tab, int64_t pid);
  bool isTabbable(const AppWindow& window) const;

  // ---- Closing windows on the Mac (MacWindowClosing.cpp) -----------------------------------------
  static constexpr int closeChecks = 15;
  static constexpr HostClock::duration closeCheckGap = std::chrono::milliseconds(200);
  static constexpr HostClock::duration vanishedMemory = std::chrono::seconds(10);
  void closeOnMacWithTab(int64_t tabId, ViewerId viewer);
  // True when a press was scheduled. No holder or driving verdict: the
  // request's job applies `mayClose` first when a tab shows the window.
  // `pressed`, when given, hears the press's outcome.
  bool closeWindowOnMac(int64_t windowId, ViewerId requestedBy,
                        std::function<void(const WindowCloser::Outcome&)> pressed = {});
  // The `windowCloseOnMac` request's job.
  void windowCloseOnMacRequest(int64_t windowId, ViewerId requestedBy);
  std::optional<int64_t> macClosePid(int64_t windowId) const;
  std::optional<int64_t> pidOfWindow(int64_t windowId) const;
  // Presses the close button on the accessibility queue, then checks up to
  // fifteen times, 0.2 s apart, whether the window went.
  void pressClose(int64_t windowId, int64_t pid, std::string who,
                  std::function<void(const WindowCloser::Outcome&)> pressed = {});
  void noteVanished(int64_t windowId);
  void windowVanished(int64_t windowId);
  void appTerminated(int64_t pid);

  // ---- Departures and parked tabs (TabDeparture.cpp, ParkedTabsLife.cpp) ----------------
  static constexpr HostClock::duration sweepEvery = std::chrono::seconds(30);
  // The departing viewer's record goes, its seat passes on, and the tabs only
  // it held are parked for its device or closed.
  void dropFocus(ViewerId viewer);
  bool galleryIsOpen() const;
  // The sweeper: every 30 s it undoes due zoom, closes expired groups and puts
  // orphan windows back while nobody drives, from the engine's start until the
  // engine goes or a newer sweeper replaces it.
  void startParkedSweeper();
  void closeExpiredParkedTabs(HostClock::time_point at);
  void undoParkedZoom(HostClock::time_point at);
  void reclaimParkedTabs(const std::string& deviceId, ViewerId viewer);
  boost::asio::awaitable<void> giveZoomBack(int64_t steps, int64_t tabId);
  void clearParked() { parked.set(ParkedTabs{}); }
  // Whether a sweeper loop is running (tests).
  bool sweeperRuns() const;

  // ---- Quitting apps, closing on the Mac, window waits (QuitAndClose.cpp) ---------
  static constexpr int sizeWaitTries = 15;
  static constexpr HostClock::duration sizeWaitStep = std::chrono::milliseconds(100);
  static constexpr double sizeTolerance = 4;  // points

  // Set once by the hub before start; tests set fakes.
  void setLaunching(TabLaunching services) { launching_ = std::make_shared<const TabLaunching>(std::move(services)); }
  const TabLaunching& launching() const { return *launching_; }
  // Whether the viewer may quit the app with these processes: no tab of it
  // held by the assistant, by other viewers or parked for another device.
  // Logs its refusal; the device hears nothing from here.
  bool mayQuit(const std::vector<int64_t>& pids, const std::string& bundleId, ViewerId requestedBy) const;
  // The quit request's follow-up: viewers get the new list of running apps.
  void afterQuit();
  // Whether a closed tab's window closes on the Mac too: reads its buttons,
  // then presses its close button or logs that it stays. Runs on the caller's
  // thread (`closeOnMacWithTab` puts it on the accessibility queue).
  void decideCloseOnMac(const CloseOnMac::Job& job);
  // Until the window lister shows the window within 4 points of the size, at
  // most 15 listings 0.1 s apart.
  boost::asio::awaitable<void> waitForWindow(int64_t windowId, platform::Size size);
  // The serial queue window scans run on, made on first use.
  SerialQueue& windowScanQueue();
  // The window stack: the engine's `windowScan` when set, else the scan of
  // the window server run on the window-scan queue.
  boost::asio::awaitable<WindowScan> windowScan();
  void setWindowScan(std::function<boost::asio::awaitable<WindowScan>()> scan) { windowScan_ = std::move(scan); }

  // ---- Opening items and launching apps as tabs (AppLaunching.cpp) -------------------
  static constexpr HostClock::duration pollStep = std::chrono::milliseconds(300);
  static constexpr int itemListings = 30;    // listings after opening an item
  static constexpr int itemFreshListings = 8;  // misses before a window it had is taken
  static constexpr int launchPolls = 60;
  static constexpr int nudgeFromPoll = 6;    // a windowless fresh launch is reopened once from here
  static constexpr int downloadChecks = 40;
  static constexpr HostClock::duration downloadStep = std::chrono::milliseconds(500);
  static constexpr HostClock::duration verdictWait = std::chrono::milliseconds(2500);
  Box<AppOpenings> appOpenings;
  // Opens the Mac's item in its app without activation and hands the app's
  // window to adoption; every failure is answered to the requester.
  boost::asio::awaitable<void> openItemAndAdopt(std::string path, ViewerId requester, ConductorID identity,
                                                std::optional<std::string> requestId);
  // The real file of a path, fetched from iCloud when needed (at most 40
  // checks 0.5 s apart); never fails.
  static boost::asio::awaitable<std::string> downloaded(platform::Workspace& workspace, std::string path);
  void announceItemOpening(const std::string& bundleId, const std::string& appPath, const std::set<int64_t>& running,
                           ViewerId to);
  // Finds the app, brings up a window of it (launching, un-minimising or
  // reopening it) and hands that window to adoption.
  boost::asio::awaitable<void> launchAndOpen(std::string bundleId, ViewerId requester, ConductorID identity,
                                             bool adapt, std::optional<std::string> requestId);
  // Runs `then` when the new window may become a tab: at once unless a device
  // holds a tab of its app, else after its verdict (at most 2.5 s).
  void whenTabbable(const AppWindow& window, std::function<void()> then);

  // ---- A device's requests to launch, open and quit (AppRequests.cpp) ----------------
  static constexpr std::string_view launchCancelledReason = "the launch was cancelled";
  static constexpr std::string_view macTakenReason = "the Mac was taken before the window opened";
  // The launch request's job: the driver's seat, the cancel mark cleared, the
  // log line, then `launchAndOpen` in a task of its own.
  boost::asio::awaitable<void> requestLaunch(ViewerId viewer, client::LaunchApp m);
  // The open-item request's job: the driver's seat (a busy device hears why),
  // the log line, then `openItemAndAdopt` in a task of its own.
  boost::asio::awaitable<void> requestOpenItem(ViewerId viewer, client::OpenItem m);
  // The item a device asked to open, every link resolved, or nothing once
  // the refusal was answered: a path outside what the folder policy lets
  // devices reach (by its name or by where it leads) gets the policy's
  // reason, and an item that would run something (a program, a script, an
  // installer, an app's contents, a file with an execute bit) is refused.
  // The resolved path is what is opened, so a link changed after the check
  // cannot send the opening elsewhere.
  std::optional<std::string> openableItem(ViewerId viewer, const client::OpenItem& m);
  // Quits the app's one running copy (or the copy owning the named window)
  // when `mayQuit` allows it; logs every outcome and answers nothing.
  void quitApp(const std::string& bundleId, std::optional<int64_t> windowId, ViewerId viewer);
  // The `cancelOpen` request: marks the launch of the bundle id as cancelled
  // and, for a window id, the window's opening for this viewer, then queues
  // `closeIfOpened`. Nothing is answered.
  void cancelOpen(ViewerId viewer, std::optional<std::string> bundleId, std::optional<int64_t> windowId);
  // The cancelled opening's tab closes, when one was made and the viewer may close it.
  boost::asio::awaitable<void> closeIfOpened(int64_t windowId, ViewerId viewer);
  // The window a launch or an opening brought up becomes the tab of the viewer
  // that inherits the request, unless the launch was cancelled.
  boost::asio::awaitable<void> adoptLaunchedWindow(TabLaunching::Adoption adoption);

  // ---- The desktop tab (DisplayTab.cpp) ----------------------------------------------
  static constexpr int64_t displayTabScale = 2;
  // Makes the desktop tab (id 0) at the front of the list unless it exists:
  // the desktop's shape at the configured capture width. True when it was made.
  bool ensureDisplayTab();

 private:
  WindowTabs(EngineCore& core, std::shared_ptr<WindowCapturer> lister, Hooks hooks);
  void join();
  struct Listed {
    std::shared_ptr<Tab> tab;
    TabInfo info;
  };
  std::vector<Listed> listed() const;
  std::optional<std::vector<int64_t>> scaleWidths(const Tab& tab, const TabInfo& item, ViewerId viewer) const;

  struct Found;
  boost::asio::awaitable<void> fitWindow(OpenRequest request, Found found);
  boost::asio::awaitable<void> placeAgentWindow(OpenRequest request, Found found);
  struct Start;
  boost::asio::awaitable<void> startTab(OpenRequest request, Found found, Start start);
  std::optional<ViewerId> baseViewer(const OpenRequest& request) const;
  std::vector<ViewerId> ownerList(const OpenRequest& request) const;

  EngineCore& core_;
  const std::shared_ptr<WindowCapturer> lister_;
  const Hooks hooks_;
  std::shared_ptr<const TabOpening> opening_ = std::make_shared<const TabOpening>();
  std::shared_ptr<const TabLaunching> launching_ = std::make_shared<const TabLaunching>();
  std::once_flag windowScanOnce_;
  std::unique_ptr<SerialQueue> windowScanQueue_;
  std::function<boost::asio::awaitable<WindowScan>()> windowScan_;
  std::shared_ptr<const TabClosing> closing_ = std::make_shared<const TabClosing>();
  std::shared_ptr<const TabFollowing> following_ = std::make_shared<const TabFollowing>();
  Box<std::set<std::string>> onceNotes_;
  std::vector<ViewerId> focusedOn(int64_t tabId) const;
  struct SweeperRun;
  Box<std::shared_ptr<SweeperRun>> parkedSweeper_;
  boost::asio::awaitable<void> departureJob(std::optional<int64_t> focusTab, std::vector<int64_t> closing);
  void sweeperLoop(std::shared_ptr<SweeperRun> run);
};

}  // namespace corvane
