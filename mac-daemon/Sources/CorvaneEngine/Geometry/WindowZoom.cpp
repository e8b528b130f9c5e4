// Zoom by key presses: the press run, the window the steps are taken back on,
// the zoom ledger and a device's zoom request. Part of WindowZoom.
#include "CorvaneEngine/Geometry/WindowZoom.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <optional>
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "platform/Workspace.h"

namespace corvane {

namespace windowzoomfile {

std::string appName(const Tab& tab) { return tab.info ? tab.info->app : std::string(Tab::noWindowApp); }

// The window a remembered record names, as the press run takes it.
WindowInfo pressTarget(int64_t windowId, const std::string& app, int64_t pid, std::optional<std::string> bundleId) {
  WindowInfo w;
  w.id = windowId;
  w.app = app;
  w.pid = pid;
  w.bundleId = std::move(bundleId);
  return w;
}

ZoomLedger::Window recordOf(const WindowInfo& info, int64_t steps) {
  return ZoomLedger::Window{info.id, info.pid, info.bundleId, info.app, steps};
}

}  // namespace windowzoomfile

std::shared_ptr<WindowZoom> WindowZoom::make(EngineCore& core, Services services) {
  std::shared_ptr<WindowZoom> zoom(new WindowZoom(core, std::move(services)));
  zoom->join();
  return zoom;
}

WindowZoom::WindowZoom(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {
  loadZoomLedger();
}

void WindowZoom::join() {
  std::weak_ptr<WindowZoom> weak = weak_from_this();
  core_.hooks.settleZoomLedger = [weak]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->settleZoomLedger();
  };
  core_.route(ClientKind::tabZoom, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* asked = message.as<client::TabZoom>();
    if (self && asked) self->receiveTabZoom(viewer, asked->id, asked->steps, asked->reset);
  });
}

void WindowZoom::loadZoomLedger() {
  if (!services_.zoomLedgerFile) return;
  auto loaded = ZoomLedger::load(*services_.zoomLedgerFile);
  if (loaded.ok()) {
    zoomLedger.set(loaded.value());
    return;
  }
  loadError_ = loaded.error();
  // The unreadable file is kept beside the new one instead of being
  // overwritten by the first save: it may still hold an earlier run's zoom.
  const auto& file = *services_.zoomLedgerFile;
  auto aside = file;
  aside += ".unreadable";
  std::error_code ec;
  std::filesystem::rename(file, aside, ec);
}

WindowTabs* WindowZoom::tabs() const { return services_.windowTabs ? services_.windowTabs() : nullptr; }

std::shared_ptr<Tab> WindowZoom::tab(int64_t id) const {
  auto* list = tabs();
  return list ? list->tab(id) : nullptr;
}

void WindowZoom::broadcastSnapshot() const {
  if (auto* list = tabs()) list->broadcastSnapshot();
}

void WindowZoom::saveZoomLedger(const ZoomLedger& ledger) {
  if (!services_.zoomLedgerFile) return;
  if (auto failure = ledger.save(*services_.zoomLedgerFile)) core_.log("livro do zoom não gravado: " + *failure);
}

void WindowZoom::changeLedger(const std::function<ZoomLedger(const ZoomLedger&)>& change) {
  const auto next = zoomLedger.with([&](ZoomLedger& l) {
    l = change(l);
    return l;
  });
  saveZoomLedger(next);
}

// ---- Pressing ---------------------------------------------------------------------------

std::string_view WindowZoom::keyText(ZoomKey key) {
  switch (key) {
    case ZoomKey::enlarge: return "=";
    case ZoomKey::shrink: return "-";
    case ZoomKey::actualSize: return "0";
  }
  return "";
}

bool WindowZoom::broughtFront(const ActiveWindowCheck& check) {
  switch (check.kind) {
    case ActiveWindowCheck::Kind::madeMain:
    case ActiveWindowCheck::Kind::broughtForward: return check.took;
    case ActiveWindowCheck::Kind::alreadyActive:
    case ActiveWindowCheck::Kind::panelHasFocus: return true;
  }
  return false;
}

