// A device's requests to launch an app, open a Mac item and quit an app, the
// launch's cancel mark, and the adoption of the window a launch or an opening
// brought up as the requesting device's tab.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "CorvaneCore/Agent/DriverRefusal.h"
#include "CorvaneCore/Policies/CancelledLaunches.h"
#include "CorvaneCore/Services/QuitPlan.h"
#include "CorvaneEngine/Desk/AppQuitting.h"
#include "CorvaneEngine/Desk/AppsFeed.h"
#include "CorvaneEngine/Files/FileOpener.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"
#include "CorvaneEngine/Tabs/ItemNames.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/Workspace.h"

namespace corvane {

boost::asio::awaitable<void> WindowTabs::requestLaunch(ViewerId viewer, client::LaunchApp m) {
  auto self = shared_from_this();
  const auto& o = opening();
  const auto device = core_.deviceName(viewer);
  const auto decision = o.decision ? o.decision(viewer, m.takeover) : ViewerPolicy::Decision::proceed;
  switch (decision) {
    case ViewerPolicy::Decision::busy:
      core_.log("lançamento de '" + m.bundleId + "' ignorado: " + device + " não conduz o Mac");
      co_return;
    case ViewerPolicy::Decision::takeOver:
      if (o.takeOver) co_await o.takeOver(viewer);
      break;
    case ViewerPolicy::Decision::proceed:
      core_.claimIfFree(viewer);
      break;
  }
  const auto now = HostClock::now();
  cancelledLaunches.with([&](CancelledLaunches& marks) { marks = marks.clearing(m.bundleId, now); });
  core_.log("lançando '" + m.bundleId + "' a pedido de " + device + (m.adapt ? "" : " · no lugar, no tamanho dela"));
  // The launch polls for seconds: the serial chain does not wait for it.
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  auto task = [weak, bundleId = m.bundleId, viewer, identity = core_.identity(viewer), adapt = m.adapt,
               requestId = m.requestId]() -> boost::asio::awaitable<void> {
    if (auto tabs = weak.lock()) co_await tabs->launchAndOpen(bundleId, viewer, identity, adapt, requestId);
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

boost::asio::awaitable<void> WindowTabs::requestOpenItem(ViewerId viewer, client::OpenItem m) {
  auto self = shared_from_this();
  const auto& o = opening();
  const auto device = core_.deviceName(viewer);
  const auto name = lastPathComponent(m.path);
  const auto decision = o.decision ? o.decision(viewer, m.takeover) : ViewerPolicy::Decision::proceed;
  switch (decision) {
    case ViewerPolicy::Decision::busy: {
      core_.log("abrir '" + name + "' ignorado: " + device + " não conduz o Mac");
      tellOpenFailed(viewer, m.requestId, std::nullopt, std::nullopt,
                     std::string(DriverRefusal::reason(core_.conductorIsAgent())));
      co_return;
    }
    case ViewerPolicy::Decision::takeOver:
      if (o.takeOver) co_await o.takeOver(viewer);
      break;
    case ViewerPolicy::Decision::proceed:
      core_.claimIfFree(viewer);
      break;
  }
  core_.log("abrindo '" + name + "' da Mesa a pedido de " + device);
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  auto task = [weak, path = m.path, viewer, identity = core_.identity(viewer),
               requestId = m.requestId]() -> boost::asio::awaitable<void> {
    if (auto tabs = weak.lock()) co_await tabs->openItemAndAdopt(path, viewer, identity, requestId);
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void WindowTabs::quitApp(const std::string& bundleId, std::optional<int64_t> windowId, ViewerId viewer) {
  const auto& services = launching();
  std::shared_ptr<AppQuitting> quitter = services.appQuitter;
  if (!quitter && services.workspace) quitter = std::make_shared<SystemAppQuitter>(services.workspace);
  // Accessory apps count as copies only while a device shows a window of theirs.
  const auto shown = windowCache.read([](const std::vector<WindowInfo>& cache) {
    std::set<int64_t> pids;
    for (const auto& w : cache) pids.insert(w.pid);
    return pids;
  });
  std::vector<int32_t> instances;
  if (quitter)
    for (const auto p : quitter->instances(bundleId, shown))
      if (p > 0 && p <= std::numeric_limits<int32_t>::max()) instances.push_back(int32_t(p));
  std::optional<int32_t> pid;
  if (windowId)
    if (const auto owner = pidOfWindow(*windowId); owner && *owner > 0 && *owner <= std::numeric_limits<int32_t>::max())
      pid = int32_t(*owner);
  const auto choice = QuitPlan::choose(instances, pid);
  const std::string head = "encerrar '" + bundleId + "'";
  switch (choice.kind) {
    case QuitChoice::Kind::none:
      core_.logRefused(viewer, head + ": nenhum app com esse id");
      return;
    case QuitChoice::Kind::ambiguous:
      core_.logRefused(viewer, head + " recusado: " + std::to_string(choice.pids.size()) + " instâncias abertas e " +
                (windowId ? "a janela " + std::to_string(*windowId) + " não é conhecida" : "nenhuma janela dita"));
      return;
    case QuitChoice::Kind::notACopy:
      core_.logRefused(viewer, head + " recusado: a janela " + std::to_string(windowId.value_or(0)) + " é do pid " +
                std::to_string(choice.pids.front()) + ", que não é uma instância desse app");
      return;
    case QuitChoice::Kind::quit:
      break;
  }
  const std::vector<int64_t> pids(choice.pids.begin(), choice.pids.end());
  if (!mayQuit(pids, bundleId, viewer)) return;
  for (const auto p : choice.pids) {
    const bool accepted = quitter && quitter->quit(p);
    std::string line = head + " (pid " + std::to_string(p);
    if (instances.size() >= 2) line += ", 1 de " + std::to_string(instances.size()) + " instâncias";
    line += accepted ? "): pedido enviado" : "): recusado pelo app";
    core_.log(line);
  }
  afterQuit();
}

void WindowTabs::cancelOpen(ViewerId viewer, std::optional<std::string> bundleId, std::optional<int64_t> windowId) {
  const auto now = HostClock::now();
  if (bundleId) {
    cancelledLaunches.with([&](CancelledLaunches& marks) { marks = marks.marking(*bundleId, now); });
    core_.log(core_.deviceName(viewer) + " cancelou o lançamento de '" + *bundleId + "'");
  }
  if (windowId) {
    // An opening still running for this window and viewer stops at its next
    // check; a tab it already made closes in the job.
    cancelledOpens.with(
        [&](CancelledLaunches& marks) { marks = marks.marking(CancelledLaunches::openKey(*windowId, viewer), now); });
    std::weak_ptr<WindowTabs> weak = weak_from_this();
    core_.serial.enqueue([weak, viewer, id = *windowId]() -> boost::asio::awaitable<void> {
      if (auto tabs = weak.lock()) co_await tabs->closeIfOpened(id, viewer);
    });
  }
}

boost::asio::awaitable<void> WindowTabs::closeIfOpened(int64_t windowId, ViewerId viewer) {
  auto self = shared_from_this();
  const auto now = HostClock::now();
  cancelledOpens.with(
      [&](CancelledLaunches& marks) { marks = marks.clearing(CancelledLaunches::openKey(windowId, viewer), now); });
  const auto tab = tabShowing(windowId);
  if (!tab || !mayClose(*tab, viewer, "cancelar a abertura e fechar")) co_return;
  core_.log(core_.deviceName(viewer) + " cancelou a abertura da janela " + std::to_string(windowId) +
            " · fechando a aba " + std::to_string(tab->id));
  co_await closeTab(tab->id, std::nullopt);
}

std::optional<std::string> WindowTabs::openableItem(ViewerId viewer, const client::OpenItem& m) {
  const auto& given = launching().folderPolicy;
  const auto checked = given ? given->target(m.path) : FolderPolicy::owner().target(m.path);
  std::optional<std::string> reason;
  if (!checked)
    reason = checked.error().reason;
  else if (FileOpener::runs(checked.value(), FileOpener::isExecutableFile(checked.value())))
    reason = std::string(FileOpener::deviceRefused) + lastPathComponent(m.path);
  if (!reason) return checked.value().native();
  core_.log("abrir '" + lastPathComponent(m.path) + "' recusado: " + *reason);
  tellOpenFailed(viewer, m.requestId, std::nullopt, std::nullopt, *reason);
  return std::nullopt;
}

boost::asio::awaitable<void> WindowTabs::adoptLaunchedWindow(TabLaunching::Adoption a) {
  auto self = shared_from_this();
  const auto windowLine = "'" + a.bundleId + "' abriu janela " + std::to_string(a.window.id);
  const auto now = HostClock::now();
  const bool cancelled = cancelledLaunches.with([&](CancelledLaunches& marks) {
    auto consumed = marks.consuming(a.bundleId, now);
    marks = std::move(consumed.rest);
    return consumed.cancelled;
  });
  std::string reason;
  if (cancelled) {
    core_.log(windowLine + " · lançamento cancelado, não vira aba");
    reason = launchCancelledReason;
  } else {
    // The launch passes to whoever drives now under the requester's identity:
    // the requester itself, or its device's new connection.
    if (const auto heir = core_.launchHeir(a.requester, a.identity)) {
      core_.log(windowLine + " · virando aba");
      windowCache.with([&](std::vector<WindowInfo>& cache) {
        for (const auto& w : cache)
          if (w.id == a.window.id) return;
        cache.push_back(a.window);
      });
      OpenRequest request;
      request.windowId = a.window.id;
      request.adapt = a.adapt;
      request.aspect = a.aspect;
      request.forViewer = *heir;
      if (*heir == a.requester) request.requestId = a.requestId;
      co_await openTab(std::move(request));
      if (const auto& forward = launching().bringOpenedAgentWindowForward) forward(a.window.id, *heir);
      co_return;
    }
    core_.log(windowLine + " · quem pediu já não conduz");
    reason = macTakenReason;
  }
  tellOpenFailed(a.requester, a.requestId, a.bundleId, std::nullopt, std::move(reason));
}

}  // namespace corvane
