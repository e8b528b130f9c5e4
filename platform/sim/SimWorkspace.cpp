// Apps: installed and running applications, launching, opening documents,
// activation and quitting.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "CorvaneCore/Async.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace json = boost::json;

static std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

static PlatformError cocoaError(const Fault& f, const std::string& fallback) {
  return {"NSCocoaErrorDomain", f.code, f.description.empty() ? fallback : f.description};
}

RunningApplication SimMac::State::launchLocked(SimApp& app, std::vector<std::function<void()>>& after) {
  SimRunning r;
  Pid pid = nextPid++;
  while (runningApp(pid)) pid = nextPid++;
  r.info.processIdentifier = pid;
  if (!app.installed.bundleIdentifier.empty()) r.info.bundleIdentifier = app.installed.bundleIdentifier;
  r.info.localizedName = app.installed.name;
  r.info.bundlePath = app.installed.path;
  r.info.executablePath = app.executablePath.empty()
                              ? app.installed.path + "/Contents/MacOS/" + app.installed.name
                              : app.executablePath;
  r.info.activationPolicy = app.installed.activationPolicy;
  r.info.isFinishedLaunching = app.launchDelay <= HostClock::duration::zero();
  r.finishesLaunchingAt = HostClock::now() + app.launchDelay;
  r.installedPath = app.installed.path;
  r.responseTime = app.responseTime;
  r.launchNoticeSent = false;
  buildMenuBarLocked(r);
  running.push_back(r);
  // The finished-launching notice comes when the launch delay has passed.
  std::weak_ptr<SimMac> weak = self;
  State* s = this;
  corvane::schedule(ctx.get_executor(), app.launchDelay, [weak, s] {
    auto mac = weak.lock();
    if (!mac) return;
    std::vector<std::function<void()>> later;
    {
      std::lock_guard l(s->mutex);
      s->finishLaunchesLocked(later);
    }
    postAll(s->ctx, std::move(later));
  });
  note("launch", {{"pid", pid}, {"bundleId", app.installed.bundleIdentifier}});
  auto info = r.info;
  for (auto& fn : willLaunchObservers) after.push_back([fn, info] { fn(info); });
  for (auto& fn : launchObservers) after.push_back([fn, info] { fn(info); });
  return info;
}

WindowNumber SimMac::State::openWindowLocked(SimRunning& app, const std::string& title,
                                             std::vector<std::function<void()>>* after) {
  SimApp* inst = installedAt(app.installedPath);
  SimWindow w;
  w.pid = app.info.processIdentifier;
  w.title = title;
  Rect b = inst ? inst->newWindowBounds : Rect{120, 120, 720, 520};
  int offset = 22 * (app.documentCount % 8);
  if (auto* on = app.newWindowDisplay ? display(app.newWindowDisplay) : nullptr) {
    const Rect area = displayBounds(*on);
    if (!area.isEmpty()) b = Rect{area.x + 40, area.y + 60, b.width, b.height};
  }
  w.bounds = b.offsetBy(offset, offset);
  ++app.documentCount;
  if (inst) {
    w.elements = inst->newWindowElements;
    w.subrole = inst->newWindowSubrole;
  }
  if (simKeepsAppZoom(app.info.bundleIdentifier)) w.zoom = app.appZoom;
  addTitleButtons(w);
  SimWindow& added = addWindow(std::move(w));
  for (auto& e : added.elements)
    if (e.isText()) {
      added.focused = e.id;
      break;
    }
  app.keyWindow = added.number;
  note("window.open", {{"window", added.number}, {"pid", added.pid}, {"title", added.title}});
  if (after) windowNoticeLocked(added, AX::windowCreatedNotification, *after);
  return added.number;
}

void SimMac::State::activateLocked(Pid pid, std::vector<std::function<void()>>& after) {
  auto* r = runningApp(pid);
  if (!r) return;
  r->info.isHidden = false;
  if (frontmost == pid) return;
  if (auto* old = runningApp(frontmost)) old->info.isActive = false;
  frontmost = pid;
  r->info.isActive = true;
  // The app's windows come forward, key window first.
  std::vector<WindowNumber> mine;
  for (auto& w : windows)
    if (w.pid == pid && w.layer == 0) mine.push_back(w.number);
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) raise(*it);
  if (r->keyWindow) raise(r->keyWindow);
  note("activate", {{"pid", pid}});
  auto info = r->info;
  for (auto& fn : activateObservers) after.push_back([fn, info] { fn(info); });
  changed();
}

