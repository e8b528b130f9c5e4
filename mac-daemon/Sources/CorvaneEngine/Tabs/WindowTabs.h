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
// Joins the engine by routing `listWindows`, `tabActivate` and `viewport`.
// What other subsystems answer (the scale base and the virtual display's
// bounds, the assistant's tabs, a tab's activation and the viewport job) comes
// through `Hooks`; an unset hook reads as "unknown" or does nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Policies/CancelledLaunches.h"
#include "CorvaneCore/Policies/ParkedTabs.h"
#include "CorvaneCore/Policies/TabOwnership.h"
#include "CorvaneCore/Records/TabInfo.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Engine/EngineCore.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "platform/Geometry.h"

namespace corvane {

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
    std::function<void(const ViewportReport&)> viewport;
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
  // The tab an accessibility request names; none without an id.
  std::shared_ptr<Tab> appTab(std::optional<int64_t> id) const { return id ? tab(*id) : nullptr; }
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

 private:
  WindowTabs(EngineCore& core, std::shared_ptr<WindowCapturer> lister, Hooks hooks);
  void join();
  struct Listed {
    std::shared_ptr<Tab> tab;
    TabInfo info;
  };
  std::vector<Listed> listed() const;
  std::optional<std::vector<int64_t>> scaleWidths(const Tab& tab, const TabInfo& item, ViewerId viewer) const;

  EngineCore& core_;
  const std::shared_ptr<WindowCapturer> lister_;
  const Hooks hooks_;
};

}  // namespace corvane
