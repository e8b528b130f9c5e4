#include "CorvaneEngine/Windows/WindowShotService.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cmath>

#include "CorvaneEngine/Capture/PlatformAnswer.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneEngine/Capture/CaptureBuffer.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Server/ViewerChannel.h"
#include "platform/ScreenCapture.h"

namespace asio = boost::asio;

namespace corvane {

namespace window_shot_service {

asio::awaitable<std::shared_ptr<platform::Result<platform::ShareableContent>>> shareable(
    std::shared_ptr<platform::ScreenCapture> capture) {
  return platformAnswer<platform::ShareableContent>(
      [capture](platform::Completion<platform::ShareableContent> done) {
        capture->shareableContent(true, true, std::move(done));
      });
}

asio::awaitable<std::shared_ptr<platform::Result<platform::FrameSample>>> still(
    std::shared_ptr<platform::ScreenCapture> capture, platform::ContentFilter filter,
    platform::StreamConfiguration config) {
  return platformAnswer<platform::FrameSample>(
      [capture, filter = std::move(filter), config](platform::Completion<platform::FrameSample> done) {
        capture->captureSample(filter, config, std::move(done));
      });
}

// Resumes once the channel reports the shot processed (at once for a viewer
// that is gone), wherever that report comes from.
asio::awaitable<void> shipped(std::shared_ptr<ViewerChannel> server, std::vector<uint8_t> payload, ViewerId to) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [](auto handler, std::shared_ptr<ViewerChannel> channel, std::vector<uint8_t> data, ViewerId viewer) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        auto once = std::make_shared<std::atomic<bool>>(false);
        channel->sendShot(data, viewer, [h, once] {
          if (once->exchange(true)) return;
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h]() mutable { std::move(*h)(); });
        });
      },
      asio::use_awaitable, std::move(server), std::move(payload), to);
}

const platform::ShareableWindow* shareableWindow(const platform::ShareableContent& content, int64_t id) {
  for (const auto& w : content.windows) {
    if (int64_t(w.windowID) != id) continue;
    const std::optional<std::string> bundle =
        w.owningApplication ? std::optional<std::string>(w.owningApplication->bundleIdentifier) : std::nullopt;
    if (OwnApps::isOwn(bundle)) continue;
    return &w;
  }
  return nullptr;
}

int64_t roundedMs(HostClock::duration d) {
  return std::llround(std::chrono::duration<double, std::milli>(d).count());
}

}  // namespace window_shot_service


// ---- ScreenWindowShooter -------------------------------------------------------------

ScreenWindowShooter::ScreenWindowShooter(std::shared_ptr<platform::ScreenCapture> capture)
    : capture_(std::move(capture)) {}

asio::awaitable<void> ScreenWindowShooter::shoot(std::vector<int64_t> windowIds, int64_t width, Each each) {
  std::shared_ptr<platform::Result<platform::ShareableContent>> content;
  if (capture_) content = co_await window_shot_service::shareable(capture_);
  if (!content || !*content) {
    for (auto id : windowIds)
      if (!co_await each(id, std::nullopt)) co_return;
    co_return;
  }
  for (auto id : windowIds) {
    std::optional<std::vector<uint8_t>> jpeg;
    if (const auto* w = window_shot_service::shareableWindow(content->value(), id)) {
      const auto [pw, ph] = WindowShotPacing::size(w->frame.width, w->frame.height, width);
      platform::ContentFilter filter;
      filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
      filter.window = w->windowID;
      platform::StreamConfiguration config;
      config.width = int(pw);
      config.height = int(ph);
      config.showsCursor = false;
      config.capturesAudio = false;
      auto sample = co_await window_shot_service::still(capture_, std::move(filter), config);
      if (sample && *sample && sample->value().image)
        jpeg = JpegEncoding::data(CaptureBuffer(sample->value().image), WindowShotPacing::quality);
    }
    if (!co_await each(id, std::move(jpeg))) co_return;
  }
}

// ---- WindowShotService ---------------------------------------------------------------

