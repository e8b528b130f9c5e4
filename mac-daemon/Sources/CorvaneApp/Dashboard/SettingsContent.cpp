#include "CorvaneApp/Dashboard/SettingsContent.h"

#include <algorithm>

#include "CorvaneApp/Dashboard/DashDates.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"
#include "CorvaneCore/Services/LidAwake.h"

namespace corvane {

namespace {
using SettingsRowValue = SettingsContent::Row;
using SettingsAction = SettingsContent::Action;

SettingsRowValue settingsToggle(std::string symbol, KitColor color, std::string title,
                                std::optional<std::string> detail, bool on, SettingsAction action) {
  SettingsRowValue row;
  row.symbol = std::move(symbol);
  row.color = color;
  row.title = std::move(title);
  row.detail = std::move(detail);
  row.trailing = SettingsContent::Trailing::toggle;
  row.on = on;
  row.action = action;
  return row;
}

SettingsRowValue settingsButton(std::string symbol, KitColor color, std::string title,
                                std::optional<std::string> detail, std::string button, SettingsAction action) {
  SettingsRowValue row;
  row.symbol = std::move(symbol);
  row.color = color;
  row.title = std::move(title);
  row.detail = std::move(detail);
  row.trailing = SettingsContent::Trailing::button;
  row.button = std::move(button);
  row.action = action;
  return row;
}

// Rows after the first of a card sit under a divider.
void settingsDividers(std::vector<SettingsRowValue>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].divider = i > 0;
}
}  // namespace

std::string SettingsContent::lidDetail() {
  return "While a device is connected, this MacBook keeps running with the lid closed. It won't start below " +
         std::to_string(LidAwake::startMinimum) + " % battery, lets go at " + std::to_string(LidAwake::keepMinimum) +
         " % or if the Mac gets hot. Don't leave it running in a closed bag.";
}

std::vector<SettingsContent::Row> SettingsContent::trustedRows(const TrustedDevices& trusted) {
  std::vector<std::pair<std::string, TrustedDevices::Entry>> entries(trusted.byClient.begin(),
                                                                     trusted.byClient.end());
  // Equal dates keep the clients' order, so the rows do not trade places between drawings.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.second.since != b.second.since ? a.second.since < b.second.since : a.first < b.first;
  });
  std::vector<Row> rows;
  for (const auto& [client, entry] : entries) {
    auto row = settingsButton("iphone", KitColor::gray, entry.name.value_or("Device"),
                              "Trusted since " + DashDates::dateAndTime(entry.since), "Remove",
                              SettingsAction::removeTrusted);
    row.deviceId = entry.deviceId;
    row.client = client;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string_view SettingsContent::updateLine(UpdateCheck check) {
  switch (check) {
    case UpdateCheck::never: return notChecked;
    case UpdateCheck::upToDate: return upToDate;
    case UpdateCheck::failed: return checkFailed;
    case UpdateCheck::unavailable: return noFeed;
  }
  return notChecked;
}

SettingsContent SettingsContent::make(const DashboardModel& m) {
  SettingsContent c;
  // General.
  c.general.push_back(settingsToggle("power", KitColor::gray, "Open at login", m.loginProblem.get(),
                                     m.loginEnabled.get(), SettingsAction::toggleLogin));
  c.general.push_back(settingsToggle(
      "sun.max.fill", KitColor::orange, "Keep this Mac awake",
      "The display can still turn off, but the Mac doesn't sleep, so your devices can reach it away from home. While "
      "a device is connected the Mac stays awake anyway.",
      m.stayAwake.get(), SettingsAction::stayAwake));
  if (m.lidSupported.get()) {
    c.general.push_back(settingsToggle("laptopcomputer", KitColor::indigo, "Stay awake when closed", lidDetail(),
                                       m.lidAwake.get(), SettingsAction::lidAwake));
    if (m.lidAwake.get() && m.lidHelper.get() == LidHelperStatus::requiresApproval)
      c.general.push_back(settingsButton(
          "lock.shield.fill", KitColor::orange, "Approve the helper",
          "macOS asks once, in System Settings under Login Items, to let Wendrel Host keep the Mac on with the lid "
          "closed.",
          "Open Settings\u2026", SettingsAction::lidApproval));
  }
  // Updates.
  const bool pending = m.updatePending.get();
  c.updates.push_back(settingsButton(
      "arrow.down.circle.fill", pending ? KitColor::orange : KitColor::azure, m.versionLabel.get(),
      std::string(pending ? "Update ready \u00b7 installs when your device disconnects." : updateLine(m.updateCheck.get())),
      "Check for updates\u2026", SettingsAction::checkForUpdates));
  c.updates.push_back(settingsToggle("arrow.triangle.2.circlepath", KitColor::green, "Install updates automatically",
                                     "Updates wait until no device is connected.",
                                     m.installsUpdatesAutomatically.get(), SettingsAction::autoUpdate));
  // Terminal.
  c.terminal.push_back(settingsToggle(
      "terminal.fill", KitColor::darkGray, "Allow terminal sessions",
      "Lets your devices open a shell on this Mac. Each session also opens in Terminal here, and runs with this "
      "Mac's account. Turning it off closes every session. Open sessions are listed in the menu bar.",
      m.terminalEnabled.get(), SettingsAction::terminal));
  // Away from home.
  SettingsRowValue relay;
  relay.symbol = "point.3.connected.trianglepath.dotted";
  relay.color = KitColor::indigo;
  relay.title = "Wendrel Relay";
  relay.detail =
      "With this Mac signed in to Wendrel, your devices can reach it away from home without Tailscale, directly or "
      "through Wendrel's relay. Any device paired with this Mac can come in; a new one is added on its first "
      "connection and you get a notification. Remove blocks it until it connects again at home or through "
      "Tailscale, and turns off its Can unlock; to shut a lost device out everywhere, change the pairing token. "
      "Each device chooses how it connects in App Settings \u2192 Macs.";
  c.away.push_back(std::move(relay));
  c.away.push_back(settingsButton(
      "key.fill", KitColor::orange, "Change pairing token",
      m.tokenNotice.get().value_or(
          "Every device stops connecting until it gets the new token. If iCloud pairing is on, devices signed in to "
          "your Apple ID get it by themselves, so take a lost device off your Apple ID first; any other device pairs "
          "again with the dot code. A removed device keeps getting Wendrel notifications until it signs out of its "
          "Wendrel account."),
      "Change\u2026", SettingsAction::changeToken));
  for (auto& row : trustedRows(m.trustedDevices.get())) c.away.push_back(std::move(row));
  for (auto* card : {&c.general, &c.updates, &c.terminal, &c.away}) settingsDividers(*card);
  return c;
}

void SettingsContent::confirmTokenChange(DashboardModel& model) {
  const auto change = model.onChangeToken.get();
  model.tokenNotice = change ? change() : std::nullopt;
}

}  // namespace corvane
