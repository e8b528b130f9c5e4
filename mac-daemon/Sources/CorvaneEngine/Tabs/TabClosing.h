#pragma once
// What closing tabs, closing windows on the Mac, departures and parked tabs
// reach outside the tabs component: the video path, the geometry and zoom,
// focus, the prompt side, input, the assistant and the Mac's window closer.
// The hub fills it (Engine::wireTabClosing) and tests fill it with fakes. An
// unset question reads as "no" or "unknown", an unset action is skipped.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneEngine/Access/WindowCloser.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "platform/Geometry.h"

namespace corvane {

class Tab;

struct TabClosing {
  template <class T>
  using Task = boost::asio::awaitable<T>;

  // ---- Giving a window back (the tab's removal) ----
  // Undoes the zoom the tab's window took, with the reason.
  std::function<Task<void>(std::shared_ptr<Tab>, std::string reason)> undoZoom;
  // Moves a window by its number to a frame (found and moved: true).
  std::function<bool(int64_t pid, int64_t windowId, double x, double y, double width, double height)> strandedPlacer;
  // Moves a window of a process to a frame (found and moved: true).
  std::function<bool(int64_t pid, int64_t windowId, const platform::Rect& frame)> windowPlacer;
  std::function<void(std::optional<int64_t> windowId)> forgetAdapted;
  std::function<void(int64_t windowId)> unwatchDestruction;
  // Drops the window's reshape watch and its reshape record (prompt tabs).
  std::function<void(int64_t windowId)> unwatchReshape;
  // Takes the app's sibling homes out of their record and puts those windows back.
  std::function<void(int64_t pid)> giveSiblingsBack;
  std::function<void(bool now)> destroyVirtualDisplayIfUnused;
  std::function<Task<void>(int64_t pid)> refreshSiblingComposites;
  std::function<Task<void>()> reconcileDesktopShape;
  // The precision lab: takes the tab's lab entry (and the viewers' entries for
  // that lab) and answers the lab window; closes a lab window.
  std::function<std::optional<int64_t>(int64_t tabId)> takeLabTab;
  std::function<void(int64_t labWindow)> closeLabWindow;

  // ---- The prompt side ----
  // Whether the tab shows a floating prompt the viewer watches.
  std::function<bool(int64_t tabId, ViewerId)> closesFloatingPrompt;
  // Whether the tab's prompt floats over its app's tab (a successor then is not fitted).
  std::function<bool(const Tab&)> floatsOverTab;
  // The prompt watch: whether a window is one of its panel windows; whether the
  // app's prompts are answered on the device; whether it holds a prompt of the
  // window shown to the viewer.
  std::function<bool(int64_t windowId)> isPanelWindow;
  std::function<bool(const std::string& app)> answersOnDevice;
  std::function<bool(int64_t windowId, ViewerId)> promptShownTo;
  // A file panel closed: whether the window was one.
  std::function<bool(int64_t windowId)> panelClosed;
  std::function<std::vector<int64_t>(int64_t pid)> filePanelsOf;

  // ---- Input ----
  std::function<void()> pressEscape;
  std::function<void(ViewerId)> forgetPrecision;
  std::function<void(ViewerId)> closePrecisionLab;
  std::function<Task<void>()> refreshCursors;
  std::function<void(int64_t pid)> endContextMenus;

  // ---- The Mac's windows and apps ----
  std::function<WindowCloser::Outcome(int64_t pid, int64_t windowId)> windowCloser;
  std::function<bool(int64_t pid, int64_t windowId)> windowExists;
  // The close-on-Mac decision for a tab closed on a device (runs on the
  // accessibility queue): pid, window id, whether a prompt tab, app, who.
  std::function<void(int64_t pid, int64_t windowId, bool isPrompt, const std::string& app, const std::string& who)>
      closeOnMacDecision;
  std::function<Task<void>()> pushAppsIfChanged;

  // ---- The video path ----
  std::function<Task<void>(std::shared_ptr<Tab>)> keepLastScreen;
  std::function<Task<void>(std::optional<int64_t> except)> releaseUnwatched;
  std::function<Task<void>()> applyCapturePause;
  std::function<void()> resetGovernor;
  // The gallery cadence job, given the assistant's tabs.
  std::function<void(std::set<int64_t>)> queueGalleryCadence;
  // The claim's steps: previous holders lose their focus on the tab; the
  // windows nobody watches are released in a job.
  std::function<void(int64_t tabId, const std::vector<ViewerId>& previous)> dropClaimedFocus;
  std::function<void()> queueReleaseUnwatched;

  // ---- Geometry and zoom ----
  std::function<void(ViewerId)> holdDesktopShape;
  std::function<void(const std::string& reason)> restoreOrphanWindows;
  // The parked-zoom job over the candidate tabs (queued by the caller's side).
  std::function<void(std::vector<int64_t> tabIds)> queueUndoParkedZoom;
  std::function<Task<void>(int64_t tabId, int64_t steps, bool reset)> setZoom;

  // ---- The assistant ----
  std::function<void(ViewerId)> forgetAgentClicks;
  std::function<void()> resetAgentHold;
};

}  // namespace corvane
