// Opening the Mac's items and launching its apps as tabs: the run finds the
// app, brings up its window, waits for it in fixed polls and hands it to
// adoption on the serial chain; every failure is answered to the requester in
// a short English sentence. The tab gate for new windows of apps a device
// already watches.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <filesystem>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Desk/AppLocator.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Tabs/WorkspaceOpen.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

namespace app_launching {

// Answers the run's request mark in `appOpenings` on every way out.
class OpeningMark {
 public:
  OpeningMark(Box<AppOpenings>& box, std::string bundleId) : box_(box), bundleId_(std::move(bundleId)) {
    box_.with([&](AppOpenings& o) { o = o.requesting(bundleId_); });
  }
  ~OpeningMark() {
    box_.with([&](AppOpenings& o) { o = o.answered(bundleId_); });
  }
  OpeningMark(const OpeningMark&) = delete;
  OpeningMark& operator=(const OpeningMark&) = delete;

 private:
  Box<AppOpenings>& box_;
  std::string bundleId_;
};

struct Listing {
  std::vector<WindowInfo> windows;
  std::optional<std::string> failure;
};

boost::asio::awaitable<Listing> listAll(std::shared_ptr<WindowCapturer> lister) {
  Listing out;
  if (!lister) co_return out;
  try {
    const auto listing = co_await lister->listWindows();
    if (listing.ok())
      out.windows = listing.value();
    else
      out.failure = listing.failure().description();
  } catch (const std::exception& e) {
    out.failure = e.what();
  }
  co_return out;
}

boost::asio::awaitable<bool> isStandard(std::shared_ptr<platform::Accessibility> ax, WindowInfo w) {
  if (!ax) co_return false;
  const bool standard = co_await WindowAdapter::isStandardWindow(
      *ax, int32_t(w.pid), w.title, platform::Size{double(w.width), double(w.height)});
  co_return standard;
}

bool isPlaceholder(const std::string& name) {
  return name.size() > 8 && name.front() == '.' && name.ends_with(".icloud");
}

}  // namespace app_launching

namespace al = app_launching;

boost::asio::awaitable<std::string> WindowTabs::downloaded(platform::Workspace& workspace, std::string path) {
  namespace fs = std::filesystem;
  const fs::path asked(path);
  const auto name = asked.filename().string();
  const bool placeholder = al::isPlaceholder(name);
  const std::string real =
      placeholder ? (asked.parent_path() / name.substr(1, name.size() - 1 - 7)).string() : path;
  const auto status = workspace.ubiquitousItemStatus(real);
  if (!placeholder && (!status || !status->isUbiquitous ||
                       status->downloadingStatus == platform::UbiquitousDownloadStatus::current))
    co_return real;
  workspace.startDownloadingUbiquitousItem(real);
  for (int check = 0; check < downloadChecks; ++check) {
    co_await after(downloadStep);
    const auto now = workspace.ubiquitousItemStatus(real);
    if (now && now->downloadingStatus == platform::UbiquitousDownloadStatus::current) co_return real;
    std::error_code ec;
    if (placeholder && fs::exists(real, ec)) co_return real;
  }
  co_return real;
}

void WindowTabs::announceItemOpening(const std::string& bundleId, const std::string& appPath,
                                     const std::set<int64_t>& running, ViewerId to) {
  if (core_.viewerIsAgent(to)) return;
  for (const auto& t : tabs())
    if (t->info && running.contains(t->info->pid)) return;
  const auto appName = std::filesystem::path(appPath).stem().string();
  sm::AppOpening notice;
  notice.name = appName;
  notice.bundleId = bundleId;
  notice.done = false;
  core_.channel->send(to, notice);
  core_.log("'" + appName + "' abrindo um arquivo · avisado a " + core_.deviceName(to));
}