boost::asio::awaitable<ActiveWindowCheck> WindowZoom::activate(std::shared_ptr<WindowInputDelivering> input,
                                                               int64_t pid, int64_t windowId) {
  namespace asio = boost::asio;
  // The run waits for the deliverer's answer however long it takes; the
  // answer may come on any thread and resumes the run on its own executor.
  return asio::async_initiate<decltype(asio::use_awaitable), void(ActiveWindowCheck)>(
      [input = std::move(input), pid, windowId](auto handler) {
        using Handler = decltype(handler);
        struct Answer {
          std::mutex lock;
          std::optional<Handler> waiting;
          explicit Answer(Handler h) : waiting(std::move(h)) {}
          void give(ActiveWindowCheck check) {
            std::optional<Handler> h;
            {
              std::lock_guard<std::mutex> held(lock);
              if (waiting) h.emplace(std::move(*waiting));
              waiting.reset();
            }
            if (!h) return;  // answered already
            auto ex = asio::get_associated_executor(*h);
            asio::post(ex, [h = std::move(*h), check]() mutable { std::move(h)(check); });
          }
          // A deliverer torn down before it ran the activation lets its
          // completion go uncalled: the run then goes on as for a window that
          // did not come forward, instead of leaving the serial chain stuck.
          ~Answer() { give(ActiveWindowCheck::madeMain(false)); }
        };
        auto answer = std::make_shared<Answer>(std::move(handler));
        input->makeActive(pid, windowId, [answer](ActiveWindowCheck check) { answer->give(check); });
      },
      asio::use_awaitable);
}

boost::asio::awaitable<ZoomPress> WindowZoom::press(ZoomKey key, int64_t times, WindowInfo on,
                                                    std::function<void(int64_t)> each) {
  if (times < 1) co_return ZoomPress{};
  const auto stroke = InputInjector::stroke(keyText(key));
  if (!stroke) co_return ZoomPress{};
  const auto command = KeyModifier(KeyModifier::command);
  auto input = services_.windowInput ? services_.windowInput() : nullptr;
  if (input && input->isAvailable()) {
    const auto check = co_await activate(input, on.pid, on.id);
    for (int64_t i = 0; i < times; ++i) {
      // The pauses count a sleep of the Mac; one cut short by cancellation is ignored: the run goes on.
      if (i > 0) co_await afterCountingSleep(pressGap);
      input->key(stroke->code, stroke->unicode, command.cgFlag(), on.pid);
      if (each) each(i);
    }
    co_await afterCountingSleep(pressGap);
    co_return ZoomPress{times, broughtFront(check)};
  }
  const auto front = services_.frontmostApp ? services_.frontmostApp() : std::nullopt;
  if (!front || front->pid != on.pid) {
    core_.log("zoom de '" + on.app + "' não enviado · o app não está na frente e a entrega por janela não existe");
    co_return ZoomPress{};
  }
  for (int64_t i = 0; i < times; ++i) {
    if (i > 0) co_await afterCountingSleep(pressGap);
    // A key that could not be posted is no step: the count and the ledger
    // keep only what reached the app.
    if (!services_.keyStroke || !services_.keyStroke(keyText(key), {command})) co_return ZoomPress{i, std::nullopt};
    if (each) each(i);
  }
  co_return ZoomPress{times, std::nullopt};
}

std::function<void(int64_t)> WindowZoom::tabTracking(std::shared_ptr<Tab> tab, int64_t base, int64_t direction) {
  std::weak_ptr<WindowZoom> weak = weak_from_this();
  return [weak, tab = std::move(tab), base, direction](int64_t i) {
    tab->state.with([&](Tab::State& s) { s.zoomSteps = base + direction * (i + 1); });
    auto self = weak.lock();
    if (!self || !tab->info) return;
    const auto steps = tab->state.read([](const Tab::State& s) { return s.zoomSteps; });
    const auto record = windowzoomfile::recordOf(*tab->info, steps);
    self->changeLedger([&](const ZoomLedger& l) { return l.remembering(record); });
  };
}

std::function<void(int64_t)> WindowZoom::ledgerTracking(ZoomLedger::Window window, int64_t direction) {
  std::weak_ptr<WindowZoom> weak = weak_from_this();
  return [weak, window = std::move(window), direction](int64_t i) {
    auto self = weak.lock();
    if (!self) return;
    const auto record = window.with(window.steps + direction * (i + 1));
    self->changeLedger([&](const ZoomLedger& l) { return l.remembering(record); });
  };
}

