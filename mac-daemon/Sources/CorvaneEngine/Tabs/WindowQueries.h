#pragma once
// Small, stateless questions about what the Mac shows right now: which
// windows are on screen and in which order, where a window is, which app owns
// it, which windows are minimised or sheets, and which app is which. Every
// call reads the window server, accessibility or the workspace afresh and
// caches nothing. A window's record is the first with its number, even when
// the wanted key is missing there; a value of the wrong type counts as
// missing; window ids outside 0…2³²−1 and pids outside the signed 32-bit range
// get the empty or negative answer.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Tabs/WindowScan.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

namespace corvane {
struct OpenFilePanel;
}

namespace corvane::WindowQueries {

inline constexpr double hiddenMinWidth = 120;  // strictly above
inline constexpr double hiddenMinHeight = 80;  // strictly above
inline constexpr double sheetTimeout = 0.2;    // seconds per element

bool isWindowId(int64_t id);
bool isPid(int64_t pid);

// ---- The window list ----
std::optional<std::string> systemWindowTitle(platform::WindowServer& ws, int64_t id);
// On-screen windows of layer 0, front to back.
std::vector<std::pair<int64_t, int64_t>> onscreenLayerZero(platform::WindowServer& ws);
std::set<int64_t> onscreenWindowIds(platform::WindowServer& ws);
std::vector<int64_t> onscreenWindowIds(platform::WindowServer& ws, int64_t pid);
// Window id → position in the whole on-screen list (a repeated id keeps its later one).
std::map<int64_t, int64_t> frontToBackDepth(platform::WindowServer& ws);
std::optional<platform::Rect> windowBounds(platform::WindowServer& ws, int64_t id);
std::optional<platform::RunningApplication> appForWindow(platform::WindowServer& ws, platform::Workspace& workspace,
                                                         int64_t id);
// pid → its minimised, titled standard windows above 120 × 80 points, in list order.
std::map<int64_t, std::vector<WindowScan::Hidden>> hiddenWindows(platform::WindowServer& ws,
                                                                 platform::Accessibility& ax);
// The stack as one scan: depth and hidden windows.
WindowScan scanWindows(platform::WindowServer& ws, platform::Accessibility& ax);

// ---- Running apps ----
// 'name', else 'bundle id', else 'pid N', for log lines.
std::string appLabel(platform::Workspace& workspace, int64_t pid, const std::optional<std::string>& bundleId);
// A bundle identifier match (ignoring case) first, then a localised name match.
std::optional<int64_t> runningPid(platform::Workspace& workspace, const std::string& name);
bool runsSystemBundle(platform::Workspace& workspace, int64_t pid, const std::string& named);
bool isSystemProcess(platform::Workspace& workspace, int64_t pid);
bool reopens(platform::Workspace& workspace, const platform::RunningApplication& app);

// ---- Actions ----
// Opens the app's bundle again with activation; waits for the completion and ignores a failure.
boost::asio::awaitable<void> reopenApp(platform::Workspace& workspace, platform::RunningApplication app);
// Un-minimises every minimised window of the app; true when one set worked.
bool restoreMinimized(platform::Accessibility& ax, int64_t pid);
bool restoreMinimizedWindow(platform::WindowServer& ws, platform::Accessibility& ax, int64_t id);

// ---- Sheets ----
std::optional<platform::Rect> sheetFrame(platform::Accessibility& ax, const platform::AXElement& element);
struct AccessibleWindows {
  std::set<int64_t> ids;
  std::vector<platform::Rect> sheetFrames;
};
AccessibleWindows accessibleWindows(platform::Accessibility& ax, int64_t pid);
std::set<int64_t> sheetIds(platform::Accessibility& ax, const std::vector<WindowInfo>& windows);
// Whether one of the panels (by window number) is a sheet on the tab; no tab: false.
bool sheetPanelOpen(std::optional<int64_t> tab, const std::map<int64_t, OpenFilePanel>& panels);

}  // namespace corvane::WindowQueries
