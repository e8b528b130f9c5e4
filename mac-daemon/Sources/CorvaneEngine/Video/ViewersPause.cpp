// Viewers pausing their video and coming back: the capture of the tab in
// scene is muted once every viewer paused and re-applied (with the
// black-on-return watch armed and a keyframe asked for) when one resumes; a
// viewer's request for a keyframe; and the announcement of a tab's size to the
// viewers focusing it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <map>
#include <set>
#include <string>

#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

constexpr std::string_view viewersPauseResumedCause = "vídeo retomado";
constexpr std::string_view viewersPauseBackCause = "retomado";
constexpr std::string_view viewersPauseAskedCause = "pedido";

}  // namespace

void VideoDelivery::joinViewers() {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.route(ClientKind::videoPaused, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* paused = message.as<client::VideoPaused>();
    if (self && paused) self->videoPaused(viewer, paused->paused);
  });
  core_.route(ClientKind::keyframe, [weak](ViewerId viewer, const ClientMessage&) {
    if (auto self = weak.lock()) self->keyframeWanted(viewer);
  });
  // The engine's teardown gives the Mac back: nothing stays paused.
  core_.hooks.resumeCapture = [weak] {
    if (auto self = weak.lock()) self->capturePaused.set(false);
  };
}

boost::asio::awaitable<void> VideoDelivery::applyCapturePause() {
  // 1. Decide: no viewers left while paused counts as a resume.
  const auto& channel = *core_.channel;
  bool paused = false;
  if (channel.hasViewers()) {
    paused = !channel.hasUnpausedViewers();
    if (paused == capturePaused.get()) co_return;
  } else if (!capturePaused.get()) {
    co_return;
  }

  // 2.
  capturePaused.set(paused);
  std::shared_ptr<Tab> tab;
  if (services_.tabs)
    for (auto& t : services_.tabs())
      if (t && t->isActive()) {
        tab = std::move(t);
        break;
      }
  if (!tab) co_return;

  // 3. Pausing.
  if (paused) {
    if (tab->still) tab->still->stop();
    if (tab->capturer) tab->capturer->mute();
    core_.log("vídeo pausado · nenhum espectador ativo");
    resetGovernor();
    co_return;
  }

  // 5. A capture that never started is brought in by activating the tab again.
  if (!tab->isStarted()) {
    core_.log("vídeo retomado sem captura · ativando a aba " + std::to_string(tab->id) + " de novo");
    if (services_.activate) co_await services_.activate(tab->id);
    co_return;
  }

  // 4. Resuming: the watch is armed before the capture changes.
  armBlackReturn(*tab, tab->latestFrame(), {});
  if (!tab->capturer) co_return;
  // The returning viewers' stream opens on a plain keyframe at the stream's
  // own settings, not on a rest refresh's encoding.
  if (tab->video) tab->video->openWithRefresh(std::nullopt);
  const int fps = static_cast<int>(captureFps(viewersFocused(tab->id)));
  const int width = static_cast<int>(captureTarget(*tab));
  std::optional<PixelSize> size;
  std::string failure;
  try {
    auto result = co_await tab->capturer->reconfigure(width, fps);
    if (result.ok())
      size = result.value();
    else
      failure = result.failure().description();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!size) {
    // The watch stays armed from before the attempt; capturePaused stays false.
    core_.log("erro ao retomar o vídeo: " + failure);
    co_return;
  }
  tab->noteCaptured(size->width, size->height);
  applyQuality(*tab);
  const auto now = HostClock::now();
  tab->blackReturn.with([&](BlackOnReturn& w) { w = w.renewing(now); });
  tab->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(viewersPauseResumedCause); });
  if (tab->video) tab->video->requestKeyframe();
  startStill(tab, false);
  announce(tab, std::nullopt);
  core_.log("vídeo retomado");
}

