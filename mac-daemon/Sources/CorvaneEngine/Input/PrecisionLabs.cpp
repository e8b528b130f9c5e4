#include "CorvaneEngine/Input/PrecisionLabs.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/SerialTasks.h"

namespace corvane {

std::shared_ptr<PrecisionLabs> PrecisionLabs::make(SerialQueue& main, SerialTasks& serial,
                                                   std::shared_ptr<PrecisionLabWindow> lab, Services services) {
  return std::shared_ptr<PrecisionLabs>(new PrecisionLabs(main, serial, std::move(lab), std::move(services)));
}

PrecisionLabs::PrecisionLabs(SerialQueue& main, SerialTasks& serial, std::shared_ptr<PrecisionLabWindow> lab,
                             Services services)
    : main_(main), serial_(serial), lab_(std::move(lab)), services_(std::move(services)) {}

void PrecisionLabs::log(const std::string& line) const {
  if (services_.log) services_.log(line);
}

std::optional<int64_t> PrecisionLabs::window(ViewerId viewer) const {
  return windows_.read([&](const auto& m) -> std::optional<int64_t> {
    auto it = m.find(viewer);
    return it == m.end() ? std::nullopt : std::optional<int64_t>(it->second);
  });
}

std::optional<int32_t> PrecisionLabs::process(ViewerId viewer) const {
  return processes_.read([&](const auto& m) -> std::optional<int32_t> {
    auto it = m.find(viewer);
    return it == m.end() ? std::nullopt : std::optional<int32_t>(it->second);
  });
}

void PrecisionLabs::onMain(std::function<void(PrecisionLabWindow&)> fn) {
  if (!lab_) return;
  main_.post([lab = lab_, fn = std::move(fn)] { fn(*lab); });
}

void PrecisionLabs::queueCloseTab(int64_t tabId) {
  if (!services_.closeTab) return;
  std::weak_ptr<PrecisionLabs> weak = weak_from_this();
  serial_.enqueue([weak, tabId]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->services_.closeTab(tabId);
  });
}

void PrecisionLabs::open(ViewerId viewer) {
  if (services_.isAgent && services_.isAgent(viewer)) return;
  log("precisão · abrir laboratório");
  std::weak_ptr<PrecisionLabs> weak = weak_from_this();
  boost::asio::co_spawn(
      main_.executor(),
      [weak, viewer]() -> boost::asio::awaitable<void> {
        if (auto self = weak.lock()) co_await self->opening(viewer);
      },
      boost::asio::detached);
}

boost::asio::awaitable<void> PrecisionLabs::opening(ViewerId viewer) {
  if (!lab_) co_return;
  std::weak_ptr<PrecisionLabs> weak = weak_from_this();
  int32_t pid = process(viewer).value_or(0);
  if (pid <= 0) {
    // The exit arrives on a system thread, maybe as the engine stops: the chain it goes to is held
    // weakly too, so a late exit is dropped instead of reaching a freed chain.
    pid = lab_->spawn([weak, serial = serial_.weak()](int32_t exited) {
      if (weak.expired()) return;
      serial.enqueue([weak, exited]() -> boost::asio::awaitable<void> {
        if (auto self = weak.lock()) self->closeProcess(exited);
        co_return;
      });
    });
  }
  if (pid <= 0) co_return;
  // A viewer gone by now would leave the child running with nobody to close it.
  if (services_.present && !services_.present(viewer)) {
    lab_->closeProcess(pid);
    co_return;
  }
  processes_.with([&](auto& m) { m[viewer] = pid; });

  for (int attempt = 0; attempt < listings; ++attempt) {
    if (attempt > 0) co_await after(listingGap);
    std::vector<WindowInfo> listing;
    if (services_.listWindows) listing = co_await services_.listWindows();
    auto self = weak.lock();
    if (!self) co_return;
    std::optional<int64_t> found;
    for (const auto& w : listing)
      if (w.pid == pid && w.title == PrecisionLabWindow::title) {
        found = w.id;
        break;
      }
    if (!found) continue;
    if (services_.present && !services_.present(viewer)) {
      processes_.with([&](auto& m) {
        if (auto it = m.find(viewer); it != m.end() && it->second == pid) m.erase(it);
      });
      lab_->closeProcess(pid);
      co_return;
    }
    lab_->remember(*found, pid);
    windows_.with([&](auto& m) { m[viewer] = *found; });
    log("precisão · laboratório janela " + std::to_string(*found) + " · processo " + std::to_string(pid));
    if (services_.setWindowCache) services_.setWindowCache(listing);
    if (services_.send) services_.send(viewer, sm::Windows{std::move(listing)});
    co_return;
  }
  processes_.with([&](auto& m) {
    if (auto it = m.find(viewer); it != m.end() && it->second == pid) m.erase(it);
  });
  lab_->closeProcess(pid);
  log("precisão · laboratório sem janela após " + std::to_string(listings) + " listagens · processo " +
      std::to_string(pid) + " encerrado");
}

