// Quitting apps behind tabs, closing a tab's window on the Mac, waiting for a
// resized window to show at its size, and the window-scan queue.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>
#include <exception>
#include <functional>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/TabClosePolicy.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

namespace quit_and_close {

std::string wholeNumber(double v) { return std::to_string(static_cast<int64_t>(std::llround(v))); }

}  // namespace quit_and_close

bool WindowTabs::mayQuit(const std::vector<int64_t>& pids, const std::string& bundleId, ViewerId requestedBy) const {
  std::vector<std::shared_ptr<Tab>> kept;
  for (const auto& t : tabs())
    if (t->id != EngineCore::displayTabId && t->info &&
        std::find(pids.begin(), pids.end(), t->info->pid) != pids.end())
      kept.push_back(t);
  // The verdicts are asked outside the tab list's lock: they read holders and the seat.
  std::vector<TabCloseVerdict> verdicts;
  verdicts.reserve(kept.size());
  for (const auto& t : kept)
    verdicts.push_back(closeVerdict(*t, requestedBy));
  const auto result = TabClosePolicy::quitVerdict(verdicts);
  if (result == TabCloseVerdict::close) return true;
  const auto device = core_.deviceName(requestedBy);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (verdicts[i] != result) continue;
    core_.logRefused(requestedBy, "encerrar '" + bundleId + "' recusado: pedido por " + device + ", " +
                     closeRefusal(result, *kept[i], device));
    break;
  }
  return false;
}

void WindowTabs::afterQuit() {
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  auto task = [weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (self && self->closing().pushAppsIfChanged) co_await self->closing().pushAppsIfChanged();
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void WindowTabs::decideCloseOnMac(const CloseOnMac::Job& job) {
  const auto services = launching_;
  const auto buttons = services->buttonsReader ? services->buttonsReader(job.pid, job.windowId) : std::nullopt;
  const auto decision = CloseOnMac::decide(buttons, job.isPrompt);
  core_.log(CloseOnMac::line(job, buttons, decision));
  if (decision == CloseOnMac::Decision::close) pressClose(job.windowId, job.pid, job.device);
}

boost::asio::awaitable<void> WindowTabs::waitForWindow(int64_t windowId, platform::Size size) {
  const auto lister = lister_;
  for (int tries = 1;; ++tries) {
    if (lister) {
      try {
        const auto listing = co_await lister->listWindows();
        if (listing.ok())
          for (const auto& w : listing.value())
            if (w.id == windowId) {
              if (std::abs(double(w.width) - size.width) < sizeTolerance &&
                  std::abs(double(w.height) - size.height) < sizeTolerance)
                co_return;
              break;
            }
      } catch (const std::exception&) {
        // A broken listing counts as a failed one: one try spent.
      }
    }
    co_await after(sizeWaitStep);
    if (tries >= sizeWaitTries) {
      core_.log("captura não refletiu " + quit_and_close::wholeNumber(size.width) + "x" +
                quit_and_close::wholeNumber(size.height) + " a tempo");
      co_return;
    }
  }
}

SerialQueue& WindowTabs::windowScanQueue() {
  std::call_once(windowScanOnce_, [this] {
    windowScanQueue_ = std::make_unique<SerialQueue>(core_.context, std::string(WindowScan::queueLabel));
  });
  return *windowScanQueue_;
}

boost::asio::awaitable<WindowScan> WindowTabs::windowScan() {
  if (windowScan_) co_return co_await windowScan_();
  const auto services = launching_;
  if (!services->windowServer || !services->accessibility) co_return WindowScan{};
  auto keep = shared_from_this();
  co_return co_await onWindowScanQueue(windowScanQueue(), [ws = services->windowServer, ax = services->accessibility] {
    return WindowQueries::scanWindows(*ws, *ax);
  });
}

}  // namespace corvane
