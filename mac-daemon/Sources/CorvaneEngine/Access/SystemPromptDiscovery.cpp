// Which on-screen windows the prompt watch shows: the system prompts first,
// then the panels an app floats over a window a viewer holds as a tab.
#include <unistd.h>

#include <unordered_set>

#include "CorvaneCore/Access/ContextMenuRule.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneCore/Policies/TabPanelRule.h"
#include "CorvaneEngine/Access/AXRead.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "CorvanePrivate/CorvaneWindows.h"

namespace corvane {

namespace {

constexpr uint32_t promptDiscoveryListOptions =
    platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements;

}  // namespace

std::optional<std::vector<platform::WindowRecord>> SystemPromptWatch::windowList() const {
  if (!mac_.windowServer) return std::nullopt;
  return mac_.windowServer->copyWindowInfo(promptDiscoveryListOptions, platform::kCGNullWindowID);
}

std::vector<SystemPromptWatch::Found> SystemPromptWatch::promptWindows(const std::vector<Person>& viewers) {
  const auto list = windowList();
  if (!list) return {};
  const int64_t ownPid = mac_.eventTap ? int64_t(mac_.eventTap->hostPid()) : int64_t(::getpid());

  std::set<int64_t> windowIds;
  std::set<int64_t> pids;
  for (const auto& r : *list) {
    if (auto n = r.number()) {
      windowIds.insert(*n);
      if (auto p = r.ownerPid()) pids.insert(*p);
    }
  }
  subroles_.with([&](auto& cache) { std::erase_if(cache, [&](const auto& e) { return !windowIds.contains(e.first); }); });
  systemPids_.with([&](auto& cache) { std::erase_if(cache, [&](const auto& e) { return !pids.contains(e.first); }); });

  const auto ask = finderAsk_.get();
  const auto now = HostClock::now();

  std::vector<Found> prompts;
  for (const auto& r : *list) {
    auto id = r.number();
    auto owner = r.ownerName();
    auto pid = r.ownerPid();
    auto layer = r.layer();
    auto bounds = r.bounds();
    if (!id || !owner || !pid || !layer || !bounds) continue;
    const bool own = *pid == ownPid || OwnApps::isOwnName(owner);
    std::optional<std::string> role;
    if (SystemPromptRule::readsSubrole(*owner, *layer, bounds->size(), own)) {
      std::optional<std::string> bundleId;
      if (mac_.workspace)
        if (auto app = mac_.workspace->runningApplication(platform::Pid(*pid))) bundleId = app->bundleIdentifier;
      if (!OwnApps::isOwnHelper(bundleId)) role = subrole(*id, *pid);
    }
    const std::string title = r.name().value_or("");
    const double alpha = r.alpha().value_or(1);
    std::optional<std::string_view> roleView;
    if (role) roleView = *role;
    if (!SystemPromptRule::isPrompt(*owner, *layer, bounds->size(), own, roleView, title, alpha)) continue;

    Found f;
    f.id = *id;
    f.owner = *owner;
    f.title = title;
    f.frame = *bounds;
    f.pid = *pid;
    f.layer = *layer;
    f.isProtected = SystemPromptRule::isProtected(*owner);
    f.kind = PromptAudience::kind(*owner, *pid, isSystemProcess(*pid), viewers, ask, now);
    if (f.kind != PromptKind::system) f.basePid = *pid;
    prompts.push_back(std::move(f));
  }

  if (verdicts_) {
    WindowVerdicts::Keeping keeping;
    for (const auto& c : candidates(*list)) keeping.emplace(c.id, std::pair{c.frame, c.title});
    verdicts_->forget(keeping);
  }

  std::set<int64_t> promptIds;
  for (const auto& p : prompts) promptIds.insert(p.id);
  for (auto& p : tabPanels(*list))
    if (!promptIds.contains(p.id)) prompts.push_back(std::move(p));
  return prompts;
}

bool SystemPromptWatch::isSystemProcess(int64_t pid) {
  auto cached = systemPids_.read([&](const auto& cache) -> std::optional<bool> {
    auto it = cache.find(pid);
    if (it == cache.end()) return std::nullopt;
    return it->second;
  });
  if (cached) return *cached;
  if (!mac_.workspace) return false;
  auto app = mac_.workspace->runningApplication(platform::Pid(pid));
  // A process that cannot be looked up may still be launching: ask again next time.
  if (!app) return false;
  std::optional<std::string_view> path;
  if (app->executablePath) {
    path = *app->executablePath;
  } else if (app->bundlePath) {
    path = *app->bundlePath;
  }
  const bool answer =
      PromptAudience::isSystemProcess(path, app->activationPolicy == platform::ActivationPolicy::regular);
  systemPids_.with([&](auto& cache) { cache[pid] = answer; });
  return answer;
}

std::string SystemPromptWatch::subrole(int64_t windowId, int64_t pid) {
  auto cached = subroles_.read([&](const auto& cache) -> std::optional<std::string> {
    auto it = cache.find(windowId);
    if (it == cache.end()) return std::nullopt;
    return it->second;
  });
  if (cached) return *cached;
  std::string answer;
  if (mac_.accessibility) {
    if (auto window = CorvaneCopyWindowElement(*mac_.accessibility, pid, windowId))
      answer = axread::text(*mac_.accessibility, *window, platform::AX::subrole).value_or("");
  }
  subroles_.with([&](auto& cache) { cache[windowId] = answer; });
  return answer;
}

std::vector<SystemPromptWatch::Candidate> SystemPromptWatch::candidates(const std::vector<platform::WindowRecord>& list) {
  std::vector<Candidate> out;
  out.reserve(list.size());
  for (const auto& r : list) {
    auto id = r.number();
    auto pid = r.ownerPid();
    auto layer = r.layer();
    auto bounds = r.bounds();
    if (!id || !pid || !layer || !bounds) continue;
    if (auto alpha = r.alpha(); alpha && !(*alpha > 0)) continue;
    out.push_back(Candidate{*id, *pid, *layer, *bounds, r.ownerName().value_or(""), r.name().value_or("")});
  }
  return out;
}

std::vector<SystemPromptWatch::Found> SystemPromptWatch::tabPanels(const std::vector<platform::WindowRecord>& list) {
  const auto all = tabs();
  std::vector<TabWindow> holders;
  for (const auto& t : all)
    if (!t.viewers.empty()) holders.push_back(t);
  if (holders.empty()) {
    lastPanels_.with([](auto& views) { views.clear(); });
    return {};
  }

  std::map<int64_t, platform::Rect> frames;
  for (const auto& r : list) {
    auto id = r.number();
    auto bounds = r.bounds();
    if (id && bounds) frames.emplace(*id, *bounds);
  }
  std::vector<std::pair<int64_t, bool>> pairs;
  pairs.reserve(all.size());
  for (const auto& t : all) pairs.emplace_back(t.windowId, t.isPrompt);
  const auto tabIds = TabPanelRule::tabWindowIds(pairs);
  std::set<int64_t> holderPids;
  for (const auto& h : holders) holderPids.insert(h.pid);

  const auto previous = lastPanels_.get();
  const auto menus = nativeMenuPids();
  const std::unordered_set<int64_t> menuPids(menus.begin(), menus.end());
  const auto knownPanels = filePanelIds();
  std::map<int64_t, Seen> views;

  std::vector<Found> out;
  for (const auto& c : candidates(list)) {
    if (tabIds.contains(c.id)) continue;
    if (!holderPids.contains(c.pid)) continue;
    if (ContextMenuRule::hidesPanel(c.layer, c.pid, menuPids)) continue;
    auto view = seen(c);
    if (!view) {
      auto it = previous.find(c.id);
      if (it == previous.end()) continue;
      view = it->second;
    }
    std::optional<bool> classified;
    if (view->traits) classified = FilePanel::classify(*view->traits).has_value();
    if (TabPanelRule::isFilePanel(c.id, knownPanels, classified)) continue;
    auto found = panel(c, *view, holders, frames);
    if (!found) continue;
    out.push_back(std::move(*found));
    views[c.id] = *view;
  }
  lastPanels_.set(std::move(views));
  return out;
}

std::optional<SystemPromptWatch::Seen> SystemPromptWatch::seen(const Candidate& candidate) {
  if (!TabPanelRule::needsVerdict(candidate.layer, candidate.frame)) return Seen{};
  if (!verdicts_) return std::nullopt;
  auto reading = verdicts_->peek(candidate.id, candidate.pid, candidate.owner);
  if (!reading) return std::nullopt;
  Seen view;
  switch (reading->kind) {
    case WindowReading::read:
      if (!reading->verdict) return std::nullopt;
      view.accessible = true;
      view.kind = reading->verdict->kind;
      view.isAbout = reading->verdict->isAbout;
      view.lights = reading->verdict->lights;
      view.traits = reading->verdict->traits;
      break;
    case WindowReading::partOfWindow:
      view.accessible = false;
      view.isPopover = true;
      break;
    case WindowReading::noWindow:
      view.accessible = false;
      break;
    case WindowReading::unknown:
      break;
  }
  return view;
}

std::optional<SystemPromptWatch::Found> SystemPromptWatch::panel(const Candidate& candidate, const Seen& view,
                                                                 const std::vector<TabWindow>& holders,
                                                                 const std::map<int64_t, platform::Rect>& frames) {
  std::set<ViewerKey> viewers;
  bool covers = false;
  for (const auto& h : holders) {
    if (h.pid != candidate.pid) continue;
    auto tab = frames.find(h.windowId);
    if (tab == frames.end()) continue;
    if (!TabPanelRule::shows(candidate.layer, candidate.frame, tab->second, view.accessible, view.kind, h.adapted,
                             view.isPopover))
      continue;
    covers = true;
    viewers.insert(h.viewers.begin(), h.viewers.end());
  }
  if (!covers) return std::nullopt;
  Found f;
  f.id = candidate.id;
  f.owner = candidate.owner;
  f.title = candidate.title;
  f.frame = candidate.frame;
  f.pid = candidate.pid;
  f.layer = candidate.layer;
  f.isProtected = false;
  f.viewers = std::move(viewers);
  f.kind = view.kind && view.kind->value == WindowKind::tool ? PromptKind::tool : PromptKind::dialog;
  f.basePid = candidate.pid;
  f.floating = view.kind && (view.kind->value == WindowKind::dialog || view.kind->value == WindowKind::tool);
  f.isAbout = view.isAbout;
  f.lights = view.lights;
  return f;
}

}  // namespace corvane
