#pragma once
// Where mirrored windows are kept and how they get home: the Mac's screens and
// the owner's monitor's native width, the host's own parking display (made on
// demand or when the Mac has no monitor, followed when macOS moves it, removed
// 30 s after the last parked tab left while a monitor is attached), the
// parking spot of each viewer's windows, the home frames of every window the
// host changed (kept on disk by the hub's book of adapted windows), and the
// sweep that sends stray windows off the parking display.
//
// Joins the engine by the start hook `observeScreens`, the teardown hook
// `destroyVirtualDisplayIfUnused` and the "window_place" route; the hub fills
// the owner-return and tab hooks that ask it (Engine::buildComponents).
//
// Every value sits in its own Box, changed in one short hold; no lock is held
// across a wait, a window move or a call into another component. Jobs that
// outlive a call hold the component weakly.
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Adapt/CaptureWidth.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/AdaptedWindows.h"
#include "CorvaneCore/Policies/DisplayInventory.h"
#include "CorvaneCore/Policies/FitTarget.h"
#include "CorvaneCore/Policies/ParkingSpot.h"
#include "CorvaneCore/Policies/SiblingSizing.h"
#include "CorvaneCore/Policies/WidthLedger.h"
#include "CorvaneCore/Policies/WindowPlace.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Capture/CaptureRules.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "platform/Displays.h"
#include "platform/WindowServer.h"

namespace corvane {

class CorvaneVirtualDisplay;
class DesktopShaper;
class Tab;
class WindowAdapter;
class WindowTabs;

class WindowGeometry : public std::enable_shared_from_this<WindowGeometry> {
 public:
  // ---- Fixed values -----------------------------------------------------------------
  static constexpr std::string_view parkingName = "Vorn";
  static constexpr uint32_t tallWidth = 4608, tallHeight = 6144;
  static constexpr uint32_t squareWidth = 4608, squareHeight = 4608;
  static constexpr double leastRefreshRate = 60;
  static constexpr double hiDPIWidth = 2304;  // points, half the pixel width
  static constexpr int boundsLooks = 30;
  static constexpr int hiDPILooks = 25;
  static constexpr HostClock::duration lookEvery = std::chrono::milliseconds(100);
  static constexpr HostClock::duration removalGrace = DisplayInventory::removalGrace;
  // How often a second caller looks whether the first creation has finished.
  static constexpr HostClock::duration creationPoll = std::chrono::milliseconds(20);
  static constexpr std::string_view screensChanged = "telas mudaram";
  static constexpr std::string_view createdReason = "display virtual criado";
  static constexpr int64_t defaultViewerWidth = 1206;  // pixels, when no viewer says
  // The ten steps of the scale ladder: the base divided by each.
  static constexpr std::array<double, 10> ladderDivisors{1, 2, 3, 4, 5, 6.4, 7, 8, 9, 10};

  // The live parking display: it owns the display object; removal destroys it
  // explicitly before the box is let go.
  struct DisplayBox {
    std::shared_ptr<CorvaneVirtualDisplay> display;
  };
  struct VirtualState {
    std::shared_ptr<DisplayBox> box;  // none: no parking display
    platform::Rect bounds;            // as last recorded; zero without a display
  };
  struct CaptureSettings {
    int64_t width = 0;
    int64_t fps = 0;
    bool operator==(const CaptureSettings&) const = default;
  };

  // What the component reaches outside itself. Unset questions read as "no" or
  // none; unset actions are skipped.
  struct Services {
    std::shared_ptr<platform::Displays> displays;
    // The owner's monitor's native pixel width; unset: `readNativeBase` over `displays`.
    std::function<std::optional<int64_t>()> nativeBaseReader;
    // The hub's book of adapted windows and its save to disk (the hub outlives the component).
    Box<AdaptedWindows>* adaptedWindows = nullptr;
    std::function<void(const AdaptedWindows&)> saveAdaptedWindows;
    std::function<bool(const AdaptedWindow&)> strandedPlacer;
    std::function<bool(int64_t pid, int64_t windowId, const platform::Rect& frame)> windowPlacer;
    std::function<bool(int64_t pid, int64_t windowId, const platform::Rect& frame)> intruderPlacer;
    // The tabs component (the tab list, the window lister, `returnedWindows`, `windowCache`).
    std::function<WindowTabs*()> windowTabs;
    // The app a menu pick is bringing a window up for, within its 3 s.
    std::function<std::optional<int64_t>()> menuFollowPid;
    // The tab a viewer has in focus as the input rules take it: its own
    // focused tab while that is active, else the active tab unless others
    // look at it and this viewer does not.
    std::function<std::shared_ptr<Tab>(ViewerId)> focusedTab;
    // Video: a tab's capture target width, the focused viewers' frame rate and
    // its cap, whether some viewer's gallery is open, the assistant's tabs;
    // re-applying a tab's quality and announcing it to its viewers.
    std::function<std::optional<int64_t>(const Tab&)> captureTarget;
    std::function<std::optional<double>(const Tab&)> effectiveFps;
    std::function<std::optional<double>(const Tab&)> fpsCap;
    std::function<bool()> galleryIsOpen;
    std::function<std::set<int64_t>()> agentHeldTabIds;
    std::function<boost::asio::awaitable<void>(std::shared_ptr<Tab>)> applyQuality;
    std::function<void(std::shared_ptr<Tab>)> announce;
    // The apps component's send-back-now; unset: the least form over `displays`.
    std::function<boost::asio::awaitable<void>(std::string reason)> sendBackIntrudersNow;

