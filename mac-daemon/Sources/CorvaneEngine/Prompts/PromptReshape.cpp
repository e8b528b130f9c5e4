// A prompt tab follows its prompt window. Change reports come from the
// window's reshape watch, from the capture's fill watch and, for windows the
// reshape watch does not cover, from the prompt watch's scan. The first resize
// of a run holds the tab's video and tells its holders a reshape is under
// way; the capture moves once, after the window's frame has been quiet, and a
// held tab then gets a keyframe and a fresh picture.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <cmath>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Core/EngineComponents.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

// The keyframe of a prompt's new shape says why it came, as every keyframe does.
constexpr std::string_view reshapedCause = "aviso refeito";

std::string reshapedApp(const Tab& tab) { return tab.info ? tab.info->app : std::string(Tab::noWindowApp); }

std::string reshapedWhole(double v) { return std::to_string(int64_t(v)); }

std::string reshapedSize(const platform::Rect& r) { return reshapedWhole(r.width) + "×" + reshapedWhole(r.height); }

std::string reshapedPlace(const platform::Rect& r) {
  return reshapedSize(r) + " em (" + reshapedWhole(r.x) + "," + reshapedWhole(r.y) + ")";
}

}  // namespace

void SystemPrompts::promptReshaping(int64_t windowId, bool resized) {
  const auto touch = reshaping.with([&](std::map<int64_t, WindowSettle::Reshape>& r) {
    const auto it = r.find(windowId);
    const auto t = WindowSettle::Reshape::touching(
        it == r.end() ? std::nullopt : std::optional<WindowSettle::Reshape>(it->second), resized);
    r[windowId] = t.next;
    return t;
  });
  const auto tab = promptTabOf(windowId);
  if (!tab) {
    reshaping.with([&](std::map<int64_t, WindowSettle::Reshape>& r) { r.erase(windowId); });
    return;
  }
  if (touch.mutes) {
    if (tab->capturer) tab->capturer->mute();
    int64_t told = 0;
    auto engine = engine_.lock();
    auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
    for (ViewerId holder : tabs ? tabs->holders(tab->id) : std::vector<ViewerId>{}) {
      if (isAgent(holder)) continue;
      send(holder, sm::TabReshaping{.tab = tab->id});
      ++told;
    }
    log("aviso de '" + reshapedApp(*tab) + "' mudando de tamanho · vídeo seguro · capa pedida a " +
        std::to_string(told) + " conexão(ões)");
  }
  if (touch.startsSettle && tab->capturer) startSettle(windowId, tab->capturer->displayBounds(), HostClock::now());
}

void SystemPrompts::promptFrameIncomplete(int64_t windowId) {
  const bool held = reshaping.read([&](const std::map<int64_t, WindowSettle::Reshape>& r) {
    const auto it = r.find(windowId);
    return it != r.end() && it->second.holds;
  });
  if (!held) promptReshaping(windowId, true);
}