struct WindowShotService::RunState {
  std::weak_ptr<WindowShotService> service;
  ViewerId viewer = 0;
  int64_t seq = 0;
  uint64_t token = 0;
  std::shared_ptr<std::atomic<bool>> cancelled;
  HostClock::time_point mark{};
};

WindowShotService::WindowShotService(asio::io_context& ctx, std::shared_ptr<ViewerChannel> server,
                                     std::shared_ptr<WindowShooting> shooter)
    : ctx_(ctx), server_(std::move(server)), shooter_(std::move(shooter)) {}

std::shared_ptr<WindowShotService> WindowShotService::make(asio::io_context& ctx, std::shared_ptr<ViewerChannel> server,
                                                           std::shared_ptr<WindowShooting> shooter) {
  return std::shared_ptr<WindowShotService>(new WindowShotService(ctx, std::move(server), std::move(shooter)));
}

void WindowShotService::setLogSink(std::function<void(const std::string&)> sink) { logSink_.set(std::move(sink)); }

void WindowShotService::log(const std::string& line) const {
  if (auto sink = logSink_.get()) sink(line);
}

std::optional<WindowShotService::Run> WindowShotService::takeRun(ViewerId viewer) {
  return runs_.with([&](std::map<ViewerId, Run>& runs) -> std::optional<Run> {
    auto it = runs.find(viewer);
    if (it == runs.end()) return std::nullopt;
    Run run = it->second;
    runs.erase(it);
    return run;
  });
}

std::optional<int64_t> WindowShotService::drop(ViewerId viewer) {
  awaiting_.with([&](std::map<ViewerId, Awaiting>& a) { a.erase(viewer); });
  auto run = takeRun(viewer);
  if (!run) return std::nullopt;
  run->cancelled->store(true);
  return run->seq;
}

void WindowShotService::request(const WindowShotRequest& request, ViewerId from) {
  drop(from);
  auto state = std::make_shared<RunState>();
  state->service = weak_from_this();
  state->viewer = from;
  state->seq = request.seq;
  state->token = nextToken_.fetch_add(1);
  state->cancelled = std::make_shared<std::atomic<bool>>(false);
  runs_.with([&](std::map<ViewerId, Run>& runs) {
    asio::co_spawn(ctx_, runShots(state, request), asio::detached);
    runs[from] = Run{state->token, request.seq, state->cancelled};
  });
}

void WindowShotService::acknowledge(ViewerId viewer, int64_t windowId, int64_t seq) {
  awaiting_.with([&](std::map<ViewerId, Awaiting>& a) {
    auto it = a.find(viewer);
    if (it != a.end() && it->second == Awaiting{windowId, seq}) a.erase(it);
  });
}

void WindowShotService::stop(ViewerId viewer) {
  auto run = takeRun(viewer);
  if (!run) return;
  run->cancelled->store(true);
  log("fotos paradas: escolha chegou · seq " + std::to_string(run->seq));
}

bool WindowShotService::running(ViewerId viewer) const {
  return runs_.read([&](const std::map<ViewerId, Run>& runs) { return runs.count(viewer) > 0; });
}

std::optional<std::pair<int64_t, int64_t>> WindowShotService::awaited(ViewerId viewer) const {
  return awaiting_.read([&](const std::map<ViewerId, Awaiting>& a) -> std::optional<std::pair<int64_t, int64_t>> {
    auto it = a.find(viewer);
    if (it == a.end()) return std::nullopt;
    return std::pair{it->second.windowId, it->second.seq};
  });
}

// The run's bookkeeping, outside its coroutines: no lambda is made in a coroutine body.
void WindowShotService::endRun(ViewerId viewer, uint64_t token) {
  runs_.with([&](std::map<ViewerId, Run>& runs) {
    auto it = runs.find(viewer);
    if (it != runs.end() && it->second.token == token) runs.erase(it);
  });
}

void WindowShotService::noteAwaiting(ViewerId viewer, int64_t windowId, int64_t seq) {
  awaiting_.with([&](std::map<ViewerId, Awaiting>& a) { a[viewer] = Awaiting{windowId, seq}; });
}

