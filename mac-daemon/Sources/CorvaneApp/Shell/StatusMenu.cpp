#include "CorvaneApp/Shell/StatusMenu.h"

namespace corvane {

std::string StatusMenu::summary(const EngineStatus& status) {
  if (status.viewers < 1) return "Waiting for a device";
  std::string line = std::to_string(status.viewers) + " " + (status.viewers == 1 ? "device" : "devices");
  if (!status.streams()) return line;
  return line + " · " + status.source + " · " + std::to_string(status.streamWidth) + "×" +
         std::to_string(status.streamHeight);
}

std::string StatusMenu::versionLabel(std::string_view shortVersion, std::string_view build) {
  auto shown = [](std::string_view v) { return v.empty() ? std::string("?") : std::string(v); };
  return "Wendrel Host " + shown(shortVersion) + " (" + shown(build) + ")";
}

std::string_view StatusMenu::devicesHeader(std::size_t devices) { return devices > 0 ? someDevices : noDevices; }

std::vector<std::string> StatusMenu::deviceLines(const std::vector<ConnectedDevice>& devices, bool streaming) {
  std::vector<std::string> lines;
  lines.reserve(devices.size());
  for (const auto& device : devices) lines.push_back(device.menuTitle(streaming));
  return lines;
}

std::vector<StatusMenuEntry> StatusMenu::entries() const {
  using Id = StatusMenuEntry::Id;
  auto item = [](Id id, std::string title, std::string key = {}) {
    StatusMenuEntry e{.id = id, .title = std::move(title), .key = std::move(key)};
    return e;
  };
  auto separator = [](Id id) {
    StatusMenuEntry e{.id = id, .title = {}, .key = {}};
    e.separator = true;
    return e;
  };
  auto disabled = [](StatusMenuEntry e) {
    e.enabled = false;
    return e;
  };
  auto checked = [](StatusMenuEntry e, bool on) {
    e.checkable = true;
    e.checked = on;
    return e;
  };
  auto shownIf = [](StatusMenuEntry e, bool shown) {
    e.visible = shown;
    return e;
  };
  const bool setup = setupSignal.has_value();
  return {
      shownIf(item(Id::setupLine, setupSignal.value_or("")), setup),
      shownIf(separator(Id::setupSeparator), setup),
      disabled(item(Id::statusLine, statusTitle)),
      disabled(item(Id::devicesHeader, devicesTitle)),
      disabled(item(Id::version, version)),
      shownIf(disabled(item(Id::updatePending, std::string(updateReady))), updatePending),
      separator(Id::separator1),
      item(Id::open, "Open Vorn Host", "o"),
      item(Id::copyLink, "Copy pairing link"),
      separator(Id::separator2),
      item(Id::checkForUpdates, "Check for updates…"),
      checked(item(Id::autoUpdates, "Install updates automatically"), autoUpdates),
      separator(Id::separator3),
      checked(item(Id::login, "Open at login"), loginOn),
      separator(Id::separator4),
      item(Id::terminal, "Terminal"),
      separator(Id::separator5),
      item(Id::quit, "Quit Vorn Host", "q"),
  };
}

StatusSymbol::Logo StatusMenu::icon() const {
  return setupSignal ? StatusSymbol::needsSetup() : StatusSymbol::image(menuBarState);
}

void StatusMenu::syncStatusIcon() {
  if (setupSignal) dot.show(std::nullopt);
  else dot.show(menuBarState);
}

bool StatusMenu::adopt(const MenuBarState& state) {
  if (state == menuBarState) return false;
  menuBarState = state;
  return true;
}

bool StatusMenu::adoptSetupSignal(const std::optional<std::string>& line) {
  if (line == setupSignal) return false;
  setupSignal = line;
  return true;
}

std::string StatusMenu::stateLine(const MenuBarState& state) {
  switch (state.state) {
    case MenuBarState::Case::free:
      return "barra de menus: free";
    case MenuBarState::Case::streaming:
      return "barra de menus: streaming";
    case MenuBarState::Case::open:
      break;
  }
  return "barra de menus: open(devices: " + std::to_string(state.devices) + ")";
}

std::vector<std::string> StatusMenu::stateLines(const MenuBarState& state, HostClock::time_point now) {
  const auto turn = stateBound.admit("barra de menus", now);
  if (!turn.write) return {};
  std::vector<std::string> out;
  if (turn.omitted > 0) out.push_back(RefusalLines::omittedLine("barra de menus", turn.omitted, "estados da "));
  out.push_back(stateLine(state));
  return out;
}

std::string StatusMenu::setupLine(const std::optional<std::string>& line) {
  return line ? "aviso na barra de menus: " + *line : std::string("aviso na barra de menus retirado");
}

}  // namespace corvane
