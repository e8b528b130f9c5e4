// The last screen of a window the assistant let go, kept in its conversation
// as a picture event: into the history (and its file) and to every viewer;
// tabs nobody looks at any more stood down; and the dispatcher's jobs for
// closing and claiming tabs.
#include <string>

#include "CorvaneCore/Agent/AgentHistory.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

constexpr double viewersKeepQuality = 0.6;
constexpr int viewersKeepMaxWidth = 1200;

}  // namespace

boost::asio::awaitable<void> VideoDelivery::keepLastScreen(std::shared_ptr<Tab> tab) {
  if (!tab) co_return;
  const std::string app = tab->info ? tab->info->app : std::string(Tab::noWindowApp);

  // 1. A one-off capture, else the last picture.
  std::optional<CaptureBuffer> picture;
  if (tab->capturer) {
    try {
      CaptureBuffer shot = co_await tab->capturer->snapshot();
      if (shot) picture = std::move(shot);
    } catch (const std::exception&) {
      // A capturer that broke answers like one that yields nothing.
    }
  }
  if (!picture) picture = tab->latestFrame();

  // 2.
  std::optional<std::vector<uint8_t>> jpeg;
  if (picture && *picture && tab->encoder) jpeg = tab->encoder->encode(*picture, viewersKeepQuality, viewersKeepMaxWidth);
  if (!jpeg) {
    core_.log("Rodazi: sem quadro da aba '" + app + "' para guardar na conversa");
    co_return;
  }

  // 3-4.
  const std::string text = "Rodazi's last screen · " + app;
  const std::string image = Base64::encode(*jpeg);
  if (AgentHistory::keeps(AgentEventKind::image) && services_.keepInHistory)
    services_.keepInHistory(text, image, HostClock::wallNow());

  // 5-6.
  sm::AgentEvent event;
  event.kind = AgentEventKind::image;
  event.text = text;
  event.image = image;
  core_.channel->broadcastText(event);
  core_.log("Rodazi: última tela de '" + app + "' guardada na conversa (" + std::to_string(jpeg->size() / 1024) +
            " kB)");
}

boost::asio::awaitable<void> VideoDelivery::releaseUnwatched(std::optional<int64_t> except) {
  const auto wanted = services_.wantedTabs ? services_.wantedTabs() : std::set<int64_t>{};
  if (services_.tabs && services_.standDown)
    for (const auto& t : services_.tabs()) {
      if (!t || !t->isActive() || wanted.count(t->id)) continue;
      // The tab about to be activated is spared: standing it down would only
      // cost a stand-down and a new capture.
      if (except && *except == t->id) continue;
      co_await services_.standDown(t);
    }
  if (except && *except == EngineCore::displayTabId) co_return;
  if (services_.reconcileDesktopShape) co_await services_.reconcileDesktopShape();
}

void VideoDelivery::queueTabClose(bool keep, int64_t tabId, bool close, ViewerId viewer) {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.serial.enqueue([weak, keep, tabId, close, viewer]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    if (keep && self->services_.tab)
      if (auto tab = self->services_.tab(tabId)) co_await self->keepLastScreen(std::move(tab));
    if (close && self->services_.closeTab) co_await self->services_.closeTab(tabId, viewer);
  });
}

void VideoDelivery::dropClaimedFocus(int64_t tabId, const std::vector<ViewerId>& previousHolders) {
  core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    for (ViewerId holder : previousHolders) {
      auto it = roster.find(holder);
      if (it != roster.end() && it->second.focusedTab == tabId) it->second.focusedTab.reset();
    }
  });
}

void VideoDelivery::queueReleaseUnwatched() {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.serial.enqueue([weak]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->releaseUnwatched(std::nullopt);
  });
}

}  // namespace corvane
