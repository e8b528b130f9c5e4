#pragma once
// The screen wave: a still of the display is taken when the orb is pressed or
// hovered, and a hold plays the wave over it from the orb, in an overlay just
// below the panel that lets every click through. A still serves one wave and
// only while fresh (same display, under 4 s old); a hold waits at most 0.15 s
// for one. Runs on the kit's main strand; captures go through the platform's
// screen capture, with this process's own windows left out of the still.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "RodaziMac/OrbGeometry.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"

namespace rodazi {

// The overlay window as the wave drives it.
class WaveOverlay {
 public:
  virtual ~WaveOverlay() = default;
  // Framed to the screen, ordered just below window `below`, the wave starting at `origin`
  // (the screen's own coordinates from its top-left corner).
  virtual void show(const platform::PixelBufferRef& still, const OrbGeometry::Rect& screenFrame,
                    OrbGeometry::Point origin, int64_t below) = 0;
  virtual void hide() = 0;
  // Makes the window unless it is there; `show` makes it again should it ever be missing.
  virtual void makeWindow() = 0;
};

class WaveController : public std::enable_shared_from_this<WaveController> {
 public:
  using Time = corvane::HostClock::time_point;
  static constexpr std::chrono::seconds freshness{4};
  static constexpr std::chrono::milliseconds stillWait{150};
  static constexpr std::chrono::milliseconds pollStep{10};
  static constexpr std::chrono::milliseconds onScreen{1700};

  static std::shared_ptr<WaveController> make(boost::asio::io_context& main,
                                              std::shared_ptr<platform::ScreenCapture> capture, platform::Pid self,
                                              std::shared_ptr<WaveOverlay> overlay,
                                              std::function<void(std::string_view)> log);

  // Takes a still of the screen's display unless one is being taken.
  void prepare(const std::optional<platform::Screen>& screen);
  // Plays the wave from `start` (bottom-left global) below window `below`; returns at once.
  void play(const platform::Screen& screen, OrbGeometry::Point start, int64_t below);

  // The wave's start in the screen's own top-left coordinates.
  static OrbGeometry::Point origin(const OrbGeometry::Rect& screenFrame, OrbGeometry::Point start);

  bool capturing() const { return capturing_; }
  int captures() const { return captures_; }

 private:
  WaveController(boost::asio::io_context& main, std::shared_ptr<platform::ScreenCapture> capture, platform::Pid self,
                 std::shared_ptr<WaveOverlay> overlay, std::function<void(std::string_view)> log);
  struct Shot {
    platform::PixelBufferRef image;
    Time at;
    platform::DisplayID display = 0;
  };
  struct Source {
    platform::ContentFilter filter;
    platform::StreamConfiguration config;
    platform::DisplayID display = 0;
  };
  void startCapture(platform::DisplayID display);
  void withSource(platform::DisplayID display, std::function<void(platform::Result<Source>)> done);
  void captured(platform::DisplayID display, Time began, platform::Result<platform::FrameSample> sample);
  void failed(const std::string& description);
  bool fresh(platform::DisplayID display) const;
  void show(const platform::Screen& screen, OrbGeometry::Point start, int64_t below);
  static boost::asio::awaitable<void> waitAndShow(std::weak_ptr<WaveController> weak, platform::Screen screen,
                                                  OrbGeometry::Point start, int64_t below, Time asked);
  static boost::asio::awaitable<void> hideLater(std::weak_ptr<WaveController> weak);

  boost::asio::io_context& main_;
  std::shared_ptr<platform::ScreenCapture> capture_;
  platform::Pid self_;
  std::shared_ptr<WaveOverlay> overlay_;
  std::function<void(std::string_view)> log_;
  std::optional<Shot> shot_;
  bool capturing_ = false;
  std::optional<Source> source_;
  int captures_ = 0;
};

}  // namespace rodazi
