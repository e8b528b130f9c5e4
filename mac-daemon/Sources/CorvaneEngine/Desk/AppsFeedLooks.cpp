// The wallpaper and the light or dark appearance on devices: a new wallpaper
// (found by its small fingerprint after a Space switch, every 60 s, and after
// an appearance switch) is captured once for the largest connected screen and
// sent to the viewers that do not hold that picture; a real appearance switch
// redraws every icon and sends both app lists again.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneEngine/Desk/AppsFeed.h"
#include "platform/DistributedNotifications.h"
#include "platform/Workspace.h"

namespace corvane {

void AppsFeed::observeWallpaper() {
  // The poll keeps the engine's pace: its wake-ups fall every 60 s from here.
  pollFrom_.set(HostClock::now());
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  if (services_.workspace)
    services_.workspace->observeActiveSpaceChange([weak] {
      auto self = weak.lock();
      if (!self || !self->anyViewers()) return;
      self->spawn([weak]() -> Task<void> {
        if (auto* feed = alive(weak)) co_await feed->pushWallpaperIfChanged(false);
      });
    });
}

void AppsFeed::startWallpaperPoll() {
  std::shared_ptr<Watcher> started;
  wallpaperPoll_.with([&](std::shared_ptr<Watcher>& current) {
    if (current) return;
    current = std::make_shared<Watcher>();
    started = current;
  });
  if (!started) return;
  // The first wake-up is the poll's next one since the engine started, not 60 s from now.
  HostClock::duration first = wallpaperPollEvery;
  if (const auto from = pollFrom_.get()) {
    const auto since = (HostClock::now() - *from) % wallpaperPollEvery;
    if (since > HostClock::duration::zero()) first = wallpaperPollEvery - since;
  }
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  spawn([weak, poll = started, first]() -> Task<void> {
    for (auto wait = first;; wait = wallpaperPollEvery) {
      (void)co_await after(wait);
      if (poll->cancelled.load()) co_return;
      auto* self = alive(weak);
      if (!self) co_return;
      if (self->anyViewers()) co_await self->pushWallpaperIfChanged(false);
    }
  });
}

void AppsFeed::stopWallpaperPoll() {
  if (auto stopped = wallpaperPoll_.exchange(nullptr)) stopped->cancelled.store(true);
}

void AppsFeed::observeAppearance() {
  if (!services_.notifications) return;
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  services_.notifications->observe(platform::kInterfaceThemeChangedNotification, [weak] {
    if (auto self = weak.lock()) self->appearanceDidChange();
  });
}

AppsFeed::Task<void> AppsFeed::pushWallpaperIfChanged(bool force) {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  if (!services_.wallpaperProbe) co_return;
  auto probing = services_.wallpaperProbe;
  const auto probe = co_await probing();
  if (!probe || weak.expired()) co_return;
  const bool goesOn = wallpaperProbe_.with([&](std::optional<std::vector<uint8_t>>& stored) {
    const bool had = stored.has_value();
    const bool same = had && *stored == *probe;
    stored = *probe;
    // The first fingerprint only sets the baseline.
    return force || (had && !same);
  });
  if (!goesOn) co_return;

  const auto targets = personTargets();
  if (targets.empty()) co_return;
  std::optional<Viewer::Size> screen;
  for (ViewerId viewer : targets) {
    const auto record = core_.viewer(viewer);
    if (!record || !record->screen) continue;
    const auto side = [](const Viewer::Size& s) { return std::max(s.width, s.height); };
    if (!screen || side(*record->screen) > side(*screen)) screen = record->screen;
  }
  if (!services_.wallpaper) co_return;
  auto capture = services_.wallpaper;
  auto picture = co_await capture(screen, false);
  if (!picture || weak.expired()) co_return;
  const std::string id = HeavyId::ofText(*picture);
  std::vector<ViewerId> sendTo;
  int64_t held = 0;
  for (ViewerId viewer : targets) {
    const bool holds = core_.withViewer(viewer, [&](Viewer& v) {
      const bool same = v.have.wallpaper == id;
      v.have = v.have.having(id, v.have.history);
      return same;
    });
    if (holds) ++held;
    else sendTo.push_back(viewer);
  }
  for (ViewerId viewer : sendTo) core_.channel->send(viewer, sm::Wallpaper{*picture});
  std::string line = "wallpaper mudou · reenviado a " + std::to_string(sendTo.size()) + " aparelho(s)";
  if (held > 0) line += " · " + std::to_string(held) + " já tinha(m)";
  core_.log(line);
}

void AppsFeed::appearanceDidChange() {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  spawn([weak]() -> Task<void> {
    if (auto* self = alive(weak)) co_await self->pushWallpaperForAppearance();
  });
  spawn([weak]() -> Task<void> {
    if (auto* self = alive(weak)) co_await self->pushIconsForAppearance();
  });
}

AppsFeed::Task<void> AppsFeed::pushWallpaperForAppearance() {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  // The first wait counts the machine's sleep, as the icons' does.
  (void)co_await afterCountingSleep(forcedWallpaperAfter);
  if (auto* self = alive(weak)) co_await self->pushWallpaperIfChanged(true);
  if (weak.expired()) co_return;
  (void)co_await after(ordinaryWallpaperAfter);
  if (auto* self = alive(weak)) co_await self->pushWallpaperIfChanged(false);
}

AppsFeed::Task<void> AppsFeed::pushIconsForAppearance() {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  (void)co_await afterCountingSleep(iconsAfterAppearance);
  if (weak.expired()) co_return;
  const std::string look = appearance();
  const bool switched = pushedAppearance_.with([&](std::string& pushed) {
    if (pushed == look) return false;
    pushed = look;
    return true;
  });
  if (!switched) co_return;
  AppIconRenderer::clear();
  sentIcons.set({});
  const auto targets = personTargets();
  if (targets.empty()) co_return;
  std::set<std::string> none;
  auto apps = co_await listApps(true, true, std::move(none));
  if (weak.expired()) co_return;
  auto installed = co_await listInstalled();
  if (weak.expired()) co_return;
  for (ViewerId viewer : targets) {
    core_.channel->send(viewer, sm::Apps{apps, look});
    core_.channel->send(viewer, sm::Installed{installed, look});
  }
  core_.log("aparência mudou para " + look + " · ícones redesenhados e reenviados a " +
            std::to_string(targets.size()) + " aparelho(s)");
}

}  // namespace corvane
