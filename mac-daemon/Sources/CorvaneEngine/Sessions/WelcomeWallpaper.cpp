#include "CorvaneEngine/Sessions/WelcomeWallpaper.h"

#include "CorvaneCore/Async.h"

namespace corvane {

WelcomeWallpaper::WelcomeWallpaper(EngineCore& core, Renderer renderer)
    : core_(core), renderer_(std::move(renderer)), alive_(std::make_shared<WelcomeWallpaper*>(this)) {}

WelcomeWallpaper::~WelcomeWallpaper() = default;

void WelcomeWallpaper::sendHelloWallpaper(ViewerId viewer, std::optional<Viewer::Size> screen,
                                          HeavyHave::WallpaperPlan plan) {
  if (!renderer_) return;
  std::optional<std::string> held;
  if (const auto* full = std::get_if<HeavyHave::FullIfDifferent>(&plan)) {
    held = full->id;
  } else if (auto preview = renderer_(screen, true)) {
    core_.channel->send(viewer, sm::Wallpaper{std::move(*preview)});
  }
  std::weak_ptr<WelcomeWallpaper*> weak = alive_;
  schedule(core_.context.get_executor(), fullPictureAfter, [weak, viewer, screen, held] {
    if (auto alive = weak.lock()) (*alive)->sendFull(viewer, screen, held);
  });
}

void WelcomeWallpaper::sendFull(ViewerId viewer, const std::optional<Viewer::Size>& screen,
                                const std::optional<std::string>& held) {
  // A viewer that left during the wait gets nothing more.
  if (!core_.channel->isAuthed(viewer)) return;
  auto picture = renderer_(screen, false);
  if (!picture) return;
  const std::string id = HeavyId::ofText(*picture);
  if (held && *held == id) {
    core_.log("papel de parede igual ao do aparelho · " + std::to_string(picture->size() / 1024) + " kB poupados");
    return;
  }
  core_.withViewer(viewer, [&](Viewer& v) { v.have = v.have.having(id, v.have.history); });
  core_.channel->send(viewer, sm::Wallpaper{std::move(*picture)});
}

}  // namespace corvane
