#include "CorvaneApp/Dashboard/OnboardingAccountContent.h"

#include "CorvaneApp/Dashboard/DashboardModel.h"

namespace corvane {

OnboardingAccountContent::Row OnboardingAccountContent::rodaziRow(OnboardingRodazi status) {
  Row row{"sparkle", KitColor::purple, "Rodazi", "", OnboardingBadge::working};
  switch (status) {
    case OnboardingRodazi::needsAccount:
      row.detail = "Needs your account.";
      row.badge = OnboardingBadge::off;
      break;
    case OnboardingRodazi::installing:
      row.detail = "Getting her ready in the background.";
      row.badge = OnboardingBadge::preparing;
      break;
    case OnboardingRodazi::readyAfterWindows:
      row.detail = "Ready. Turns on when you close the window.";
      row.badge = OnboardingBadge::ready;
      break;
    case OnboardingRodazi::ready:
      row.detail = "Tap her at the bottom of the screen.";
      row.badge = OnboardingBadge::on;
      break;
    case OnboardingRodazi::stopped:
      row.detail = "The install stopped. Retry it in Rodazi's panel.";
      row.badge = OnboardingBadge::stopped;
      break;
    case OnboardingRodazi::waiting:
      row.detail = "Starting in a moment.";
      row.badge = OnboardingBadge::working;
      break;
  }
  return row;
}

OnboardingAccountContent::Install OnboardingAccountContent::installOf(const RodaziModel& assistant) {
  using Kind = RodaziInstaller::State::Kind;
  const auto kind = assistant.installState.get().kind;
  Install install;
  install.installing = kind == Kind::installing;
  install.failed = kind == Kind::failed;
  install.installed = kind == Kind::installed || (assistant.instance && assistant.instance->isInstalled());
  return install;
}

OnboardingAccountContent OnboardingAccountContent::of(const DashboardModel& model, bool isLive) {
  const auto assistant = model.rodazi.get();
  return of(model, isLive, assistant ? installOf(*assistant) : Install{});
}

OnboardingAccountContent OnboardingAccountContent::of(const DashboardModel& model, bool isLive, Install install) {
  OnboardingAccountContent c;
  const auto assistant = model.rodazi.get();
  const auto cloud = assistant ? assistant->cloud.get() : RodaziModel::CloudStatus{};
  c.signedIn = cloud.tokenStored;
  if (!c.signedIn) c.detail = std::string(signedOutDetail);
  else if (cloud.account && cloud.account->account.email && !cloud.account->account.email->empty())
    c.detail = *cloud.account->account.email;

  c.away = {"globe", KitColor::blue, "Away from home",
            c.signedIn ? "Your iPhone finds this Mac anywhere." : "Sign in to use it outside your Wi-Fi.",
            !c.signedIn ? OnboardingBadge::off : model.reach.get().away ? OnboardingBadge::on : OnboardingBadge::working};
  c.alerts = {"bell.fill", KitColor::orange, "Alerts", "Rodazi and Claude reach you with the app closed.",
              c.signedIn ? OnboardingBadge::on : OnboardingBadge::off};
  c.rodaziStatus = OnboardingRodazis::status(c.signedIn, install.installing, install.installed, install.failed,
                                             model.rodaziRelaunchPending.get());
  c.rodazi = rodaziRow(c.rodaziStatus);

  c.isLive = isLive;
  c.menuBarNoteShown = isLive;
  if (isLive) {
    const auto& tabs = model.tabs.get();
    const TabInfo* chosen = nullptr;
    for (const auto& tab : tabs)
      if (tab.id == model.activeTab.get()) {
        chosen = &tab;
        break;
      }
    if (!chosen && !tabs.empty()) chosen = &tabs.front();
    if (chosen) c.live = LiveTab{chosen->id, chosen->app};
  }
  return c;
}

}  // namespace corvane
