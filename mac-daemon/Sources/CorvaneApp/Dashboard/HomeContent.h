#pragma once
// What the dashboard's Home page shows, from the host window's model: the
// hero's headline, dot and status line, whether it offers "Disconnect", the
// address line, and either the empty-state row or one row per open tab.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Dashboard/KitColor.h"
#include "CorvaneCore/Records/TabInfo.h"
#include "CorvaneEngine/Core/EngineStatus.h"

namespace corvane {

struct HomeContent {
  static constexpr std::string_view readyHeadline = "Ready for your iPhone and iPad";
  static constexpr std::string_view connectedHeadline = "Your Mac is on your device";
  static constexpr std::string_view waitingStatus = "Waiting for a device";
  static constexpr std::string_view disconnectTitle = "Disconnect";
  static constexpr std::string_view tabsCardTitle = "Open on your devices";
  static constexpr std::string_view emptySymbol = "macwindow.on.rectangle";
  static constexpr std::string_view desktopName = "Desktop";
  static constexpr std::string_view onScreenBadge = "On screen";
  static constexpr std::string_view rodaziBadge = "Rodazi";
  static constexpr std::string_view closeSymbol = "xmark.circle.fill";
  static constexpr std::string_view closeHelp = "Close this window on the device";

  // The hero's three pill buttons, in this order.
  enum class HeroAction { pair, copyLink, remote };
  struct HeroButton {
    std::string_view title, symbol;
    HeroAction action;
  };
  static constexpr std::array<HeroButton, 3> heroButtons = {{
      {"Pair a device", "qrcode", HeroAction::pair},
      {"Copy pairing link", "link", HeroAction::copyLink},
      {"Away from home", "globe", HeroAction::remote},
  }};

  struct EmptyRow {
    std::string_view title, detail;
    friend bool operator==(const EmptyRow&, const EmptyRow&) = default;
  };
  struct TabRow {
    int64_t id = 0;
    std::string name;                  // the app, or "Desktop"
    std::optional<std::string> title;  // the window's title, none when empty
    bool onScreen = false;             // the "On screen" badge
    bool rodazi = false;               // the "Rodazi" badge, after "On screen"
    std::optional<std::string> bundleId;
    bool divider = false;              // every row but the first
    friend bool operator==(const TabRow&, const TabRow&) = default;
  };

  bool connected = false;
  std::string_view headline;
  KitColor dot = KitColor::sky;
  std::string status;
  bool showsDisconnect = false;
  std::string addressLine;
  std::optional<EmptyRow> empty;  // exactly when there are no tabs
  std::vector<TabRow> tabs;

  static HomeContent make(const EngineStatus& status, const std::vector<TabInfo>& tabs, int64_t activeTab,
                          std::string_view addressSummary);
  // "2 devices connected · Screen · 1512 × 982", or "2 devices connected" while no device shows a
  // streaming tab.
  static std::string statusLine(const EngineStatus& status);
  // The summary's lines on one line, three spaces apart.
  static std::string addressLineOf(std::string_view addressSummary);
};

}  // namespace corvane