void SimMac::State::terminateLocked(Pid pid, std::vector<std::function<void()>>& after) {
  auto* r = runningApp(pid);
  if (!r) return;
  r->info.isTerminated = true;
  r->info.isActive = false;
  windows.erase(std::remove_if(windows.begin(), windows.end(), [&](auto& w) { return w.pid == pid; }), windows.end());
  auto info = r->info;
  running.erase(std::remove_if(running.begin(), running.end(),
                               [&](auto& x) { return x.info.processIdentifier == pid; }),
                running.end());
  if (frontmost == pid) {
    frontmost = 0;
    for (auto& x : running)
      if (x.info.activationPolicy == ActivationPolicy::regular) {
        frontmost = x.info.processIdentifier;
        x.info.isActive = true;
        break;
      }
  }
  std::erase_if(openMenus, [&](const SimOpenMenu& m) { return m.pid == pid; });
  std::erase_if(panels, [&](const SimPanel& p) { return p.pid == pid; });
  std::erase_if(messagingTimeouts, [&](const auto& t) { return t.first.pid == pid; });
  note("terminate", {{"pid", pid}});
  if (SimApp* app = installedAt(info.bundlePath.value_or("")); app && app->installed.bundleIdentifier == SimTerminalRuns::bundleIdentifier)
    terminalRuns->endAll();
  for (auto& fn : terminateObservers) after.push_back([fn, info] { fn(info); });
  changed();
  kickStreamsLocked(after);
}

std::vector<InstalledApplication> SimMac::installedApplications() {
  std::lock_guard l(s_->mutex);
  std::vector<InstalledApplication> out;
  for (auto& a : s_->apps) out.push_back(a.installed);
  return out;
}

std::optional<std::string> SimMac::bundleIdentifier(const std::string& appPath) {
  std::lock_guard l(s_->mutex);
  auto* a = s_->installedAt(appPath);
  if (!a || a->installed.bundleIdentifier.empty()) return std::nullopt;
  return a->installed.bundleIdentifier;
}

std::optional<std::string> SimMac::urlForApplication(const std::string& bundleId) {
  std::lock_guard l(s_->mutex);
  for (auto& a : s_->apps)
    if (!a.installed.bundleIdentifier.empty() && lower(a.installed.bundleIdentifier) == lower(bundleId))
      return a.installed.path;
  return std::nullopt;
}

std::optional<std::string> SimMac::urlForApplicationToOpen(const std::string& filePath) {
  std::string ext = lower(std::filesystem::path(filePath).extension().string());
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::lock_guard l(s_->mutex);
  for (auto& a : s_->apps)
    for (auto& d : a.installed.documentExtensions)
      if (d == ext || d == "*") return a.installed.path;
  return std::nullopt;
}

std::vector<RunningApplication> SimMac::runningApplications() {
  std::lock_guard l(s_->mutex);
  std::vector<RunningApplication> out;
  auto now = HostClock::now();
  for (auto& r : s_->running) {
    auto info = r.info;
    info.isFinishedLaunching = now >= r.finishesLaunchingAt;
    out.push_back(info);
  }
  return out;
}

std::optional<RunningApplication> SimMac::runningApplication(Pid pid) {
  std::lock_guard l(s_->mutex);
  auto* r = s_->runningApp(pid);
  if (!r) return std::nullopt;
  auto info = r->info;
  info.isFinishedLaunching = HostClock::now() >= r->finishesLaunchingAt;
  return info;
}

std::optional<RunningApplication> SimMac::frontmostApplication() {
  Pid p;
  {
    std::lock_guard l(s_->mutex);
    p = s_->frontmost;
  }
  return runningApplication(p);
}