boost::asio::awaitable<void> WindowTabs::openItemAndAdopt(std::string path, ViewerId requester, ConductorID identity,
                                                          std::optional<std::string> requestId) {
  auto self = shared_from_this();
  const auto services = launching_;
  if (!services->workspace) co_return;
  auto& workspace = *services->workspace;

  const std::string local = co_await downloaded(workspace, path);
  const std::string item = std::filesystem::path(local).filename().string();
  std::error_code ec;
  if (!std::filesystem::exists(local, ec)) {
    core_.log("'" + item + "' não está mais na Mesa");
    tellOpenFailed(requester, requestId, std::nullopt, std::nullopt, "'" + item + "' is not on the desk any more");
    co_return;
  }
  const auto appUrl = workspace.urlForApplicationToOpen(local);
  if (!appUrl) {
    core_.log("nenhum app abre '" + item + "'");
    tellOpenFailed(requester, requestId, std::nullopt, std::nullopt, "no app on this Mac opens '" + item + "'");
    co_return;
  }
  const auto bundleIdOf = workspace.bundleIdentifier(*appUrl);
  const std::string bundleId = bundleIdOf ? *bundleIdOf : std::filesystem::path(*appUrl).filename().string();

  std::set<int64_t> running;
  for (const auto& app : workspace.runningApplications())
    if (app.bundleIdentifier == bundleId && !app.isTerminated && app.processIdentifier >= 1)
      running.insert(app.processIdentifier);
  std::set<int64_t> before;
  for (const auto& w : (co_await al::listAll(lister_)).windows)
    if (running.contains(w.pid)) before.insert(w.id);

  const al::OpeningMark mark(appOpenings, bundleId);
  announceItemOpening(bundleId, *appUrl, running, requester);

  std::vector<std::string> files(1, local);
  const auto opened = co_await workspaceOpen(workspace, std::move(files), *appUrl, platform::OpenConfiguration{false});
  if (!opened.app) {
    const auto description = opened.error ? opened.error->description : std::string("unknown error");
    core_.log("erro ao abrir '" + item + "': " + description);
    tellOpenFailed(requester, requestId, bundleId, std::nullopt, "'" + item + "' did not open: " + description);
    co_return;
  }
  const int64_t pid = opened.app->processIdentifier;
  const auto aspect = lastAspect.get();

  // One count serves both misses: no window at all, and only windows it had.
  for (int attempts = 0;;) {
    co_await after(pollStep);
    const auto listing = co_await al::listAll(lister_);
    std::vector<WindowInfo> standard;
    for (const auto& w : listing.windows)
      if (w.pid == pid && co_await al::isStandard(services->accessibility, w)) standard.push_back(w);
    if (standard.empty()) {
      if (attempts == itemListings - 1) {
        core_.log("'" + bundleId + "' não abriu janela para '" + item + "' a tempo");
        tellOpenFailed(requester, requestId, bundleId, std::nullopt, "'" + bundleId + "' opened no window in time");
        co_return;
      }
      ++attempts;
      continue;
    }
    const auto fresh = std::find_if(standard.begin(), standard.end(),
                                    [&](const WindowInfo& w) { return !before.contains(w.id); });
    if (fresh == standard.end() && attempts < itemFreshListings) {
      ++attempts;
      continue;
    }
    const WindowInfo window = fresh != standard.end() ? *fresh : standard.front();
    if (fresh == standard.end()) core_.log("'" + bundleId + "' abriu '" + item + "' numa janela que já tinha");
    std::weak_ptr<WindowTabs> weak = weak_from_this();
    TabLaunching::Adoption adoption{window, bundleId, requester, identity, aspect, true, requestId};
    core_.serial.enqueue([weak, adoption]() -> boost::asio::awaitable<void> {
      auto tabs = weak.lock();
      if (!tabs || !tabs->launching_->adoptLaunchedWindow) co_return;
      const auto services = tabs->launching_;
      tabs.reset();
      co_await services->adoptLaunchedWindow(adoption);
    });
    co_return;  // the mark is answered right after the job was queued, not awaited
  }
}