WindowShotPacing::Step WindowShotService::roomStep(ViewerId viewer, double waited) const {
  const bool acked =
      awaiting_.read([&](const std::map<ViewerId, Awaiting>& a) { return a.find(viewer) == a.end(); });
  return WindowShotPacing::step(acked, server_->unackedFrames(viewer), waited);
}

WindowShooting::Each WindowShotService::eachOf(std::shared_ptr<RunState> state) {
  return [state](int64_t windowId, std::optional<std::vector<uint8_t>> jpeg) {
    return each(state, windowId, std::move(jpeg));
  };
}

asio::awaitable<void> WindowShotService::runShots(std::shared_ptr<RunState> state, WindowShotRequest request) {
  std::shared_ptr<WindowShooting> shooter;
  {
    auto self = state->service.lock();
    if (!self) co_return;
    const auto name = self->server_->deviceName(state->viewer).value_or("dispositivo");
    self->log("visão: " + std::to_string(request.windowIds.size()) + " fotos pedidas por " + name + " · " +
              std::to_string(request.width) + " px · seq " + std::to_string(request.seq));
    shooter = self->shooter_;
  }
  state->mark = HostClock::now();
  if (shooter) co_await shooter->shoot(request.windowIds, request.width, eachOf(state));
  if (auto self = state->service.lock()) self->endRun(state->viewer, state->token);
}

asio::awaitable<bool> WindowShotService::each(std::shared_ptr<RunState> state, int64_t windowId,
                                              std::optional<std::vector<uint8_t>> jpeg) {
  if (state->cancelled->load() || state->service.expired()) co_return false;
  const int64_t captureMs = window_shot_service::roundedMs(HostClock::now() - state->mark);
  if (!jpeg) {
    auto self = state->service.lock();
    if (!self) co_return false;
    self->server_->send(state->viewer, sm::WindowShotFailed{windowId, state->seq, std::string(offScreenReason)});
    self->log("foto falhou " + std::to_string(windowId) + ": fora da tela");
    state->mark = HostClock::now();
    co_return true;
  }
  const auto ready = HostClock::now();
  if (!co_await waitForRoom(state)) {
    auto self = state->service.lock();
    if (self && !state->cancelled->load())
      self->log("fotos paradas: a fila do vídeo não esvaziou em " +
                std::to_string(int64_t(WindowShotPacing::drainWait)) + " s · seq " + std::to_string(state->seq));
    co_return false;
  }
  std::shared_ptr<ViewerChannel> server;
  {
    auto self = state->service.lock();
    if (!self) co_return false;
    self->noteAwaiting(state->viewer, windowId, state->seq);
    server = self->server_;
  }
  const auto bytes = jpeg->size();
  co_await window_shot_service::shipped(server, WindowShotPayload::encode(windowId, state->seq, *jpeg), state->viewer);
  if (auto self = state->service.lock())
    self->log("foto janela " + std::to_string(windowId) + " · " + std::to_string(bytes / 1024) + " kB · " +
              std::to_string(captureMs) + " ms captura · " + std::to_string(window_shot_service::roundedMs(HostClock::now() - ready)) +
              " ms na fila");
  state->mark = HostClock::now();
  co_return true;
}

// The wait and its limit count a sleep of the Mac: a run waiting when it sleeps
// gives up at wake rather than 2 s of waking time later.
asio::awaitable<bool> WindowShotService::waitForRoom(std::shared_ptr<RunState> state) {
  const auto start = SleepCountingClock::now();
  for (;;) {
    if (state->cancelled->load()) co_return false;
    auto self = state->service.lock();
    if (!self) co_return false;
    const auto step = self->roomStep(state->viewer, HostClock::seconds(SleepCountingClock::now() - start));
    self.reset();
    switch (step) {
      case WindowShotPacing::Step::ship: co_return true;
      case WindowShotPacing::Step::giveUp: co_return false;
      case WindowShotPacing::Step::wait: break;
    }
    co_await afterCountingSleep(roomPoll);
  }
}

}  // namespace corvane