// Launches the app at `appPath` or reopens it; opens `files` in it. The
// completion comes after the app's launch delay (or the injected latency).
static void openCommon(SimMac& mac, SimMac::State& s, const std::vector<std::string>& files,
                       const std::string& appPath, OpenConfiguration config, Completion<RunningApplication> done,
                       const std::string& op) {
  std::vector<std::function<void()>> after;
  HostClock::duration wait{};
  std::function<void()> finish;
  {
    std::lock_guard l(s.mutex);
    SimApp* app = s.installedAt(appPath);
    std::optional<Fault> f = s.fault(op);
    if (!app || f) {
      PlatformError err = f ? cocoaError(*f, "The application could not be launched.")
                            : PlatformError{"NSCocoaErrorDomain", 4, "The application can’t be found."};
      s.note(op + ".failed", {{"path", appPath}, {"error", err.description}});
      wait = s.delay(op);
      finish = [done, err] { done(err); };
    } else {
      for (auto& file : files)
        if (!std::filesystem::exists(file)) {
          PlatformError err{"NSCocoaErrorDomain", 260,
                            "The file “" + std::filesystem::path(file).filename().string() + "” couldn’t be opened because there is no such file."};
          s.note(op + ".failed", {{"path", file}, {"error", err.description}});
          finish = [done, err] { done(err); };
          break;
        }
      if (!finish) {
        SimRunning* r = nullptr;
        for (auto& x : s.running)
          if (x.installedPath == appPath && !x.info.isTerminated) r = &x;
        bool launched = false;
        Pid pid;
        if (!r) {
          pid = s.launchLocked(*app, after).processIdentifier;
          launched = true;
        } else {
          pid = r->info.processIdentifier;
        }
        wait = launched ? app->launchDelay : HostClock::duration::zero();
        wait += s.delay(op);
        bool opensWindow = app->opensWindowOnLaunch;
        json::array fileList;
        for (auto& f2 : files) fileList.push_back(json::string(f2));
        json::object detail{{"path", appPath}, {"pid", pid}, {"files", fileList}, {"activates", config.activates}};
        if (config.hides) detail["hides"] = true;
        if (!config.addsToRecentItems) detail["addsToRecentItems"] = false;
        s.note(op, std::move(detail));
        // The Terminal app runs each ".command" file it opens on a terminal of its own.
        if (app->installed.bundleIdentifier == SimTerminalRuns::bundleIdentifier)
          for (const auto& file : files) {
            if (!file.ends_with(".command")) continue;
            std::string error;
            if (auto child = s.terminalRuns->run(file, &error))
              s.note("terminal.run", {{"path", file}, {"pid", static_cast<int64_t>(*child)}});
            else
              s.note("terminal.run.failed", {{"path", file}, {"error", error}});
          }
        auto weak = mac.weak_from_this();
        finish = [weak, &s, pid, files, launched, opensWindow, config, done] {
          auto self = weak.lock();
          if (!self) return;
          std::vector<std::function<void()>> later;
          std::optional<RunningApplication> info;
          {
            std::lock_guard l2(s.mutex);
            SimRunning* r2 = s.runningApp(pid);
            if (r2) {
              bool hasWindow = false;
              for (auto& w : s.windows)
                if (w.pid == pid && w.layer == 0) hasWindow = true;
              SimApp* inst = s.installedAt(r2->installedPath);
              const std::string mode = inst ? inst->opensDocuments : std::string("newWindow");
              const bool reopens = !inst || inst->reopenOpensWindow;
              std::vector<std::string> titles;
              for (auto& file : files) {
                // A single-window app shows the document in the window it has.
                if (mode == "none" || (mode == "sameWindow" && (hasWindow || !titles.empty()))) continue;
                titles.push_back(std::filesystem::path(file).filename().string());
              }
              if (files.empty() && ((launched && opensWindow) || (!launched && !hasWindow && reopens)))
                titles.push_back("Untitled");
              const auto delay = inst ? inst->windowDelay : HostClock::duration::zero();
              if (delay <= HostClock::duration::zero()) {
                for (auto& title : titles) s.openWindowLocked(*r2, title, &later);
              } else if (!titles.empty()) {
                auto st = &s;
                corvane::schedule(s.ctx.get_executor(), delay, [weak, st, pid, titles] {
                  auto mac = weak.lock();
                  if (!mac) return;
                  std::vector<std::function<void()>> opened;
                  {
                    std::lock_guard l3(st->mutex);
                    SimRunning* r3 = st->runningApp(pid);
                    if (!r3) return;
                    for (auto& title : titles) st->openWindowLocked(*r3, title, &opened);
                    st->kickStreamsLocked(opened);
                  }
                  postAll(st->ctx, std::move(opened));
                });
              }
              if (files.empty() && !launched && hasWindow) {
                for (auto& w : s.windows)
                  if (w.pid == pid && w.minimized) {
                    w.minimized = false;
                    break;
                  }
              }
              if (config.hides) r2->info.isHidden = true;
              if (config.activates) s.activateLocked(pid, later);
              s.kickStreamsLocked(later);
              info = r2->info;
              info->isFinishedLaunching = true;
            }
          }
          postAll(s.ctx, std::move(later));
          if (info)
            done(*info);
          else
            done(PlatformError{"NSCocoaErrorDomain", 3072, "The application quit before it finished launching."});
        };
      }
    }
  }
  postAll(s.ctx, std::move(after));
  corvane::schedule(s.ctx.get_executor(), wait, std::move(finish));
}

