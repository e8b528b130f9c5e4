#include "CorvaneEngine/Sessions/WelcomeWallpaper.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"

namespace corvane {

WelcomeWallpaper::WelcomeWallpaper(EngineCore& core, Renderer renderer)
    : core_(core), renderer_(std::move(renderer)), alive_(std::make_shared<WelcomeWallpaper*>(this)) {}

WelcomeWallpaper::~WelcomeWallpaper() = default;

void WelcomeWallpaper::sendHelloWallpaper(ViewerId viewer, std::optional<Viewer::Size> screen,
                                          HeavyHave::WallpaperPlan plan) {
  if (!renderer_) return;
  std::optional<std::string> held;
  if (const auto* full = std::get_if<HeavyHave::FullIfDifferent>(&plan)) held = full->id;
  const bool previewFirst = !held;
  std::weak_ptr<WelcomeWallpaper*> weak = alive_;
  // One task: the preview, then the wait, then the full picture, so a slow
  // preview can never land after the full picture.
  boost::asio::co_spawn(
      core_.context,
      [weak, viewer, screen, held, previewFirst]() -> boost::asio::awaitable<void> {
        // Never held across the wait: the component goes with its engine.
        if (previewFirst) {
          WelcomeWallpaper* self = nullptr;
          if (auto alive = weak.lock()) self = *alive;
          if (!self) co_return;
          co_await self->sendPreview(viewer, screen);
        }
        // Six seconds that count a sleep of the Mac; an interrupted wait goes on all the same.
        (void)co_await afterCountingSleep(fullPictureAfter);
        WelcomeWallpaper* self = nullptr;
        if (auto alive = weak.lock()) self = *alive;
        if (self) co_await self->sendFull(viewer, screen, held);
      },
      boost::asio::detached);
}

boost::asio::awaitable<void> WelcomeWallpaper::sendPreview(ViewerId viewer, std::optional<Viewer::Size> screen) {
  std::weak_ptr<WelcomeWallpaper*> weak = alive_;
  auto renderer = renderer_;
  auto preview = co_await renderer(screen, true);
  // The component may have gone while the picture was drawn.
  if (weak.expired() || !preview) co_return;
  core_.channel->send(viewer, sm::Wallpaper{std::move(*preview)});
}

boost::asio::awaitable<void> WelcomeWallpaper::sendFull(ViewerId viewer, std::optional<Viewer::Size> screen,
                                                        std::optional<std::string> held) {
  // A viewer that left during the wait gets nothing more.
  if (!core_.channel->isAuthed(viewer)) co_return;
  std::weak_ptr<WelcomeWallpaper*> weak = alive_;
  auto renderer = renderer_;
  auto picture = co_await renderer(screen, false);
  if (weak.expired() || !picture) co_return;
  const std::string id = HeavyId::ofText(*picture);
  if (held && *held == id) {
    core_.log("papel de parede igual ao do aparelho · " + std::to_string(picture->size() / 1024) + " kB poupados");
    co_return;
  }
  core_.withViewer(viewer, [&](Viewer& v) { v.have = v.have.having(id, v.have.history); });
  core_.channel->send(viewer, sm::Wallpaper{std::move(*picture)});
}

}  // namespace corvane