boost::asio::awaitable<void> WindowTabs::launchAndOpen(std::string bundleId, ViewerId requester, ConductorID identity,
                                                       bool adapt, std::optional<std::string> requestId) {
  auto self = shared_from_this();
  const auto services = launching_;
  if (!services->workspace) co_return;
  auto& workspace = *services->workspace;

  const auto located = AppLocator::locate(workspace, bundleId);
  if (!located) {
    core_.log("'" + bundleId + "' não encontrado para lançar");
    tellOpenFailed(requester, requestId, bundleId, std::nullopt, "no app called '" + bundleId + "' on this Mac");
    co_return;
  }
  if (located->bundleId != bundleId)
    core_.log("'" + bundleId + "' é " + located->bundleId + " em " + located->url);

  std::optional<platform::RunningApplication> app;
  for (const auto& r : workspace.runningApplications())
    if (r.bundleIdentifier == located->bundleId && r.activationPolicy == platform::ActivationPolicy::regular &&
        !r.isTerminated && r.processIdentifier >= 1) {
      app = r;
      break;
    }
  const bool wasRunning = app.has_value();
  if (app) {
    if (services->accessibility && WindowQueries::restoreMinimized(*services->accessibility, app->processIdentifier)) {
      core_.log("'" + bundleId + "' já rodava · desminimizando janela");
    } else {
      core_.log("'" + bundleId + "' já rodava sem janela · reabrindo");
      co_await WindowQueries::reopenApp(workspace, *app);
    }
  } else {
    const auto opened = co_await workspaceOpen(workspace, std::vector<std::string>(), located->url,
                                               platform::OpenConfiguration{false});
    if (!opened.app) {
      const auto description = opened.error ? opened.error->description : std::string("unknown error");
      core_.log("erro ao lançar '" + bundleId + "': " + description);
      tellOpenFailed(requester, requestId, bundleId, std::nullopt, "'" + bundleId + "' did not launch: " + description);
      co_return;
    }
    app = opened.app;
  }

  const int64_t pid = app->processIdentifier;
  const auto aspect = lastAspect.get();
  bool nudged = false;
  for (int attempts = 0;; ++attempts) {
    co_await after(pollStep);
    const bool cancelled = cancelledLaunches.read(
        [&](const CancelledLaunches& c) { return c.isCancelled(bundleId, HostClock::now()); });
    if (cancelled) {
      core_.log("'" + bundleId + "': lançamento cancelado · parei de esperar a janela");
      tellOpenFailed(requester, requestId, bundleId, std::nullopt, "the launch was cancelled");
      co_return;
    }
    const auto current = tabs();
    if (std::any_of(current.begin(), current.end(), [&](const auto& t) { return t->info && t->info->pid == pid; })) {
      core_.log("'" + bundleId + "': o app já tem aba · parei de esperar a janela");
      co_return;
    }
    const auto listing = co_await al::listAll(lister_);
    const std::string note = listing.failure ? "a lista falhou: " + *listing.failure
                                             : std::to_string(listing.windows.size()) + " janela(s) na lista";
    std::vector<WindowInfo> own;
    for (const auto& w : listing.windows)
      if (w.pid == pid) own.push_back(w);
    std::optional<WindowInfo> window;
    for (const auto& w : own)
      if (co_await al::isStandard(services->accessibility, w)) {
        window = w;
        break;
      }
    if (!window && !own.empty()) window = own.front();
    if (window) {
      std::weak_ptr<WindowTabs> weak = weak_from_this();
      TabLaunching::Adoption adoption{*window, bundleId, requester, identity, aspect, adapt, requestId};
      core_.serial.enqueue([weak, adoption]() -> boost::asio::awaitable<void> {
        auto tabs = weak.lock();
        if (!tabs || !tabs->launching_->adoptLaunchedWindow) co_return;
        const auto services = tabs->launching_;
        tabs.reset();
        co_await services->adoptLaunchedWindow(adoption);
      });
      co_return;
    }
    if (attempts == launchPolls - 1) {
      std::string onscreen = "[";
      if (services->windowServer) {
        const auto ids = WindowQueries::onscreenWindowIds(*services->windowServer, pid);
        for (std::size_t i = 0; i < ids.size(); ++i) onscreen += (i ? ", " : "") + std::to_string(ids[i]);
      }
      onscreen += "]";
      core_.log("'" + bundleId + "' não abriu janela a tempo · pid " + std::to_string(pid) + " · " + note +
                " · janelas do pid na tela: " + onscreen);
      tellOpenFailed(requester, requestId, bundleId, std::nullopt, "'" + bundleId + "' opened no window in time");
      co_return;
    }
    if (!wasRunning && !nudged && attempts >= nudgeFromPoll) {
      const auto now = workspace.runningApplication(platform::Pid(pid));
      if (now && now->isFinishedLaunching) {
        core_.log("'" + bundleId + "' abriu sem janela · trazendo para a frente para abrir uma");
        co_await WindowQueries::reopenApp(workspace, *now);
        nudged = true;
      }
    }
  }
}

void WindowTabs::whenTabbable(const AppWindow& window, std::function<void()> then) {
  if (core_.conductorIsAgent() || !hasAppTab(window.pid)) {
    then();
    return;
  }
  const auto services = launching_;
  if (services->awaitVerdict) {
    services->awaitVerdict(window, HostClock::now() + verdictWait, std::move(then));
    return;
  }
  // Without a verdict waiter the window is treated as one whose verdict is
  // still incomplete at the deadline.
  schedule(core_.context.get_executor(), verdictWait, std::move(then));
}

}  // namespace corvane