std::optional<WindowInfo> WindowZoom::zoomTarget(Tab& tab, const WindowInfo& info, int64_t steps) {
  if (services_.windowExists && services_.windowExists(info.pid, info.id)) return info;
  const auto app = windowzoomfile::appName(tab);
  if (ZoomLedger::keepsZoom(info.bundleId)) {
    auto input = services_.windowInput ? services_.windowInput() : nullptr;
    if (input) {
      for (const auto& listed : input->windows())
        if (listed.pid == info.pid && listed.id != info.id)
          return windowzoomfile::pressTarget(listed.id, info.app, info.pid, info.bundleId);
    }
    changeLedger([&](const ZoomLedger& l) { return l.forgetting(info.id).owing(steps, *info.bundleId); });
    core_.log("zoom de '" + app + "' janela " + std::to_string(info.id) + " (" + std::to_string(steps) +
              " passo(s)) virou dívida do app · a janela fechou");
  } else {
    changeLedger([&](const ZoomLedger& l) { return l.forgetting(info.id); });
    core_.log("zoom de '" + app + "' (" + std::to_string(steps) +
              " passo(s)) esquecido · a janela fechou e o app não guarda o zoom");
  }
  tab.state.with([](Tab::State& s) { s.zoomSteps = 0; });
  return std::nullopt;
}

void WindowZoom::rememberZoom(const Tab& tab) {
  if (!tab.info) return;
  const auto steps = tab.state.read([](const Tab::State& s) { return s.zoomSteps; });
  const auto record = windowzoomfile::recordOf(*tab.info, steps);
  changeLedger([&](const ZoomLedger& l) { return l.remembering(record); });
}

bool WindowZoom::appIsRunning(int64_t pid, const std::optional<std::string>& bundleId) const {
  const auto running = services_.runningBundle ? services_.runningBundle(pid) : std::nullopt;
  if (!running) return false;
  // A process id that another app took over is not the remembered app.
  if (!bundleId || running->empty()) return true;
  return *running == *bundleId;
}

// ---- Requests and the ledger ---------------------------------------------------------------

void WindowZoom::receiveTabZoom(ViewerId viewer, int64_t tabId, int64_t steps, bool reset) {
  auto* list = tabs();
  const auto holders = list ? list->holders(tabId) : std::vector<ViewerId>{};
  const bool owned = std::find(holders.begin(), holders.end(), viewer) != holders.end();
  const auto agentTabs = services_.agentHeldTabIds ? services_.agentHeldTabIds() : std::set<int64_t>{};
  if (core_.viewerIsAgent(viewer) || !owned || agentTabs.count(tabId)) {
    core_.log("zoom da aba " + std::to_string(tabId) + " ignorado · não é de " + core_.deviceName(viewer));
    return;
  }
  if (services_.noteInput) services_.noteInput(viewer);
  std::weak_ptr<WindowZoom> weak = weak_from_this();
  core_.serial.enqueue([weak, tabId, steps, reset]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->setZoom(tabId, steps, reset);
  });
}

boost::asio::awaitable<void> WindowZoom::setZoom(int64_t tabId, int64_t steps, bool reset) {
  if (tabId == EngineCore::displayTabId) co_return;
  auto t = tab(tabId);
  if (!t || !t->info) co_return;
  const WindowInfo info = *t->info;
  const auto app = windowzoomfile::appName(*t);
  auto current = [&t] { return t->state.read([](const Tab::State& s) { return s.zoomSteps; }); };
  int64_t target = steps;
  if (reset) {
    if (current() == 0) {
      co_await press(ZoomKey::actualSize, 1, info);
      core_.log("zoom · aba " + std::to_string(tabId) + " '" + app + "' · ⌘0 · já estava na base do dono");
      broadcastSnapshot();
      co_return;
    }
    target = 0;
  }
  const int64_t base = current();
  const int64_t difference = target - base;
  if (difference == 0) co_return;
  const int64_t direction = difference > 0 ? 1 : -1;
  const auto key = difference > 0 ? ZoomKey::enlarge : ZoomKey::shrink;
  const auto result = co_await press(key, difference * direction, info, tabTracking(t, base, direction));
  const auto now = current();
  const std::string front = !result.front ? "-" : (*result.front ? "sim" : "não");
  core_.log("zoom · aba " + std::to_string(tabId) + " '" + app + "' janela " + std::to_string(info.id) + " · " +
            std::to_string(base) + "→" + std::to_string(now) + (reset ? " (Reset)" : "") + " · " +
            std::to_string(result.pressed) + " tecla(s) postada(s) · trouxe à frente: " + front + " · livro " +
            std::to_string(current()));
  broadcastSnapshot();
}

