#pragma once
// What following windows (the menu watch, an app's wait for a window,
// adoption and opening notices) reaches outside the tabs component: the
// window events' per-app watch, the window-following rule, the file panels,
// focus and the context menus. The hub fills it (Engine::wireTabClosing) and
// tests fill it with fakes. An unset question reads as "no" or "none", an
// unset action is skipped.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

struct TabFollowing {
  // The window events' watch on one app's windows; `onReady` runs once it is in place.
  std::function<void(int64_t pid, std::function<void()> onReady)> watchWindows;
  std::function<void(int64_t pid)> unwatchWindows;
  std::function<std::optional<AppWindow>(int64_t pid)> focusedWindow;
  // The window-following rule, for a window handed over as if just created;
  // unset: only the menu watch's decision is asked.
  std::function<void(const AppWindow&)> follow;
  // The ids of the windows on screen now.
  std::function<std::set<int64_t>()> onscreenWindowIds;
  // Ends the app's native context menus without telling the device.
  std::function<void(int64_t pid)> endContextMenus;
  // Notes kept once per engine run (shared with the assistant's pointer
  // notes): true when the key is new. Unset: the component keeps its own.
  std::function<bool(const std::string& key)> noteOnce;
  // The file panels the engine knows: whether the window is one, and whether
  // it was offered to a device as a sheet.
  std::function<bool(int64_t windowId)> isFilePanel;
  std::function<bool(int64_t windowId)> panelOffered;
  // The viewers focused on a tab (the driver when none is); unset: the
  // viewers whose focused tab it is.
  std::function<std::vector<ViewerId>(int64_t tabId)> viewersFocused;
};

}  // namespace corvane
