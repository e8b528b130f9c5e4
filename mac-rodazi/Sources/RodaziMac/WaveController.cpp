#include "RodaziMac/WaveController.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

#include "CorvaneCore/Async.h"

namespace rodazi {

namespace {

std::string wholeMs(corvane::HostClock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

std::shared_ptr<WaveController> WaveController::make(boost::asio::io_context& main,
                                                     std::shared_ptr<platform::ScreenCapture> capture,
                                                     platform::Pid self, std::shared_ptr<WaveOverlay> overlay,
                                                     std::function<void(std::string_view)> log) {
  return std::shared_ptr<WaveController>(
      new WaveController(main, std::move(capture), self, std::move(overlay), std::move(log)));
}

WaveController::WaveController(boost::asio::io_context& main, std::shared_ptr<platform::ScreenCapture> capture,
                               platform::Pid self, std::shared_ptr<WaveOverlay> overlay,
                               std::function<void(std::string_view)> log)
    : main_(main), capture_(std::move(capture)), self_(self), overlay_(std::move(overlay)), log_(std::move(log)) {
  // The overlay's window is ready before the first wave.
  if (overlay_) overlay_->makeWindow();
}

OrbGeometry::Point WaveController::origin(const OrbGeometry::Rect& frame, OrbGeometry::Point start) {
  return {start.x - frame.minX(), frame.maxY() - start.y};
}

void WaveController::prepare(const std::optional<platform::Screen>& screen) {
  if (!screen || capturing_) return;
  startCapture(screen->number.value_or(0));
}

void WaveController::startCapture(platform::DisplayID display) {
  capturing_ = true;
  ++captures_;
  auto began = corvane::HostClock::now();
  std::weak_ptr<WaveController> weak = weak_from_this();
  withSource(display, [weak, display, began](platform::Result<Source> source) {
    auto self = weak.lock();
    if (!self) return;
    if (!source) return self->failed(source.error().description);
    self->capture_->captureSample(
        source.value().filter, source.value().config, [weak, display, began](platform::Result<platform::FrameSample> s) {
          // The platform answers on its own executor: back to the main strand.
          auto self = weak.lock();
          if (!self) return;
          boost::asio::post(self->main_, [weak, display, began, s = std::move(s)]() mutable {
            if (auto me = weak.lock()) me->captured(display, began, std::move(s));
          });
        });
  });
}

void WaveController::withSource(platform::DisplayID display, std::function<void(platform::Result<Source>)> done) {
  if (source_ && source_->display == display) return done(*source_);
  std::weak_ptr<WaveController> weak = weak_from_this();
  capture_->shareableContent(false, true, [weak, display, done = std::move(done)](
                                              platform::Result<platform::ShareableContent> content) mutable {
    auto self = weak.lock();
    if (!self) return;
    boost::asio::post(self->main_, [weak, display, done = std::move(done), content = std::move(content)] {
      auto me = weak.lock();
      if (!me) return;
      if (!content) return done(content.error());
      const auto& c = content.value();
      auto d = std::find_if(c.displays.begin(), c.displays.end(),
                            [&](const auto& x) { return x.displayID == display; });
      if (d == c.displays.end())
        return done(platform::PlatformError{"SCStreamErrorDomain", -3801, "The display is not available for capture."});
      Source s;
      s.display = display;
      s.filter.kind = platform::ContentFilter::Kind::displayExcludingWindows;
      s.filter.display = display;
      // This app's own windows stay out of the still: the panel, the overlay, any other.
      for (const auto& w : c.windows)
        if (w.owningApplication && w.owningApplication->processID == me->self_) s.filter.windows.push_back(w.windowID);
      s.config.width = static_cast<int>(d->width);
      s.config.height = static_cast<int>(d->height);
      s.config.showsCursor = false;
      me->source_ = s;
      done(std::move(s));
    });
  });
}

void WaveController::failed(const std::string& description) {
  capturing_ = false;
  source_.reset();
  log_("onda · captura falhou · " + description);
}

void WaveController::captured(platform::DisplayID display, Time began, platform::Result<platform::FrameSample> s) {
  if (!s) return failed(s.error().description);
  if (!s.value().image) return failed("");
  capturing_ = false;
  auto now = corvane::HostClock::now();
  shot_ = Shot{s.value().image, now, display};
  log_("onda · captura " + wholeMs(now - began) + " ms");
}

bool WaveController::fresh(platform::DisplayID display) const {
  return shot_ && shot_->display == display && corvane::HostClock::now() - shot_->at < freshness;
}

void WaveController::play(const platform::Screen& screen, OrbGeometry::Point start, int64_t below) {
  boost::asio::co_spawn(main_, waitAndShow(weak_from_this(), screen, start, below, corvane::HostClock::now()),
                        boost::asio::detached);
}

boost::asio::awaitable<void> WaveController::waitAndShow(std::weak_ptr<WaveController> weak, platform::Screen screen,
                                                         OrbGeometry::Point start, int64_t below, Time asked) {
  auto display = screen.number.value_or(0);
  {
    auto self = weak.lock();
    if (!self) co_return;
    if (!self->fresh(display) && !self->capturing_) self->startCapture(display);
  }
  auto deadline = corvane::HostClock::now() + stillWait;
  for (;;) {
    {
      auto self = weak.lock();
      if (!self) co_return;
      if (self->fresh(display)) {
        self->show(screen, start, below);
        co_return;
      }
      if (corvane::HostClock::now() >= deadline) {
        self->log_("onda · sem imagem a tempo (" + wholeMs(corvane::HostClock::now() - asked) + " ms)");
        co_return;
      }
    }
    co_await corvane::after(pollStep);
  }
}

void WaveController::show(const platform::Screen& screen, OrbGeometry::Point start, int64_t below) {
  overlay_->show(shot_->image, screen.frame, origin(screen.frame, start), below);
  // Every still serves one wave at most.
  shot_.reset();
  boost::asio::co_spawn(main_, hideLater(weak_from_this()), boost::asio::detached);
}

boost::asio::awaitable<void> WaveController::hideLater(std::weak_ptr<WaveController> weak) {
  co_await corvane::after(onScreen);
  if (auto self = weak.lock()) self->overlay_->hide();
}

}  // namespace rodazi