void PrecisionLabs::close(ViewerId viewer) {
  const auto pid = processes_.with([&](auto& m) -> std::optional<int32_t> {
    auto it = m.find(viewer);
    if (it == m.end()) return std::nullopt;
    const int32_t p = it->second;
    m.erase(it);
    return p;
  });
  const auto windowId = windows_.with([&](auto& m) -> std::optional<int64_t> {
    auto it = m.find(viewer);
    if (it == m.end()) return std::nullopt;
    const int64_t w = it->second;
    m.erase(it);
    return w;
  });
  if (!windowId) {
    if (pid) onMain([p = *pid](PrecisionLabWindow& lab) { lab.closeProcess(p); });
    return;
  }
  if (auto tab = services_.tabShowing ? services_.tabShowing(*windowId) : std::nullopt) {
    queueCloseTab(*tab);
    return;
  }
  onMain([w = *windowId](PrecisionLabWindow& lab) { lab.close(w); });
}

void PrecisionLabs::closeProcess(int32_t pid) {
  const auto viewer = processes_.with([&](auto& m) -> std::optional<ViewerId> {
    for (auto it = m.begin(); it != m.end(); ++it)
      if (it->second == pid) {
        const ViewerId v = it->first;
        m.erase(it);
        return v;
      }
    return std::nullopt;
  });
  if (viewer)
    if (auto windowId = window(*viewer)) {
      closeWindow(*windowId);
      return;
    }
  onMain([pid](PrecisionLabWindow& lab) { lab.closeProcess(pid); });
}

void PrecisionLabs::closeWindow(int64_t windowId) {
  windows_.with([&](auto& m) { std::erase_if(m, [&](const auto& entry) { return entry.second == windowId; }); });
  if (auto tab = services_.tabShowing ? services_.tabShowing(windowId) : std::nullopt) {
    queueCloseTab(*tab);
    return;
  }
  onMain([windowId](PrecisionLabWindow& lab) { lab.close(windowId); });
}

void PrecisionLabs::noteTab(ViewerId viewer, int64_t tabId) {
  if (auto windowId = window(viewer)) tabs_.with([&](auto& m) { m[tabId] = *windowId; });
}

void PrecisionLabs::tabClosed(int64_t tabId) {
  if (auto windowId = takeTab(tabId)) closeOnMain(*windowId);
}

void PrecisionLabs::closeOnMain(int64_t windowId) {
  onMain([windowId](PrecisionLabWindow& lab) { lab.close(windowId); });
}

std::optional<int64_t> PrecisionLabs::takeTab(int64_t tabId) {
  const auto windowId = tabs_.with([&](auto& m) -> std::optional<int64_t> {
    auto it = m.find(tabId);
    if (it == m.end()) return std::nullopt;
    const int64_t w = it->second;
    m.erase(it);
    return w;
  });
  if (!windowId) return std::nullopt;
  std::vector<ViewerId> owners;
  windows_.with([&](auto& m) {
    for (auto it = m.begin(); it != m.end();) {
      if (it->second == *windowId) {
        owners.push_back(it->first);
        it = m.erase(it);
      } else {
        ++it;
      }
    }
  });
  processes_.with([&](auto& m) {
    for (ViewerId v : owners) m.erase(v);
  });
  return windowId;
}

}  // namespace corvane
