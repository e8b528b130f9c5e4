#include "CorvaneEngine/Desk/AppsFeed.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Desk/AppListingPolicy.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/DistributedNotifications.h"
#include "platform/Workspace.h"

namespace corvane {

namespace apps_feed {

// The first text among the keys of the dictionary, in order.
std::optional<std::string> firstText(const platform::PropertyDictionary& info, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (auto it = info.find(key); it != info.end())
      if (auto text = platform::textValue(it->second)) return text;
  return std::nullopt;
}

// Ascending in the owner's language, case ignored (accents kept). The POSIX
// variant of a locale orders capitals before small letters, so its language
// and country alone are used.
bool namesAscending(std::string_view a, std::string_view b) {
  static std::once_flag once;
  static std::unique_ptr<icu::Collator> collator;
  static std::mutex mutex;  // one collator, not safe for concurrent compares
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale(locale.getLanguage(), locale.getCountry());
    collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) collator.reset();
    else collator->setStrength(icu::Collator::SECONDARY);
  });
  if (collator) {
    std::lock_guard lock(mutex);
    UErrorCode status = U_ZERO_ERROR;
    const auto r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                         icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return r == UCOL_LESS;
  }
  const auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  const auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) < 0;
}

std::string appKey(const platform::RunningApplication& app) {
  if (app.bundleIdentifier && !app.bundleIdentifier->empty()) return *app.bundleIdentifier;
  return "pid." + std::to_string(app.processIdentifier);
}

// FNV-1a, 64 bits.
struct Hasher {
  uint64_t value = 0xcbf29ce484222325ULL;
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      value ^= p[i];
      value *= 0x100000001b3ULL;
    }
  }
  void number(int64_t n) { bytes(&n, sizeof n); }
};

}  // namespace apps_feed

AppsFeed::AppsFeed(EngineCore& core, Services services)
    : core_(core),
      services_(std::move(services)),
      iconRenderer_(AppIconRenderer::launcherSide, services_.workspace),
      installedIconRenderer_(AppIconRenderer::launcherSide, services_.workspace) {
  pushedAppearance_.set(appearance());
}

std::shared_ptr<AppsFeed> AppsFeed::make(EngineCore& core, Services services) {
  std::shared_ptr<AppsFeed> feed(new AppsFeed(core, std::move(services)));
  feed->join();
  return feed;
}

void AppsFeed::join() {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  core_.route(ClientKind::listApps, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::ListApps>();
    if (self && m) self->answerListApps(viewer, m->have, m->appearance);
  });
  core_.route(ClientKind::listInstalled, [weak](ViewerId viewer, const ClientMessage&) {
    if (auto self = weak.lock()) self->answerListInstalled(viewer);
  });
  auto& hooks = core_.hooks;
  hooks.viewersPresent = [weak, before = std::move(hooks.viewersPresent)] {
    if (before) before();
    auto self = weak.lock();
    if (!self) return;
    self->startAppsWatcher();
    self->startWallpaperPoll();
  };
  hooks.viewersAbsent = [weak, before = std::move(hooks.viewersAbsent)] {
    if (before) before();
    auto self = weak.lock();
    if (!self) return;
    self->stopAppsWatcher();
    self->stopWallpaperPoll();
    // The next viewer's first wallpaper comes from its hello; the next probe only sets the baseline.
    self->forgetWallpaperProbe();
  };
  hooks.observeAppLifecycle = [weak] {
    if (auto self = weak.lock()) self->observeAppLifecycle();
  };
  hooks.observeWallpaper = [weak] {
    if (auto self = weak.lock()) self->observeWallpaper();
  };
  hooks.observeAppearance = [weak] {
    if (auto self = weak.lock()) self->observeAppearance();
  };
}

AppsFeed* AppsFeed::alive(const std::weak_ptr<AppsFeed>& weak) {
  auto held = weak.lock();
  return held.get();
}