    // ---- Fitting, scale steps and siblings ----
    // A window's bounds now (by id); unset: read from `windowServer`.
    std::shared_ptr<platform::WindowServer> windowServer;
    std::function<std::optional<platform::Rect>(int64_t windowId)> windowBounds;
    // "width-ledger.json"; none: the ledger starts empty and is never saved.
    std::optional<std::filesystem::path> widthLedgerFile;
    // Tells the tab's viewers its new state, with the viewport sequence when
    // one is given; unset: a tab snapshot to all viewers.
    std::function<void(std::shared_ptr<Tab>, std::optional<int64_t> seq)> announceViewport;
    std::function<void(std::string_view reason, std::shared_ptr<Tab>)> refreshActiveVideo;
    // Refreshes the composite captures that show windows of the process.
    std::function<boost::asio::awaitable<void>(int64_t pid)> refreshSiblingComposites;
    // The desktop shaper's live shape pixel width, when a shape is in force.
    std::function<std::optional<int64_t>()> desktopShapeWidth;
    // The display the desktop tab shows; unset: the main display.
    std::function<std::optional<platform::DisplayID>()> desktopDisplayID;
    // Whether the engine paused capture.
    std::function<bool()> capturePaused;
  };

  // The one pending desktop-shape request of the host: the latest asker's.
  struct DesktopShapeRequest {
    ViewerId viewer = 0;
    DesktopShape shape;
    std::optional<HostClock::time_point> goneAt;  // set once the asker left
  };
  static constexpr std::string_view shapeReason = "formato do desktop";
  static constexpr std::string_view shapeKeyframeCause = "desktop no formato";
  static constexpr HostClock::duration shapeAnswerLimit = std::chrono::seconds(4);
  static constexpr HostClock::duration shapeAnswerPoll = std::chrono::milliseconds(30);

  // ---- Fitting values -------------------------------------------------------------------
  static constexpr int64_t unknownAreaWidth = 1206;  // pixels
  static constexpr int64_t minScaleDivisor = 1, maxScaleDivisor = 4;
  static constexpr double widthTolerance = 4;  // points
  static constexpr int settleReadings = 30;
  static constexpr HostClock::duration settleEvery = std::chrono::milliseconds(30);
  static constexpr int64_t baseProtocol = 4;
  static constexpr HostClock::duration siblingPause = std::chrono::milliseconds(120);
  static constexpr std::string_view scaleCausePrefix = "escala ";

  // The core must outlive the component.
  static std::shared_ptr<WindowGeometry> make(EngineCore& core, Services services);
  WindowGeometry(const WindowGeometry&) = delete;
  WindowGeometry& operator=(const WindowGeometry&) = delete;

  // ---- State --------------------------------------------------------------------------
  Box<std::optional<int64_t>> nativeBase;
  Box<VirtualState> virtualState;
  Box<int64_t> displayRemoval{0};
  Box<SiblingHomes> siblingHomes;
  Box<WidthLedger> widthLedger;
  Box<std::optional<DesktopShapeRequest>> desktopShapeRequest;