void SimMac::openApplication(const std::string& appPath, OpenConfiguration config,
                             Completion<RunningApplication> done) {
  openCommon(*this, *s_, {}, appPath, config, std::move(done), "workspace.launch");
}

void SimMac::open(const std::vector<std::string>& files, const std::string& appPath, OpenConfiguration config,
                  Completion<RunningApplication> done) {
  openCommon(*this, *s_, files, appPath, config, std::move(done), "workspace.open");
}

std::vector<int> SimMac::terminalRuns() {
  std::vector<int> out;
  for (pid_t pid : s_->terminalRuns->live()) out.push_back(static_cast<int>(pid));
  return out;
}

void SimMac::setActivationDelay(Pid pid, corvane::HostClock::duration d) {
  std::lock_guard l(s_->mutex);
  if (auto* r = s_->runningApp(pid)) r->activationDelay = d;
}

bool SimMac::activate(Pid pid) {
  std::vector<std::function<void()>> after;
  bool ok;
  {
    std::lock_guard l(s_->mutex);
    ok = s_->runningApp(pid) && !s_->fault("workspace.activate", pid);
    if (ok && s_->runningApp(pid)->activationDelay > corvane::HostClock::duration::zero()) {
      s_->note("activate.asked", {{"pid", pid}});
      std::weak_ptr<SimMac> weak = weak_from_this();
      auto* st = s_.get();
      corvane::schedule(s_->ctx.get_executor(), s_->runningApp(pid)->activationDelay, [weak, st, pid] {
        auto mac = weak.lock();
        if (!mac) return;
        std::vector<std::function<void()>> later;
        {
          std::lock_guard l2(st->mutex);
          if (!st->runningApp(pid)) return;
          st->activateLocked(pid, later);
          st->kickStreamsLocked(later);
        }
        postAll(st->ctx, std::move(later));
      });
      return true;
    }
    if (ok) {
      s_->activateLocked(pid, after);
      s_->kickStreamsLocked(after);
    }
  }
  postAll(s_->ctx, std::move(after));
  return ok;
}

bool SimMac::terminate(Pid pid) {
  std::vector<std::function<void()>> after;
  bool delivered;
  {
    std::lock_guard l(s_->mutex);
    auto* r = s_->runningApp(pid);
    delivered = r != nullptr;
    if (r) {
      SimApp* app = s_->installedAt(r->installedPath);
      if (app && app->refusesQuit) {
        s_->note("quit.refused", {{"pid", pid}});
      } else {
        s_->note("quit", {{"pid", pid}});
        s_->terminateLocked(pid, after);
      }
    }
  }
  postAll(s_->ctx, std::move(after));
  return delivered;
}

bool SimMac::forceTerminate(Pid pid) {
  std::vector<std::function<void()>> after;
  bool ok;
  {
    std::lock_guard l(s_->mutex);
    ok = s_->runningApp(pid) != nullptr;
    if (ok) {
      s_->note("forceQuit", {{"pid", pid}});
      s_->terminateLocked(pid, after);
    }
  }
  postAll(s_->ctx, std::move(after));
  return ok;
}

bool SimMac::hide(Pid pid) {
  std::vector<std::function<void()>> after;
  bool ok;
  {
    std::lock_guard l(s_->mutex);
    auto* r = s_->runningApp(pid);
    ok = r != nullptr;
    if (r) {
      r->info.isHidden = true;
      s_->note("hide", {{"pid", pid}});
      s_->changed();
      s_->kickStreamsLocked(after);
    }
  }
  postAll(s_->ctx, std::move(after));
  return ok;
}