void AppsFeed::spawn(std::function<Task<void>()> task) {
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

std::string AppsFeed::appearance() const { return iconRenderer_.appearanceName(); }

std::vector<ViewerId> AppsFeed::personTargets() const {
  std::vector<ViewerId> out;
  for (ViewerId id : core_.channel->authedIDs())
    if (!core_.viewerIsAgent(id)) out.push_back(id);
  return out;
}

std::vector<std::string> AppsFeed::folders() const {
  if (!services_.installedDirs.empty()) return services_.installedDirs;
  std::vector<std::string> out{"/Applications", "/System/Applications"};
  if (const char* home = std::getenv("HOME"); home && *home)
    out.push_back((std::filesystem::path(home) / "Applications").string());
  return out;
}

// ---- Requests ----------------------------------------------------------------------------------

void AppsFeed::answerListApps(ViewerId viewer, std::set<std::string> have, std::optional<std::string> asked) {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  spawn([weak, viewer, have = std::move(have), asked = std::move(asked)]() -> Task<void> {
    auto* self = alive(weak);
    if (!self) co_return;
    const std::string now = self->appearance();
    // A device drawn in the other appearance gets every icon again, drawn in the Mac's.
    std::set<std::string> excluding = asked && *asked != now ? std::set<std::string>{} : have;
    const auto record = self->core_.viewer(viewer);
    const bool withIcons = !(record && record->isAgent());
    auto list = co_await self->listApps(withIcons, true, std::move(excluding));
    if (weak.expired()) co_return;
    self->core_.channel->send(viewer, sm::Apps{std::move(list), now});
  });
}

void AppsFeed::answerListInstalled(ViewerId viewer) {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  spawn([weak, viewer]() -> Task<void> {
    auto* self = alive(weak);
    if (!self) co_return;
    auto list = co_await self->listInstalled();
    if (weak.expired()) co_return;
    self->core_.channel->send(viewer, sm::Installed{std::move(list), self->appearance()});
  });
}

// ---- The running apps ---------------------------------------------------------------------------

AppsFeed::Task<std::vector<AppInfo>> AppsFeed::listApps(bool withIcons, bool includeAllIcons,
                                                        std::set<std::string> excludingIcons) {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  auto tabs = services_.tabs ? services_.tabs() : nullptr;
  const auto now = HostClock::now();
  std::set<int64_t> vanished;
  if (tabs)
    tabs->vanishedWindows.read([&](const std::map<int64_t, HostClock::time_point>& marks) {
      for (const auto& [id, at] : marks)
        if (now - at < vanishedWithin) vanished.insert(id);
    });

  std::vector<WindowInfo> windows;
  if (auto lister = tabs ? tabs->lister() : nullptr) {
    try {
      auto listed = co_await lister->listWindows();
      if (listed) windows = listed.value();
    } catch (...) {
      // A lister that broke lists no windows.
    }
    if (weak.expired()) co_return std::vector<AppInfo>{};
  }
  std::erase_if(windows, [&](const WindowInfo& w) { return vanished.contains(w.id); });
  if (services_.sheetIds) {
    const auto sheets = services_.sheetIds(windows);
    std::erase_if(windows, [&](const WindowInfo& w) { return sheets.contains(w.id); });
  }
  if (tabs) tabs->windowCache.set(windows);

  WindowScan scan;
  if (tabs) {
    scan = co_await tabs->windowScan();
    if (weak.expired()) co_return std::vector<AppInfo>{};
  }
  for (auto& [pid, hidden] : scan.hidden)
    std::erase_if(hidden, [&](const WindowScan::Hidden& h) { return vanished.contains(h.id); });

  std::map<int64_t, std::vector<const WindowInfo*>> byPid;
  for (const auto& w : windows) byPid[w.pid].push_back(&w);

  std::vector<platform::RunningApplication> running;
  if (services_.workspace) running = services_.workspace->runningApplications();

  std::vector<AppInfo> out;
  std::vector<std::string> withIcon;
  for (const auto& app : running) {
    const int64_t pid = app.processIdentifier;
    if (app.isTerminated || pid < 1 || pid == services_.hostPid) continue;
    const bool hasWindows = byPid.contains(pid);
    const bool shown = listsApp(app, hasWindows);
    if (!shown || OwnApps::isOwn(app.bundleIdentifier)) continue;

    AppInfo info;
    info.bundleId = apps_feed::appKey(app);
    info.name = app.localizedName && !app.localizedName->empty() ? *app.localizedName : info.bundleId;
    info.pid = pid;
    if (auto it = byPid.find(pid); it != byPid.end()) {
      auto listed = it->second;
      auto depthOf = [&](const WindowInfo* w) {
        auto d = scan.depth.find(w->id);
        return d == scan.depth.end() ? std::numeric_limits<int64_t>::max() : d->second;
      };
      std::stable_sort(listed.begin(), listed.end(),
                       [&](const WindowInfo* a, const WindowInfo* b) { return depthOf(a) < depthOf(b); });
      for (const auto* w : listed) info.windows.push_back({w->id, w->title, false});
    }
    if (auto it = scan.hidden.find(pid); it != scan.hidden.end())
      for (const auto& h : it->second) info.windows.push_back({h.id, h.title, true});

    const bool wanted = withIcons && !excludingIcons.contains(info.bundleId) &&
                        (includeAllIcons || !sentIcons.read([&](const auto& sent) { return sent.contains(info.bundleId); }));
    if (wanted) {
      const platform::Pid owner = app.processIdentifier;
      const std::string key = info.bundleId;
      auto icon = co_await iconRenderer_.base64(owner, key);
      if (weak.expired()) co_return std::vector<AppInfo>{};
      if (icon) {
        info.icon = std::move(icon);
        withIcon.push_back(info.bundleId);
      }
    }
    out.push_back(std::move(info));
  }
  sentIcons.with([&](std::set<std::string>& sent) { sent.insert(withIcon.begin(), withIcon.end()); });
  std::stable_sort(out.begin(), out.end(), &AppsFeed::before);
  co_return out;
}

bool AppsFeed::before(const AppInfo& a, const AppInfo& b) {
  const bool aFinder = a.bundleId == finderBundleId, bFinder = b.bundleId == finderBundleId;
  if (aFinder != bFinder) return aFinder;
  if (aFinder) return false;
  return apps_feed::namesAscending(a.name, b.name);
}

uint64_t AppsFeed::signature(const std::vector<AppInfo>& apps) {
  apps_feed::Hasher h;
  for (const auto& app : apps) {
    h.number(static_cast<int64_t>(app.bundleId.size()));
    h.bytes(app.bundleId.data(), app.bundleId.size());
    h.number(static_cast<int64_t>(app.windows.size()));
    for (const auto& w : app.windows) h.number(w.id);
    h.number(static_cast<int64_t>(app.windows.size()));
    for (const auto& w : app.windows) h.number(w.minimized ? 1 : 0);
  }
  return h.value;
}

AppsFeed::Task<void> AppsFeed::pushAppsIfChanged() {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  std::set<std::string> none;
  auto list = co_await listApps(true, false, std::move(none));
  if (weak.expired()) co_return;
  const uint64_t sig = signature(list);
  const bool changed = appsSignature_.with([&](uint64_t& stored) {
    if (stored == sig) return false;
    stored = sig;
    return true;
  });
  if (!changed) co_return;
  const std::string look = appearance();
  std::optional<std::vector<AppInfo>> bare;
  for (ViewerId viewer : core_.channel->authedIDs()) {
    if (core_.viewerIsAgent(viewer)) {
      if (!bare) {
        bare.emplace();
        for (const auto& app : list) bare->push_back(app.withoutIcon());
      }
      core_.channel->send(viewer, sm::Apps{*bare, look});
    } else {
      core_.channel->send(viewer, sm::Apps{list, look});
    }
  }
}

// ---- The installed apps -------------------------------------------------------------------------

AppsFeed::Task<std::vector<AppInfo>> AppsFeed::listInstalled() {
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  std::vector<AppInfo> out;
  std::set<std::string> taken;
  auto workspace = services_.workspace;
  if (!workspace) co_return out;
  for (const auto& dir : folders()) {
    const auto entries = workspace->folderEntries(dir);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      if (entry.size() <= 4 || !entry.ends_with(".app")) continue;
      const std::string path = (std::filesystem::path(dir) / entry).string();
      const auto bundle = workspace->bundleInfo(path);
      if (!bundle || !bundle->identifier || bundle->identifier->empty()) continue;
      const std::string id = *bundle->identifier;
      if (OwnApps::isOwn(id) || !taken.insert(id).second) continue;
      AppInfo info;
      info.bundleId = id;
      std::optional<std::string> name =
          apps_feed::firstText(bundle->localizedInfo ? *bundle->localizedInfo : bundle->info, {"CFBundleDisplayName"});
      if (!name) name = apps_feed::firstText(bundle->info, {"CFBundleDisplayName", "CFBundleName"});
      info.name = name ? *name : entry.substr(0, entry.size() - 4);
      const std::filesystem::path location = path;
      const std::string key = id;
      info.icon = co_await installedIconRenderer_.base64(location, key);
      if (weak.expired()) co_return std::vector<AppInfo>{};
      out.push_back(std::move(info));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const AppInfo& a, const AppInfo& b) { return apps_feed::namesAscending(a.name, b.name); });
  co_return out;
}