  // ---- Screens and native base --------------------------------------------------------
  // Refreshes the native base, runs the first sync on the serial chain, and
  // follows every screen notice the same way, then reseats parked windows.
  void observeScreens();
  void refreshNativeBase();
  static std::optional<int64_t> readNativeBase(platform::Displays& displays);
  static std::vector<DisplayInventory::Screen> onlineScreens(platform::Displays& displays);
  // "nativo 3024 px · 1×…10× = 3024/1512/.../302 pt"
  static std::string ladderLine(int64_t base);
  // The active viewer's screen size, zero without one.
  platform::Size currentScreen() const;
  // The smaller of the viewer width and the window's own pixels, even.
  int64_t captureWidth(double forWindowWidth, std::optional<int64_t> viewerPixels) const;
  // Pixels per point of the Mac's displays: 2 while any display runs a 2x
  // mode, 1 when every display that answers runs at 1x (a desktop without
  // HiDPI), 2 when none answers.
  int64_t pixelsPerPoint() const;
  // A tab's width in Mac points: its window read now, the main display for the
  // desktop tab, else its window record; nothing without any.
  std::optional<int64_t> macPointWidth(const Tab& tab) const;

  // ---- The parking display ------------------------------------------------------------
  std::shared_ptr<CorvaneVirtualDisplay> makeVirtualDisplay(uint32_t pixelWidth, uint32_t pixelHeight);
  // The parking display's bounds, creating it when needed; nothing when it cannot be made.
  // Two first creations at once make one display: the later caller awaits the first one's result.
  boost::asio::awaitable<std::optional<platform::Rect>> ensureVirtualDisplay();
  boost::asio::awaitable<std::optional<ParkingSpot>> realScreenSpot();
  boost::asio::awaitable<void> syncVirtualDisplay();
  void destroyVirtualDisplayIfUnused(bool now);
  void removeVirtualDisplay(int64_t ifStill);
  boost::asio::awaitable<void> reseatParkedWindows(std::string reason);
  CaptureSettings captureSettings(const Tab& tab) const;
  std::optional<platform::DisplayID> virtualDisplayID() const;
  std::optional<platform::Rect> virtualBounds() const;

  // ---- Parking spots ------------------------------------------------------------------
  WindowPlace windowPlace(std::optional<ViewerId> viewer) const;
  void noteWindowPlace(WindowPlace place, ViewerId viewer);
  boost::asio::awaitable<std::optional<ParkingSpot>> parkingSpot(WindowPlace place);
  std::optional<platform::DisplayID> parkingDisplayID(const Tab& tab) const;
  std::vector<int64_t> adaptedSlots(WindowPlace on) const;

  // ---- Home frames ----------------------------------------------------------------------
  void rememberAdapted(const WindowAdapter& adapter, int64_t windowId, int64_t pid);
  void forgetAdapted(std::optional<int64_t> windowId);
  void restoreOrphanWindows(const std::string& reason);
  void noteReturned(const std::vector<std::shared_ptr<Tab>>& tabs, HostClock::time_point at = HostClock::now());
  void restoreSiblings(const std::vector<AdaptedWindow>& homes);
  // The windows of the tabs that have a window record.
  std::set<int64_t> liveWindowIds() const;

  // ---- Intruders ------------------------------------------------------------------------
  void sweepIntruders(std::string reason, std::vector<HostClock::duration> delays);
  boost::asio::awaitable<std::vector<int64_t>> sendBackIntruders(platform::Rect virtualBounds, platform::Rect visible,
                                                                 std::string reason);
  boost::asio::awaitable<void> sendBackIntrudersNow(std::string reason);
  // Hands the sweep a callback holding this geometry weakly.
  std::function<boost::asio::awaitable<void>(platform::Rect, platform::Rect, std::string)> intruderSender();

  // ---- Fitting a tab's window to a viewer's area ---------------------------------------
  double currentAreaWidth() const;
  std::optional<int64_t> driverAreaWidth() const;
  int64_t desktopAreaPixels() const;
  int64_t desktopCaptureWidth(int64_t scale) const;
  // The desktop's capture width at `scale`: on the real screen the width
  // chosen for it, with its line logged (so never call it under a lock);
  // else the virtual display's.
  int64_t displayCaptureWidth(int64_t scale) const;
  RealScreenWidth realScreenChoice(int64_t scale) const;
  std::optional<int64_t> scaleBase(std::optional<ViewerId> viewer) const;
  double fallbackAspect(const Tab& tab) const;
  double scaleShape(const Tab& tab, std::optional<ViewerId> viewer) const;
  platform::Rect parkingBounds(const Tab& tab) const;
  // A window's width in points for an area (pixels) at a scale step, within the slot.
  static double widthFromArea(double areaWidth, int64_t scale, const platform::Rect& parking, int64_t slot,
                               std::optional<int64_t> base, double aspect);
  // The smaller of the area (at least 1) and the landed width in pixels, even.
  // `pixelsPerPoint`: the display's (2 on a Retina screen, 1 on an ordinary
  // one), so a window is never captured at more pixels than it has.
  static int64_t nominalWidthFor(int64_t areaWidth, double landedWidth, int64_t pixelsPerPoint = 2);
  std::optional<FitTarget> activationFit(const Tab& tab) const;
  boost::asio::awaitable<bool> fitToArea(std::shared_ptr<Tab> tab, std::shared_ptr<WindowAdapter> adapter,
                                         int64_t windowId, int64_t areaWidth, double aspect,
                                         std::optional<int64_t> seq, bool announces, std::optional<int64_t> base);
  boost::asio::awaitable<platform::Rect> waitForWindowBounds(int64_t windowId, platform::Rect target);
  boost::asio::awaitable<void> noteWidthLimits(std::shared_ptr<WindowAdapter> adapter, WindowInfo info,
                                               double asked, double landed, int64_t basePixels);
  void rememberMinimumWidth(const Tab& tab);
  bool keepsWhole(Tab& tab, platform::Size window, std::optional<double> areaAspect, const std::string& cause);
  bool agentHolds(const std::vector<ViewerId>& viewers) const;
  std::optional<platform::Rect> windowBounds(int64_t windowId) const;
  // Writes the ledger to its file; logs the failure.
  void saveWidthLedger();
  // Why the ledger file could not be read at construction.
  std::optional<std::string> widthLedgerLoadError() const { return widthLedgerProblem_; }