void WindowZoom::adoptLedgerZoom(const std::shared_ptr<Tab>& tab) {
  if (!tab || !tab->info) return;
  const WindowInfo& info = *tab->info;
  struct Found {
    int64_t steps = 0;
    std::string source;
  };
  const auto found = zoomLedger.with([&](ZoomLedger& l) -> std::optional<Found> {
    for (const auto& w : l.all())
      if (w.windowId == info.id && w.pid == info.pid) return Found{w.steps, "da janela"};
    if (!info.bundleId) return std::nullopt;
    auto settled = l.settlingDebt(*info.bundleId);
    l = std::move(settled.ledger);
    return Found{settled.steps, "do app"};
  });
  if (!found || found->steps == 0) return;
  tab->state.with([&](Tab::State& s) { s.zoomSteps = found->steps; });
  rememberZoom(*tab);
  core_.log("zoom de '" + windowzoomfile::appName(*tab) + "' herdado " + found->source + ": " +
            std::to_string(found->steps) + " passo(s) que já estavam no Mac");
}

std::optional<int64_t> WindowZoom::workspaceFront() const {
  if (!services_.workspace) return std::nullopt;
  const auto front = services_.workspace->frontmostApplication();
  if (!front) return std::nullopt;
  return front->processIdentifier;
}

void WindowZoom::activateIfRunning(int64_t pid) const {
  if (!services_.workspace) return;
  const auto app = services_.workspace->runningApplication(static_cast<platform::Pid>(pid));
  if (app && !app->isTerminated) services_.workspace->activate(static_cast<platform::Pid>(pid));
}

boost::asio::awaitable<void> WindowZoom::settleZoomLedger() {
  if (loadError_) core_.log("livro do zoom ilegível (" + *loadError_ + ") · começando vazio");
  const auto records = zoomLedger.read([](const ZoomLedger& l) { return l.all(); });
  if (records.empty()) co_return;
  const auto front = workspaceFront();
  for (const auto& record : records) co_await settle(record);
  // The owner finds in front whatever was there before.
  if (front) activateIfRunning(*front);
  core_.log("partida · " + std::to_string(records.size()) + " janela(s) com zoom de um host anterior acertada(s)");
}

boost::asio::awaitable<void> WindowZoom::settle(ZoomLedger::Window window) {
  const bool keeps = ZoomLedger::keepsZoom(window.bundleId);
  std::string reason;
  if (!appIsRunning(window.pid, window.bundleId)) {
    reason = "partida, app fechado";
  } else {
    const bool exists = services_.windowExists && services_.windowExists(window.pid, window.windowId);
    std::optional<int64_t> sibling;
    if (keeps) {
      auto input = services_.windowInput ? services_.windowInput() : nullptr;
      if (input)
        for (const auto& listed : input->windows())
          if (listed.pid == window.pid) {
            sibling = listed.id;
            break;
          }
    }
    const std::optional<int64_t> pressOn = exists ? std::optional<int64_t>(window.windowId) : sibling;
    if (pressOn) {
      ZoomPress result;
      const auto target = windowzoomfile::pressTarget(*pressOn, window.app, window.pid, window.bundleId);
      if (window.steps > 0)
        result = co_await press(ZoomKey::shrink, window.steps, target, ledgerTracking(window, -1));
      else if (window.steps < 0)
        result = co_await press(ZoomKey::enlarge, -window.steps, target, ledgerTracking(window, 1));
      core_.log("partida · zoom de '" + window.app + "' janela " + std::to_string(window.windowId) + " · " +
                std::to_string(result.pressed) + " de " + std::to_string(window.steps) + " passo(s) desfeitos" +
                (exists ? "" : " por outra janela do app"));
      co_return;
    }
    reason = "partida, janela sumiu";
  }
  changeLedger([&](const ZoomLedger& l) {
    auto next = l.forgetting(window.windowId);
    return keeps ? next.owing(window.steps, *window.bundleId) : next;
  });
  core_.log("zoom de '" + window.app + "' janela " + std::to_string(window.windowId) + " (" +
            std::to_string(window.steps) + " passo(s)) " +
            (keeps ? "virou dívida do app" : "esquecido, o app não guarda o zoom") + " · " + reason);
}

}  // namespace corvane