void SimMac::addCloudItem(const std::string& path, std::string contents, HostClock::duration downloadTime,
                          bool withPlaceholder) {
  State::CloudItem item;
  item.contents = std::move(contents);
  item.downloadTime = downloadTime;
  if (withPlaceholder) {
    std::filesystem::path p(path);
    auto placeholder = p.parent_path() / ("." + p.filename().string() + ".icloud");
    std::ofstream(placeholder) << "";
    item.placeholder = placeholder.string();
  }
  std::lock_guard l(s_->mutex);
  s_->cloudItems[path] = std::move(item);
}

std::optional<UbiquitousItemStatus> SimMac::ubiquitousItemStatus(const std::string& path) {
  {
    std::lock_guard l(s_->mutex);
    auto it = s_->cloudItems.find(path);
    if (it != s_->cloudItems.end())
      return UbiquitousItemStatus{true, it->second.downloaded ? UbiquitousDownloadStatus::current
                                                              : UbiquitousDownloadStatus::notDownloaded};
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return UbiquitousItemStatus{false, std::nullopt};
}

std::optional<PlatformError> SimMac::startDownloadingUbiquitousItem(const std::string& path) {
  std::lock_guard l(s_->mutex);
  if (auto f = s_->fault("workspace.download"))
    return PlatformError{"NSCocoaErrorDomain", f->code, f->description.empty() ? "The download could not start." : f->description};
  auto it = s_->cloudItems.find(path);
  if (it == s_->cloudItems.end())
    return PlatformError{"NSCocoaErrorDomain", 4, "The file is not an iCloud item."};
  s_->note("download.start", {{"path", path}});
  if (it->second.downloading || it->second.downloaded) return std::nullopt;
  it->second.downloading = true;
  it->second.startedAt = HostClock::now();
  auto weak = weak_from_this();
  auto* s = s_.get();
  corvane::schedule(s_->ctx.get_executor(), it->second.downloadTime, [weak, s, path] {
    auto self = weak.lock();
    if (!self) return;
    std::string contents;
    std::optional<std::string> placeholder;
    {
      std::lock_guard l2(s->mutex);
      auto item = s->cloudItems.find(path);
      if (item == s->cloudItems.end()) return;
      contents = item->second.contents;
      placeholder = item->second.placeholder;
    }
    // The file arrives before the item reads as current.
    std::ofstream(path, std::ios::binary) << contents;
    if (placeholder) {
      std::error_code ec;
      std::filesystem::remove(*placeholder, ec);
    }
    std::lock_guard l2(s->mutex);
    auto item = s->cloudItems.find(path);
    if (item == s->cloudItems.end()) return;
    item->second.downloading = false;
    item->second.downloaded = true;
    s->note("download.done", {{"path", path}});
  });
  return std::nullopt;
}

std::optional<double> SimMac::ubiquitousItemPercentDownloaded(const std::string& path) {
  std::lock_guard l(s_->mutex);
  auto it = s_->cloudItems.find(path);
  if (it == s_->cloudItems.end()) return std::nullopt;
  if (it->second.downloaded) return 100.0;
  if (!it->second.downloading) return std::nullopt;
  const auto total = it->second.downloadTime.count();
  if (total <= 0) return 100.0;
  const double share = double((HostClock::now() - it->second.startedAt).count()) / double(total);
  return std::clamp(share * 100.0, 0.0, 100.0);
}

void SimMac::activateFileViewerSelecting(const std::vector<std::string>& paths) {
  std::lock_guard l(s_->mutex);
  boost::json::array list;
  for (const auto& p : paths) list.emplace_back(p);
  s_->note("workspace.reveal", {{"paths", std::move(list)}});
}

void SimMac::observeLaunch(std::function<void(const RunningApplication&)> fn) {
  std::lock_guard l(s_->mutex);
  s_->launchObservers.push_back(std::move(fn));
}
void SimMac::observeTerminate(std::function<void(const RunningApplication&)> fn) {
  std::lock_guard l(s_->mutex);
  s_->terminateObservers.push_back(std::move(fn));
}
void SimMac::observeActivate(std::function<void(const RunningApplication&)> fn) {
  std::lock_guard l(s_->mutex);
  s_->activateObservers.push_back(std::move(fn));
}

}  // namespace platform::sim
