#pragma once
// The Mac's desktop picture for a device that has just said hello. The picture
// is heavy, so a device names the one it holds (its content id) and gets the
// full picture only when it differs; a device that holds none gets a preview
// at once and the full picture a little later.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

class WelcomeWallpaper {
 public:
  static constexpr auto fullPictureAfter = std::chrono::seconds(6);

  // The picture as the text sent in "wallpaper", for the viewer's screen
  // size; a preview when asked. Nothing when it cannot be rendered.
  using Renderer =
      std::function<boost::asio::awaitable<std::optional<std::string>>(std::optional<Viewer::Size> screen, bool preview)>;

  // Without a renderer nothing is ever sent.
  WelcomeWallpaper(EngineCore& core, Renderer renderer);
  ~WelcomeWallpaper();
  WelcomeWallpaper(const WelcomeWallpaper&) = delete;
  WelcomeWallpaper& operator=(const WelcomeWallpaper&) = delete;

  // Returns at once; the preview goes out as soon as it is drawn, the full
  // picture (or the skip) after the wait, only while the viewer is still
  // authenticated.
  void sendHelloWallpaper(ViewerId viewer, std::optional<Viewer::Size> screen, HeavyHave::WallpaperPlan plan);

 private:
  boost::asio::awaitable<void> sendPreview(ViewerId viewer, std::optional<Viewer::Size> screen);
  boost::asio::awaitable<void> sendFull(ViewerId viewer, std::optional<Viewer::Size> screen,
                                        std::optional<std::string> held);

  EngineCore& core_;
  const Renderer renderer_;
  std::shared_ptr<WelcomeWallpaper*> alive_;
};

}  // namespace corvane
