#include "CorvaneApp/Dashboard/HomeContent.h"

namespace corvane {

std::string HomeContent::statusLine(const EngineStatus& status) {
  std::string line = std::to_string(status.viewers) + " device";
  if (status.viewers != 1) line += "s";
  line += " connected";
  // While no device shows a streaming tab the line names none: never "Screen · 0 × 0".
  if (!status.streams()) return line;
  line += " \u00b7 " + status.source + " \u00b7 " + std::to_string(status.streamWidth) + " \u00d7 " +
          std::to_string(status.streamHeight);
  return line;
}

std::string HomeContent::addressLineOf(std::string_view addressSummary) {
  std::string line;
  for (char c : addressSummary) {
    if (c == '\n') line += "   ";
    else line += c;
  }
  return line;
}

HomeContent HomeContent::make(const EngineStatus& status, const std::vector<TabInfo>& tabs, int64_t activeTab,
                              std::string_view addressSummary) {
  HomeContent c;
  c.connected = status.viewers >= 1;
  c.headline = c.connected ? connectedHeadline : readyHeadline;
  c.dot = c.connected ? KitColor::green : KitColor::sky;
  c.status = c.connected ? statusLine(status) : std::string(waitingStatus);
  c.showsDisconnect = c.connected;
  c.addressLine = addressLineOf(addressSummary);
  // The empty state follows the tab list alone: tabs show even with nobody connected.
  if (tabs.empty()) {
    c.empty = c.connected ? EmptyRow{"No windows open right now",
                                     "Open an app from your iPhone or iPad and it shows up here."}
                          : EmptyRow{"Nothing open yet", "Connect a device and the windows you open show up here."};
    return c;
  }
  for (const auto& tab : tabs) {
    TabRow row;
    row.id = tab.id;
    row.name = tab.app.empty() ? std::string(desktopName) : tab.app;
    if (!tab.title.empty()) row.title = tab.title;
    row.onScreen = tab.id == activeTab;
    row.rodazi = tab.controller == std::optional<std::string>(TabInfo::agentController);
    row.bundleId = tab.bundleId;
    row.divider = !c.tabs.empty();
    c.tabs.push_back(std::move(row));
  }
  return c;
}

}  // namespace corvane