// ---- The watcher and the notices ------------------------------------------------------------------

void AppsFeed::startAppsWatcher() {
  std::shared_ptr<Watcher> started;
  appsWatcher_.with([&](std::shared_ptr<Watcher>& current) {
    if (current) return;
    current = std::make_shared<Watcher>();
    started = current;
  });
  if (!started) return;
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  spawn([weak, watcher = started]() -> Task<void> {
    for (;;) {
      (void)co_await after(watchEvery);
      if (watcher->cancelled.load()) co_return;
      auto* self = alive(weak);
      if (!self) co_return;
      if (!self->anyViewers()) continue;
      co_await self->pushAppsIfChanged();
      if (watcher->cancelled.load() || weak.expired()) co_return;
      if (self->services_.virtualDisplayPresent && self->services_.virtualDisplayPresent()) {
        self->core_.serial.enqueue([weak]() -> Task<void> {
          auto* feed = alive(weak);
          if (!feed || !feed->services_.sendBackIntrudersNow) co_return;
          auto sendBack = feed->services_.sendBackIntrudersNow;
          std::string reason(watcherReason);
          co_await sendBack(std::move(reason));
        });
      }
    }
  });
}

void AppsFeed::stopAppsWatcher() {
  auto stopped = appsWatcher_.exchange(nullptr);
  if (stopped) stopped->cancelled.store(true);
  appsSignature_.set(0);
  sentIcons.set({});
}

