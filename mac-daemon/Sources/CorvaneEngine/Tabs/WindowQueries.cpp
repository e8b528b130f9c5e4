#include "CorvaneEngine/Tabs/WindowQueries.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "CorvaneCore/Policies/AppReopen.h"
#include "CorvaneCore/Policies/PromptAudience.h"
#include "CorvaneCore/Policies/SheetWindows.h"
#include "CorvaneEngine/Bridge/FilePanelService.h"
#include "CorvaneEngine/Tabs/WorkspaceOpen.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "CorvanePrivate/CorvaneWindows.h"

namespace corvane::WindowQueries {

namespace window_queries_detail {

using Records = std::vector<platform::WindowRecord>;

std::optional<Records> list(platform::WindowServer& ws, uint32_t options, int64_t relativeTo = 0) {
  return ws.copyWindowInfo(options, platform::WindowNumber(relativeTo));
}

// The first record with the number, whether or not it has what is wanted.
const platform::WindowRecord* recordOf(const Records& records, int64_t id) {
  for (const auto& r : records)
    if (r.number() == id) return &r;
  return nullptr;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::optional<double> boundsNumber(const platform::WindowRecord& r, const char* key) {
  const auto bounds = r.boundsDictionary();
  return bounds ? bounds->number(key) : std::nullopt;
}

}  // namespace window_queries_detail

namespace wqd = window_queries_detail;

bool isWindowId(int64_t id) { return id >= 0 && id <= int64_t(UINT32_MAX); }
bool isPid(int64_t pid) { return pid >= INT32_MIN && pid <= INT32_MAX; }

std::optional<std::string> systemWindowTitle(platform::WindowServer& ws, int64_t id) {
  if (!isWindowId(id)) return std::nullopt;
  const auto records = wqd::list(ws, platform::kCGWindowListOptionIncludingWindow, id);
  if (!records) return std::nullopt;
  const auto* r = wqd::recordOf(*records, id);
  return r ? r->name() : std::nullopt;
}

std::vector<std::pair<int64_t, int64_t>> onscreenLayerZero(platform::WindowServer& ws) {
  std::vector<std::pair<int64_t, int64_t>> out;
  const auto records = wqd::list(ws, platform::kCGWindowListOptionOnScreenOnly);
  if (!records) return out;
  for (const auto& r : *records) {
    if (r.layer() != 0) continue;
    const auto id = r.number();
    const auto pid = r.ownerPid();
    if (id && pid) out.emplace_back(*id, *pid);
  }
  return out;
}

std::set<int64_t> onscreenWindowIds(platform::WindowServer& ws) {
  std::set<int64_t> out;
  for (const auto& [id, pid] : onscreenLayerZero(ws)) out.insert(id);
  return out;
}

std::vector<int64_t> onscreenWindowIds(platform::WindowServer& ws, int64_t pid) {
  std::vector<int64_t> out;
  if (!isPid(pid)) return out;
  for (const auto& [id, owner] : onscreenLayerZero(ws))
    if (owner == pid) out.push_back(id);
  return out;
}

std::map<int64_t, int64_t> frontToBackDepth(platform::WindowServer& ws) {
  std::map<int64_t, int64_t> out;
  const auto records = wqd::list(ws, platform::kCGWindowListOptionOnScreenOnly);
  if (!records) return out;
  int64_t position = 0;
  for (const auto& r : *records) {
    if (const auto id = r.number()) out[*id] = position;
    ++position;
  }
  return out;
}

std::optional<platform::Rect> windowBounds(platform::WindowServer& ws, int64_t id) {
  if (!isWindowId(id)) return std::nullopt;
  const auto records = wqd::list(ws, platform::kCGWindowListOptionOnScreenOnly);
  if (!records) return std::nullopt;
  const auto* r = wqd::recordOf(*records, id);
  return r ? r->bounds() : std::nullopt;
}

std::optional<platform::RunningApplication> appForWindow(platform::WindowServer& ws, platform::Workspace& workspace,
                                                         int64_t id) {
  if (!isWindowId(id)) return std::nullopt;
  const auto records = wqd::list(ws, platform::kCGWindowListOptionAll);
  if (!records) return std::nullopt;
  const auto* r = wqd::recordOf(*records, id);
  const auto pid = r ? r->ownerPid() : std::nullopt;
  if (!pid || !isPid(*pid)) return std::nullopt;
  return workspace.runningApplication(platform::Pid(*pid));
}

std::map<int64_t, std::vector<WindowScan::Hidden>> hiddenWindows(platform::WindowServer& ws,
                                                                 platform::Accessibility& ax) {
  std::map<int64_t, std::vector<WindowScan::Hidden>> out;
  const auto records = wqd::list(ws, platform::kCGWindowListOptionAll);
  if (!records) return out;
  std::map<int64_t, std::vector<platform::AXElement>> axByPid;
  for (const auto& r : *records) {
    if (r.layer() != 0 || r.isOnscreen() == true) continue;
    const auto id = r.number();
    const auto pid = r.ownerPid();
    if (!id || !pid || !isPid(*pid)) continue;
    const auto width = wqd::boundsNumber(r, "Width");
    const auto height = wqd::boundsNumber(r, "Height");
    if (!width || !height || *width <= hiddenMinWidth || *height <= hiddenMinHeight) continue;
    const auto title = r.name();
    if (!title || title->empty()) continue;
    auto found = axByPid.find(*pid);
    if (found == axByPid.end())
      found = axByPid.emplace(*pid, WindowAdapter::windowsNow(ax, platform::Pid(*pid))).first;
    if (WindowAdapter::isMinimizedStandardWindow(ax, found->second, *id))
      out[*pid].push_back(WindowScan::Hidden{*id, *title});
  }
  return out;
}

WindowScan scanWindows(platform::WindowServer& ws, platform::Accessibility& ax) {
  return WindowScan{frontToBackDepth(ws), hiddenWindows(ws, ax)};
}

std::string appLabel(platform::Workspace& workspace, int64_t pid, const std::optional<std::string>& bundleId) {
  std::optional<std::string> name;
  if (isPid(pid))
    if (auto app = workspace.runningApplication(platform::Pid(pid))) name = app->localizedName;
  if (!name) name = bundleId;
  if (!name) name = "pid " + std::to_string(pid);
  return "'" + *name + "'";
}

std::optional<int64_t> runningPid(platform::Workspace& workspace, const std::string& name) {
  const auto wanted = wqd::lower(name);
  const auto apps = workspace.runningApplications();
  for (const auto& app : apps)
    if (app.bundleIdentifier && wqd::lower(*app.bundleIdentifier) == wanted) return app.processIdentifier;
  for (const auto& app : apps)
    if (app.localizedName && wqd::lower(*app.localizedName) == wanted) return app.processIdentifier;
  return std::nullopt;
}

bool runsSystemBundle(platform::Workspace& workspace, int64_t pid, const std::string& named) {
  if (!isPid(pid)) return false;
  const auto app = workspace.runningApplication(platform::Pid(pid));
  if (!app || !app->localizedName || *app->localizedName != named) return false;
  return AppReopen::isSystemBundle(app->bundlePath ? std::optional<std::string_view>(*app->bundlePath)
                                                   : std::nullopt);
}

bool isSystemProcess(platform::Workspace& workspace, int64_t pid) {
  if (!isPid(pid)) return false;
  const auto app = workspace.runningApplication(platform::Pid(pid));
  if (!app) return false;
  const auto& path = app->executablePath ? app->executablePath : app->bundlePath;
  return PromptAudience::isSystemProcess(path ? std::optional<std::string_view>(*path) : std::nullopt,
                                         app->activationPolicy == platform::ActivationPolicy::regular);
}

bool reopens(platform::Workspace& workspace, const platform::RunningApplication& app) {
  return AppReopen::allowed(app.bundlePath ? std::optional<std::string_view>(*app.bundlePath) : std::nullopt,
                            isSystemProcess(workspace, app.processIdentifier));
}

boost::asio::awaitable<void> reopenApp(platform::Workspace& workspace, platform::RunningApplication app) {
  if (!app.bundlePath) co_return;
  co_await workspaceOpen(workspace, {}, *app.bundlePath, platform::OpenConfiguration{true});
}

bool restoreMinimized(platform::Accessibility& ax, int64_t pid) {
  if (!isPid(pid)) return false;
  const auto windows = ax.copyAttributeValue(ax.applicationElement(platform::Pid(pid)), platform::AX::windows);
  const auto* list = windows.ok() ? std::get_if<std::vector<platform::AXElement>>(&windows.value) : nullptr;
  if (!list) return false;
  bool any = false;
  for (const auto& w : *list) {
    const auto minimized = ax.copyAttributeValue(w, platform::AX::minimized);
    const auto* flag = minimized.ok() ? std::get_if<bool>(&minimized.value) : nullptr;
    if (!flag || !*flag) continue;
    if (ax.setAttributeValue(w, platform::AX::minimized, false) == platform::AXError::success) any = true;
  }
  return any;
}

bool restoreMinimizedWindow(platform::WindowServer& ws, platform::Accessibility& ax, int64_t id) {
  if (!isWindowId(id)) return false;
  const auto records = wqd::list(ws, platform::kCGWindowListOptionAll);
  if (!records) return false;
  const auto* r = wqd::recordOf(*records, id);
  if (!r || r->isOnscreen() == true) return false;
  const auto pid = r->ownerPid();
  if (!pid || !isPid(*pid)) return false;
  if (CorvaneRestoreMinimizedWindow(ax, *pid, id)) return true;
  return restoreMinimized(ax, *pid);
}

std::optional<platform::Rect> sheetFrame(platform::Accessibility& ax, const platform::AXElement& element) {
  ax.setMessagingTimeout(element, sheetTimeout);
  const auto role = ax.copyAttributeValue(element, platform::AX::role);
  const auto* text = role.ok() ? std::get_if<std::string>(&role.value) : nullptr;
  if (!text || *text != "AXSheet") return std::nullopt;
  const auto position = ax.copyAttributeValue(element, platform::AX::position);
  const auto size = ax.copyAttributeValue(element, platform::AX::size);
  const auto* p = position.ok() ? std::get_if<platform::Point>(&position.value) : nullptr;
  const auto* s = size.ok() ? std::get_if<platform::Size>(&size.value) : nullptr;
  if (!p || !s) return std::nullopt;
  return platform::Rect{p->x, p->y, s->width, s->height};
}

AccessibleWindows accessibleWindows(platform::Accessibility& ax, int64_t pid) {
  AccessibleWindows out;
  if (!isPid(pid)) return out;
  const auto app = ax.applicationElement(platform::Pid(pid));
  ax.setMessagingTimeout(app, sheetTimeout);
  const auto windows = ax.copyAttributeValue(app, platform::AX::windows);
  const auto* list = windows.ok() ? std::get_if<std::vector<platform::AXElement>>(&windows.value) : nullptr;
  if (!list) return out;
  for (const auto& w : *list) {
    const auto id = int64_t(CorvaneWindowIdentifier(ax, w));
    if (id > 0) out.ids.insert(id);
  }
  for (const auto& w : *list) {
    ax.setMessagingTimeout(w, sheetTimeout);
    const auto children = ax.copyAttributeValue(w, platform::AX::children);
    const auto* kids = children.ok() ? std::get_if<std::vector<platform::AXElement>>(&children.value) : nullptr;
    if (!kids) continue;
    for (const auto& child : *kids)
      if (auto frame = sheetFrame(ax, child)) out.sheetFrames.push_back(*frame);
  }
  return out;
}

std::set<int64_t> sheetIds(platform::Accessibility& ax, const std::vector<WindowInfo>& windows) {
  std::map<int64_t, std::vector<SheetWindows::Entry>> groups;
  for (const auto& w : windows)
    groups[w.pid].push_back(SheetWindows::Entry{
        w.id, platform::Rect{double(w.x), double(w.y), double(w.width), double(w.height)}});
  std::set<int64_t> out;
  for (const auto& [pid, group] : groups) {
    if (group.size() < 2) continue;
    const auto accessible = accessibleWindows(ax, pid);
    for (int64_t id : SheetWindows::ids(group, accessible.sheetFrames)) out.insert(id);
    if (!accessible.ids.empty())
      for (int64_t id : SheetWindows::childIds(group, accessible.ids)) out.insert(id);
  }
  return out;
}

bool sheetPanelOpen(std::optional<int64_t> tab, const std::map<int64_t, OpenFilePanel>& panels) {
  if (!tab) return false;
  return std::any_of(panels.begin(), panels.end(), [&](const auto& entry) {
    return entry.second.tab == tab && entry.second.panel.shape == FilePanel::Shape::sheet;
  });
}

}  // namespace corvane::WindowQueries