  // ---- Scale steps ------------------------------------------------------------------------
  boost::asio::awaitable<void> setScale(int64_t tabId, int64_t scale, int64_t seq, std::optional<ViewerId> viewer);
  bool scaleStepsMoved(ViewerId viewer, std::optional<double> from, std::optional<double> to) const;

  // ---- Sibling windows ----------------------------------------------------------------------
  void presizeSiblings(int64_t pid, platform::Size size, int64_t besides, platform::Rect at,
                       std::optional<ParkingSpot> parking);
  platform::Rect siblingArea(const std::optional<ParkingSpot>& parking) const;

  // ---- The desktop's shape ------------------------------------------------------------------
  void receiveDesktopShape(ViewerId viewer, bool on, int64_t width, int64_t height, int64_t seq);
  boost::asio::awaitable<void> reconcileDesktopShape(std::optional<int64_t> activating);
  boost::asio::awaitable<void> answerDesktopShape(int64_t seq);
  void refuseDesktopShape(std::optional<DesktopShapeRequest> request);
  boost::asio::awaitable<void> keepRealScreen(std::optional<DesktopShapeRequest> refusing);
  void holdDesktopShape(ViewerId after);
  bool dropHeldDesktopShape(ViewerId of);
  boost::asio::awaitable<void> repointDesktopCapture();
  std::optional<RealScreenWidth> realScreenWidthChange(const Tab& tab);
  boost::asio::awaitable<void> recaptureRealScreen(std::shared_ptr<Tab> tab);
  // The shape in force, when the desktop has a device's shape.
  std::optional<DesktopShape> liveDesktopShape() const;
  // Made on first use.
  std::shared_ptr<DesktopShaper> desktopShaper();

 private:
  WindowGeometry(EngineCore& core, Services services);
  void loadWidthLedger();
  void joinScaleSteps();
  void joinDesktopShape();
  void tellShape(ViewerId viewer, bool on) const;
  std::shared_ptr<Tab> desktopTab() const;
  void announceTab(const std::shared_ptr<Tab>& tab, std::optional<int64_t> seq) const;
  void broadcastTabs() const;
  std::optional<double> captureFps(const Tab& tab) const;
  boost::asio::awaitable<void> scaleDesktop(int64_t scale, int64_t seq);
  boost::asio::awaitable<void> scaleWindow(int64_t tabId, int64_t scale, int64_t seq, std::optional<ViewerId> viewer);
  boost::asio::awaitable<void> placeSiblings(std::vector<WindowInfo> targets, int64_t pid, platform::Size size,
                                             platform::Rect area, std::vector<platform::Rect> avoiding);
  void join();
  std::vector<std::shared_ptr<Tab>> tabs() const;
  bool hasMonitor() const;
  bool anyParkedOnVirtual() const;
  boost::asio::awaitable<std::optional<platform::Rect>> createVirtualDisplay();
  void saveBook(const AdaptedWindows& book) const;

  EngineCore& core_;
  const Services services_;
  // A first creation in progress: later callers wait for its result.
  struct Creation {
    bool done = false;
    std::optional<platform::Rect> result;
  };
  Box<std::shared_ptr<Creation>> creating_;
  std::optional<std::string> widthLedgerProblem_;
  Box<std::shared_ptr<DesktopShaper>> shaper_;
};

}  // namespace corvane
