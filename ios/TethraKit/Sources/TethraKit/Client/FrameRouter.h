#pragma once
// The router of the Mac's binary messages, run on the link's receive thread:
// it reads the 4-byte frame header and hands each frame to the handler of its
// kind. Pictures (full and thumbnail) go with their tab byte; a message
// without a valid header is shown as a full picture without a tab; terminal
// frames go with their flags; audio and mic frames are dropped here. Every message's size is reported
// afterwards, as video bytes for video frames.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "CorvaneCore/Link/Frames.h"

namespace tethra {

struct FrameRoutes {
  using Bytes = std::span<const uint8_t>;
  std::function<void(Bytes picture, std::optional<int> tab, corvane::FrameKind kind)> image;
  std::function<void(int tab, uint8_t flags, Bytes payload)> video;
  std::function<void(int tab, uint8_t flags, Bytes payload)> videoConfig;
  std::function<void(Bytes payload)> windowShot;
  std::function<void(uint8_t flags, Bytes payload)> terminal;
  std::function<void(int64_t bytes, bool video)> received;
};

struct FrameRouter {
  static void route(std::span<const uint8_t> message, const FrameRoutes& routes);
};

}  // namespace tethra
