// An app that starts right after a viewer's input in a mirrored window: the
// viewers of that tab are told it is opening, and told again when nothing
// came of it by the input's deadline.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/SystemPrompt.h"
#include "CorvaneCore/Policies/WindowFollow.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneEngine/Desk/AppsFeed.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

void AppsFeed::appLaunching(const ActivatedApp& app) {
  auto tabs = services_.tabs ? services_.tabs() : nullptr;
  if (!tabs) return;
  const bool systemBundle = services_.runsSystemBundle && services_.runsSystemBundle(app.pid, app.name);
  if (WindowFollow::isSystemSurface(app.name, systemBundle, SystemPromptRule::promptOwners)) return;
  const auto tab = tabs->activeTab();
  if (!tab) return;
  // While the assistant drives, an app that starts is hers unless the tab is fitted.
  if (!tab->adapter && core_.conductorIsAgent()) return;
  std::optional<int64_t> activeTabPid;
  if (tab->id != EngineCore::displayTabId && tab->info) activeTabPid = tab->info->pid;
  const bool excluded = WindowFollow::excludes(app.name, OwnApps::isOwn(app.bundleId), systemBundle,
                                               OwnApps::hiddenOwners(), SystemPromptRule::promptOwners);
  const auto verdict = WindowFollow::verdict(WindowFollow::AppActivated{app.pid}, activeTabPid, excluded,
                                             tabs->lastInputAt.get(), HostClock::now());
  const auto* wait = std::get_if<WindowFollow::AwaitWindow>(&verdict);
  if (!wait) return;
  tabs->announceOpening(app, *tab);
  const auto left = std::max(HostClock::duration::zero(), wait->until - HostClock::now());
  std::weak_ptr<WindowTabs> weakTabs = tabs;
  const int64_t pid = app.pid;
  boost::asio::co_spawn(
      core_.mainQueue().executor(),
      [weakTabs, pid, left]() -> Task<void> {
        (void)co_await afterCountingSleep(left);  // the time left counts the machine's sleep
        auto list = weakTabs.lock();
        if (!list) co_return;
        // A window still awaited may yet become a tab: its own wait ends the opening.
        if (list->awaiting.read([&](const auto& waits) { return waits.contains(pid); })) co_return;
        list->endOpening(pid);
      },
      boost::asio::detached);
}

}  // namespace corvane
