#include "TethraKit/Client/FrameRouter.h"

namespace tethra {

void FrameRouter::route(std::span<const uint8_t> message, const FrameRoutes& routes) {
  bool video = false;
  if (auto frame = corvane::FrameHeader::parse(message)) {
    switch (frame->kind) {
      case corvane::FrameKind::full:
      case corvane::FrameKind::thumbnail:
        if (routes.image) routes.image(frame->payload, frame->tab, frame->kind);
        break;
      case corvane::FrameKind::windowShot:
        if (routes.windowShot) routes.windowShot(frame->payload);
        break;
      case corvane::FrameKind::video:
        video = true;
        if (routes.video) routes.video(frame->tab, frame->flags, frame->payload);
        break;
      case corvane::FrameKind::videoConfig:
        if (routes.videoConfig) routes.videoConfig(frame->tab, frame->flags, frame->payload);
        break;
      case corvane::FrameKind::terminal:
        if (routes.terminal) routes.terminal(frame->flags, frame->payload);
        break;
      case corvane::FrameKind::audio:
      case corvane::FrameKind::mic: break;
    }
  } else if (routes.image) {
    routes.image(message, std::nullopt, corvane::FrameKind::full);
  }
  if (routes.received) routes.received(int64_t(message.size()), video);
}

}  // namespace tethra