void VideoDelivery::announce(const std::shared_ptr<Tab>& tab, std::optional<int64_t> viewport) {
  if (!tab) return;
  if (services_.broadcastSnapshot) services_.broadcastSnapshot();
  const auto [width, height] = tab->nominalSize();
  std::optional<int64_t> macWidth = services_.macPointWidth ? services_.macPointWidth(*tab) : std::nullopt;
  if (macWidth && *macWidth <= 0) macWidth.reset();
  const auto roster = core_.viewerState.get();
  for (ViewerId id : core_.channel->authedIDs()) {
    const auto it = roster.find(id);
    if (it == roster.end() || it->second.focusedTab != tab->id) continue;
    core_.channel->send(id, sm::Meta{tab->id, width, height, viewport, macWidth});
  }
  showStatus(tab->id);
}

void VideoDelivery::showStatus(std::optional<int64_t> preferred) {
  // What the devices show: the tabs their links focus (the assistant's own link is no device).
  std::set<int64_t> shown;
  const auto authed = core_.channel->authedIDs();
  core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    for (ViewerId id : authed)
      if (auto it = roster.find(id); it != roster.end() && !it->second.isAgent() && it->second.focusedTab)
        shown.insert(*it->second.focusedTab);
  });
  const auto all = services_.tabs ? services_.tabs() : std::vector<std::shared_ptr<Tab>>{};
  // A shown tab with a picture: one of 0 x 0 has not started streaming, and names nothing yet.
  auto streaming = [&](std::optional<int64_t> id) -> std::shared_ptr<Tab> {
    if (!id || !shown.contains(*id)) return nullptr;
    for (const auto& t : all)
      if (t && t->id == *id) {
        const auto [w, h] = t->state.read([](const Tab::State& s) { return std::pair{s.fullWidth, s.fullHeight}; });
        return w > 0 && h > 0 ? t : nullptr;
      }
    return nullptr;
  };
  auto named = streaming(preferred);
  if (!named) named = streaming(statusTab.get());
  for (std::size_t i = 0; !named && i < all.size(); ++i)
    if (all[i]) named = streaming(all[i]->id);
  EngineStatus next(0, std::string(screenSource), 0, 0);
  if (named) {
    const auto [w, h] = named->state.read([](const Tab::State& s) { return std::pair{s.fullWidth, s.fullHeight}; });
    next = EngineStatus(0, description(*named), w, h);
  }
  statusTab.set(named ? std::optional<int64_t>(named->id) : std::nullopt);
  const bool changed = core_.status.with([&](EngineStatus& s) {
    const bool differs = s.source != next.source || s.streamWidth != next.streamWidth ||
                         s.streamHeight != next.streamHeight;
    s.source = next.source;
    s.streamWidth = next.streamWidth;
    s.streamHeight = next.streamHeight;
    return differs;
  });
  if (changed) core_.emitStatus();
}

void VideoDelivery::videoPaused(ViewerId viewer, bool paused) {
  core_.channel->setVideoPaused(viewer, paused);
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.serial.enqueue([weak, viewer, paused]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->applyCapturePause();
    if (paused) co_return;
    const auto tab = self->focusedTab(viewer);
    if (!tab) co_return;
    tab->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(viewersPauseBackCause); });
    if (tab->video) tab->video->requestKeyframe();
    self->refreshActiveVideo(viewersPauseBackCause, tab);
  });
}

void VideoDelivery::keyframeWanted(ViewerId viewer) {
  if (services_.agentKeyframe && services_.agentKeyframe(viewer)) return;
  const auto tab = focusedTab(viewer);
  if (tab && !tab->latestFrame())
    core_.log("aba " + std::to_string(tab->id) + ": keyframe pedido sem quadro guardado · nada a reencodar");
  // The keyframe goes as asked, at rest or not; a resting tab's sharp picture follows as after any keyframe.
  refreshActiveVideo(viewersPauseAskedCause, tab);
  if (tab) sendFreshJpeg(tab, std::string(viewersPauseAskedCause));
}

}  // namespace corvane
