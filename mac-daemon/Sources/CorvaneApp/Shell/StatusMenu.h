#pragma once
// The status menu as values: its entries in order with their texts, keys,
// visibility, enabling and check marks, the status line's summary of the
// engine's status, the device lines rebuilt at every opening, and the menu's
// changing state (setup warning, menu-bar state, the last tab list). The tray
// view builds its menu from `entries()` and paints the icon from `icon()` and `dot`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Shell/StatusDot.h"
#include "CorvaneApp/Shell/StatusSymbol.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/ConnectedDevice.h"
#include "CorvaneCore/Policies/RefusalLines.h"
#include "CorvaneCore/Policies/MirrorSummary.h"
#include "CorvaneCore/Records/TabInfo.h"
#include "CorvaneEngine/Core/EngineStatus.h"

namespace corvane {

struct StatusMenuEntry {
  enum class Id {
    setupLine,
    setupSeparator,
    statusLine,
    devicesHeader,
    version,
    updatePending,
    separator1,
    open,
    copyLink,
    separator2,
    checkForUpdates,
    autoUpdates,
    separator3,
    login,
    separator4,
    terminal,
    separator5,
    quit,
  };
  Id id;
  std::string title;
  std::string key;  // the key equivalent, empty for none
  bool separator = false;
  bool enabled = true;
  bool visible = true;
  bool checkable = false;
  bool checked = false;
};

class StatusMenu {
 public:
  static constexpr std::string_view starting = "Starting…";
  static constexpr std::string_view noDevices = "No devices connected";
  static constexpr std::string_view someDevices = "Connected devices";
  static constexpr std::string_view updateReady = "Update ready · installs when the device disconnects";
  // Marks the device lines of an opening, so the next opening removes them.
  static constexpr int deviceTag = 4820;

  // "Waiting for a device", or "<n> device(s) · <source> · <w>×<h>" (just "<n> device(s)" while nothing streams).
  static std::string summary(const EngineStatus& status);
  // The updater's version label: "Wendrel Host <short version> (<build>)", "?" for a missing value.
  static std::string versionLabel(std::string_view shortVersion, std::string_view build);
  static std::string_view devicesHeader(std::size_t devices);
  // One line per device, in the engine's order.
  static std::vector<std::string> deviceLines(const std::vector<ConnectedDevice>& devices, bool streaming);

  // The menu in its order, from the current state.
  std::vector<StatusMenuEntry> entries() const;
  // The icon the item shows now: the warning logo while setup is needed, else the state's.
  StatusSymbol::Logo icon() const;

  // State the delegate keeps current.
  std::string statusTitle{starting};
  std::string devicesTitle{noDevices};
  std::string version = "Wendrel Host ? (?)";
  std::optional<std::string> setupSignal;
  bool updatePending = false;
  bool autoUpdates = false;
  bool loginOn = false;
  MenuBarState menuBarState = MenuBarState::free();
  StatusDot dot;
  std::vector<TabInfo> lastTabs;
  int64_t lastActive = -1;

  // Recomputes the icon and the dot from the setup signal and the menu-bar state.
  void syncStatusIcon();
  // A new menu-bar state: false (nothing changes) when it equals the current one.
  bool adopt(const MenuBarState& state);
  // A new setup line: false when it equals the current one (both absent counts as equal).
  bool adoptSetupSignal(const std::optional<std::string>& line);

  // "barra de menus: free", "… streaming" or "… open(devices: 2)".
  static std::string stateLine(const MenuBarState& state);
  // The lines to write for a state the menu bar adopted: its line, after the count of those left
  // out, or none. Devices coming and going by the thousand change the count each time; its
  // lines are bounded like a device's refused requests (100 at once, then one every 10 s).
  std::vector<std::string> stateLines(const MenuBarState& state, HostClock::time_point now);
  RefusalLines stateBound;
  // "aviso na barra de menus: <line>" or "aviso na barra de menus retirado".
  static std::string setupLine(const std::optional<std::string>& line);
};

}  // namespace corvane