bool AppsFeed::watcherRuns() const { return appsWatcher_.get() != nullptr; }

void AppsFeed::observeAppLifecycle() {
  auto workspace = services_.workspace;
  if (!workspace) return;
  std::weak_ptr<AppsFeed> weak = weak_from_this();
  auto push = [weak](const platform::RunningApplication&) {
    auto self = weak.lock();
    if (!self || !self->anyViewers()) return;
    self->spawn([weak]() -> Task<void> {
      if (auto* feed = alive(weak)) co_await feed->pushAppsIfChanged();
    });
  };
  workspace->observeLaunch(push);
  workspace->observeTerminate(push);
  // Only ordinary apps can bring up a window a device would follow.
  workspace->observeWillLaunch([weak](const platform::RunningApplication& app) {
    if (app.processIdentifier <= 0 || app.activationPolicy != platform::ActivationPolicy::regular) return;
    auto self = weak.lock();
    if (!self) return;
    ActivatedApp starting;
    starting.pid = app.processIdentifier;
    starting.name = app.localizedName && !app.localizedName->empty() ? *app.localizedName : std::string(unnamedLaunch);
    starting.bundleId = app.bundleIdentifier;
    self->appLaunching(starting);
  });
}

// ---- The Dock order -------------------------------------------------------------------------------

void AppsFeed::updateDockOrder(const std::vector<std::string>& order, ViewerId from) {
  if (core_.viewerIsAgent(from) || !core_.channel->isAuthed(from)) return;
  const auto stored = services_.dockOrders ? services_.dockOrders->load() : std::vector<std::string>{};
  if (stored == order) return;
  if (services_.dockOrders) services_.dockOrders->save(order);
  core_.log("dock · ordem nova · " + std::to_string(order.size()) + " ícones");
  for (ViewerId viewer : core_.channel->authedIDs()) {
    if (viewer == from || core_.viewerIsAgent(viewer)) continue;
    core_.channel->send(viewer, sm::DockOrder{order});
  }
}

void AppsFeed::sendStoredDockOrder(ViewerId viewer) {
  if (core_.viewerIsAgent(viewer) || !services_.dockOrders) return;
  auto order = services_.dockOrders->load();
  if (!order.empty()) core_.channel->send(viewer, sm::DockOrder{std::move(order)});
}

}  // namespace corvane
