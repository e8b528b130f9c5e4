#pragma once
// Zoom by the apps' own key presses: Command with "=", "-" or "0" posted to a
// mirrored window, one press per step. The steps a tab's window carries are
// counted in the tab's state and written to the zoom ledger after every single
// press, so that they can be taken back when the tab parks or closes, when a
// device asks for another zoom, or at the next start after a crash. Apps that
// keep one zoom level for all their windows owe their steps as a debt once the
// zoomed window is gone; the next window of that app adopted as a tab inherits
// them.
//
// Also standing a tab down once nobody watches it: it rests inactive and its
// capture drops to a thumbnail stream.
//
// Joins the engine by the start hook `settleZoomLedger` and the "tab" "zoom"
// route. The ledger sits in its own Box; a change is read, changed and written
// back in one hold and the file is written after the hold. No lock is held
// across a press, a pause or a call into another component. Jobs that outlive
// a call hold the component weakly.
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

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/ZoomLedger.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneCore/Wire/InputTypes.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace platform {
class Workspace;
}

namespace corvane {

class Tab;
class WindowInputDelivering;
class WindowTabs;
struct ActiveWindowCheck;

// The three zoom keys, always pressed with Command alone.
enum class ZoomKey { enlarge, shrink, actualSize };

// The result of one press run.
struct ZoomPress {
  int64_t pressed = 0;
  // None: the keys went to the app in front without activating the window.
  std::optional<bool> front;
  bool operator==(const ZoomPress&) const = default;
};

class WindowZoom : public std::enable_shared_from_this<WindowZoom> {
 public:
  static constexpr HostClock::duration pressGap = std::chrono::milliseconds(60);
  static constexpr int64_t parkedZoomMinutes = 3;
  static constexpr int64_t restWidth = 300, restFps = 1;
  static constexpr int64_t galleryWidth = 640, galleryFps = 2;

  // What the component reaches outside itself. Unset questions read as "no"
  // or none; unset actions are skipped.
  struct Services {
    // The tab list, ownership, the parked tabs and the tabs snapshot.
    std::function<WindowTabs*()> windowTabs;
    // Input aimed at one window; none or unavailable: the frontmost route.
    std::function<std::shared_ptr<WindowInputDelivering>()> windowInput;
    // The injector's named-key press (false: nothing posted).
    std::function<bool(std::string_view name, const std::vector<KeyModifier>& modifiers)> keyStroke;
    // The app in front, the product's own apps left out.
    std::function<std::optional<FrontmostApp>()> frontmostApp;
    // The workspace: its frontmost app remembered and activated again.
    std::shared_ptr<platform::Workspace> workspace;
    std::function<bool(int64_t pid, int64_t windowId)> windowExists;
    // The bundle id of a running process (empty when it has none); none when no such process runs.
    std::function<std::optional<std::string>(int64_t pid)> runningBundle;
    // "zoom-ledger.json"; none: the ledger lives in memory only.
    std::optional<std::filesystem::path> zoomLedgerFile;
    // The assistant's tabs and whether some viewer's gallery is open.
    std::function<std::set<int64_t>()> agentHeldTabIds;
    std::function<bool()> galleryIsOpen;
    // A person gave input through this viewer.
    std::function<void(ViewerId)> noteInput;
    // Video: the tab's last thumbnail to its viewers.
    std::function<void(std::shared_ptr<Tab>)> sendLastThumbnail;
    // The parked tabs: presses the steps back onto a tab whose device came
    // back while they were being taken.
    std::function<boost::asio::awaitable<void>(int64_t steps, std::shared_ptr<Tab>)> giveZoomBack;
  };

  // The core must outlive the component.
  static std::shared_ptr<WindowZoom> make(EngineCore& core, Services services);
  WindowZoom(const WindowZoom&) = delete;
  WindowZoom& operator=(const WindowZoom&) = delete;

  Box<ZoomLedger> zoomLedger;
  // Why the ledger file could not be read at construction (it was moved aside).
  std::optional<std::string> zoomLedgerLoadError() const { return loadError_; }

  // ---- Pressing -------------------------------------------------------------------
  static std::string_view keyText(ZoomKey key);
  // front: true when the activation left the window in front.
  static bool broughtFront(const ActiveWindowCheck& check);
  // Posts the key `times` times to the window; `each` runs after every press
  // with the index of the press. Never fails; a cancelled pause is ignored.
  boost::asio::awaitable<ZoomPress> press(ZoomKey key, int64_t times, WindowInfo on,
                                          std::function<void(int64_t)> each = {});
  // After press i: the tab's steps become base + direction × (i + 1), and the
  // window is recorded with them.
  std::function<void(int64_t)> tabTracking(std::shared_ptr<Tab> tab, int64_t base, int64_t direction);
  // After press i: the remembered window's steps move by direction × (i + 1).
  std::function<void(int64_t)> ledgerTracking(ZoomLedger::Window window, int64_t direction);
  // The window on which the tab's steps are taken back, or none after the
  // steps were forgotten or owed by the app.
  std::optional<WindowInfo> zoomTarget(Tab& tab, const WindowInfo& info, int64_t steps);
  void rememberZoom(const Tab& tab);
  bool appIsRunning(int64_t pid, const std::optional<std::string>& bundleId) const;

  // ---- Requests and the ledger --------------------------------------------------------
  boost::asio::awaitable<void> setZoom(int64_t tabId, int64_t steps, bool reset);
  void adoptLedgerZoom(const std::shared_ptr<Tab>& tab);
  boost::asio::awaitable<void> settleZoomLedger();
  boost::asio::awaitable<void> settle(ZoomLedger::Window window);
  void saveZoomLedger(const ZoomLedger& ledger);
  // The "tab" "zoom" request, as the dispatcher routes it.
  void receiveTabZoom(ViewerId viewer, int64_t tabId, int64_t steps, bool reset);

  // ---- Undoing zoom and standing down -------------------------------------------------
  // Undoes each tab's zoom in order, then broadcasts the tabs snapshot (also for none).
  void startParkedZoomUndo(std::vector<int64_t> tabIds);
  boost::asio::awaitable<void> undoParkedZoom(int64_t tabId);
  boost::asio::awaitable<int64_t> undoZoom(std::shared_ptr<Tab> tab, std::string reason);
  boost::asio::awaitable<void> standDown(std::shared_ptr<Tab> tab);

 private:
  WindowZoom(EngineCore& core, Services services);
  void join();
  void loadZoomLedger();
  WindowTabs* tabs() const;
  std::shared_ptr<Tab> tab(int64_t id) const;
  void broadcastSnapshot() const;
  // Replaces the ledger inside its lock, then saves the new value.
  void changeLedger(const std::function<ZoomLedger(const ZoomLedger&)>& change);
  // The app in front, as the workspace has it (own apps included).
  std::optional<int64_t> workspaceFront() const;
  void activateIfRunning(int64_t pid) const;
  boost::asio::awaitable<ActiveWindowCheck> activate(std::shared_ptr<WindowInputDelivering> input, int64_t pid,
                                                     int64_t windowId);

  EngineCore& core_;
  const Services services_;
  std::optional<std::string> loadError_;
};

}  // namespace corvane