// Polls the window's frame until it is quiet (or the watch gives up), waits
// for the redraw, then hands the verdict to the serial chain.
void SystemPrompts::startSettle(int64_t windowId, platform::Rect from, HostClock::time_point began) {
  auto weak = engine_;
  auto task = [weak, windowId, from, began]() -> boost::asio::awaitable<void> {
    WindowSettle::Quiet quiet(from, HostClock::now());
    WindowSettle::Quiet::Verdict verdict;
    for (;;) {
      co_await afterCountingSleep(reshapePoll);  // each look's pause counts the machine's sleep
      auto engine = weak.lock();
      auto* prompts = engine ? engine->component<SystemPrompts>() : nullptr;
      if (!prompts) co_return;
      std::optional<platform::Rect> bounds;
      if (const auto& ws = prompts->windowServer_) bounds = WindowQueries::windowBounds(*ws, windowId);
      quiet = quiet.noting(bounds, HostClock::now());
      verdict = quiet.verdict(HostClock::now());
      if (verdict.kind != WindowSettle::Quiet::Verdict::Kind::waiting) break;
    }
    int64_t seen = 0;
    {
      auto engine = weak.lock();
      auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
      if (!self) co_return;
      seen = self->reshaping.read([&](const std::map<int64_t, WindowSettle::Reshape>& r) {
        const auto it = r.find(windowId);
        return it == r.end() ? int64_t(0) : it->second.touches;
      });
    }
    co_await after(WindowSettle::Reshape::redraw);
    auto engine = weak.lock();
    auto* prompts = engine ? engine->component<SystemPrompts>() : nullptr;
    if (!prompts) co_return;
    prompts->core_.serial.enqueue([weak, windowId, verdict, seen, began]() -> boost::asio::awaitable<void> {
      auto engine = weak.lock();
      auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
      if (!self) co_return;
      auto keep = self->shared_from_this();
      engine.reset();
      co_await keep->promptSettled(windowId, verdict, seen, began);
    });
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

boost::asio::awaitable<void> SystemPrompts::promptSettled(int64_t windowId, WindowSettle::Quiet::Verdict verdict,
                                                          int64_t seen, HostClock::time_point began) {
  const auto tab = promptTabOf(windowId);
  if (!tab || !tab->capturer) {
    reshaping.with([&](std::map<int64_t, WindowSettle::Reshape>& r) { r.erase(windowId); });
    co_return;
  }
  enum class Run { finished, goesOn, none };
  bool holds = false;
  const Run run = reshaping.with([&](std::map<int64_t, WindowSettle::Reshape>& r) {
    const auto it = r.find(windowId);
    if (it == r.end()) return Run::none;
    if (!it->second.finishes(seen, verdict.gaveUp())) return Run::goesOn;
    holds = it->second.holds;
    r.erase(it);
    return Run::finished;
  });
  if (run == Run::none) co_return;
  if (run == Run::goesOn) {
    // More reports came while settling: watch again, from where the capture is, on the first clock.
    startSettle(windowId, tab->capturer->displayBounds(), began);
    co_return;
  }

  const auto current = tab->capturer->displayBounds();
  const auto target = verdict.frame().value_or(current);
  const auto elapsed = std::llround(std::chrono::duration<double, std::milli>(HostClock::now() - began).count());
  if (!holds && target == current) co_return;
  const bool sameSize = target.size() == current.size();
  const bool followed = co_await followPrompt(tab, target);
  const std::string head = "aviso de '" + reshapedApp(*tab) + "' ";
  if (!followed) {
    log(head + "parou em " + reshapedSize(target) + " em " + std::to_string(elapsed) +
        " ms · a captura não acompanhou");
    co_return;
  }
  if (!holds) {
    log(head + "mudou para " + reshapedPlace(target) + " · a aba acompanhou");
    co_return;
  }
  tab->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(reshapedCause); });
  if (tab->video) tab->video->requestKeyframe();
  if (sameSize) tab->capturer->acceptFill();
  log(head + "parou" + (verdict.gaveUp() ? " sem parar" : "") + " em " + reshapedSize(target) + " em " +
      std::to_string(elapsed) + " ms · captura refeita" +
      (sameSize ? " · o tamanho não mudou, o quadro é aceito como vem" : ""));
  auto engine = engine_.lock();
  auto* video = engine ? engine->component<VideoDelivery>() : nullptr;
  if (!video) co_return;
  auto keep = video->shared_from_this();
  engine.reset();
  co_await keep->sendFreshFrame(tab);
}

boost::asio::awaitable<bool> SystemPrompts::followPrompt(std::shared_ptr<Tab> tab, platform::Rect frame) {
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  if (!tabs || !tab->capturer) co_return false;
  const auto holders = tabs->holders(tab->id);
  const auto& o = tabs->opening();
  const int64_t full = o.captureWidth ? o.captureWidth(frame.width, std::nullopt) : int64_t(frame.width * 2);
  const int64_t width = o.limits ? o.limits(holders).scaledWidth(full) : full;
  int64_t fps = o.effectiveFps ? o.effectiveFps(holders) : core_.config.fps;
  if (o.fpsCap)
    if (const auto cap = o.fpsCap(holders); cap && *cap < fps) fps = *cap;
  auto capturer = tab->capturer;
  engine.reset();
  const auto resized = co_await capturer->resize(frame, int(width), int(fps));
  if (!resized.ok()) co_return false;
  tab->noteCaptured(resized.value().width, resized.value().height);
  engine = engine_.lock();
  if (!engine) co_return true;
  if (o.applyQuality) o.applyQuality(*tab);
  if (auto* video = engine->component<VideoDelivery>()) video->announce(tab, std::nullopt);
  co_return true;
}

boost::asio::awaitable<void> SystemPrompts::promptMoved(int64_t windowId, platform::Rect frame) {
  auto engine = engine_.lock();
  auto* relay = engine ? engine->component<WindowEventRelay>() : nullptr;
  const auto events = relay ? relay->events() : nullptr;
  engine.reset();
  if (events && events->watchesReshape(windowId)) co_return;
  if (reshaping.read([&](const std::map<int64_t, WindowSettle::Reshape>& r) { return r.contains(windowId); }))
    co_return;
  const auto tab = promptTabOf(windowId);
  if (!tab || !tab->capturer || tab->capturer->displayBounds() == frame) co_return;
  const std::string head = "aviso de '" + reshapedApp(*tab) + "' ";
  const bool followed = co_await followPrompt(tab, frame);
  if (!followed) {
    log(head + "mudou de lugar · a captura não acompanhou");
    co_return;
  }
  // A resize reported while the capture moved keeps the video held.
  const bool held = reshaping.read([&](const std::map<int64_t, WindowSettle::Reshape>& r) {
    const auto it = r.find(windowId);
    return it != r.end() && it->second.holds;
  });
  if (held) tab->capturer->mute();
  log(head + "mudou para " + reshapedPlace(frame) + " · a aba acompanhou pela varredura");
}

}  // namespace corvane
