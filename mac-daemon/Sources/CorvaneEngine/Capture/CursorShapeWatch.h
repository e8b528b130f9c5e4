#pragma once
// One viewer's watch on the Mac pointer's shape while it drags: samples at most every 0.08 s and
// sends a shape only when it changed. Once the I-beam was shown during a drag it stays until the
// next drag begins, so a pointer passing over a gap between lines does not flicker.
#include <chrono>
#include <optional>
#include <utility>

#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Capture/CaptureRules.h"

namespace corvane {

struct CursorShapeWatch {
  std::optional<CursorShape> sent;                 // the shape last sent to the viewer
  std::optional<HostClock::time_point> sampledAt;  // when a sample was last scheduled

  static constexpr std::chrono::milliseconds every{80};

  // Due when the drag has just begun, when nothing was ever sampled, or `every` after the last sample.
  bool dueToSample(HostClock::time_point now, bool began) const {
    return began || !sampledAt || now - *sampledAt >= every;
  }
  CursorShapeWatch scheduled(HostClock::time_point at) const { return {sent, at}; }
  // The next watch, and the shape to send (nothing when the viewer already has it).
  std::pair<CursorShapeWatch, std::optional<CursorShape>> sampled(CursorShape shape, HostClock::time_point now,
                                                                  bool began) const {
    const std::optional<CursorShape> previous = began ? std::nullopt : sent;
    if (!began && sent == CursorShape::text) shape = CursorShape::text;
    CursorShapeWatch next{shape, now};
    if (previous == shape) return {next, std::nullopt};
    return {next, shape};
  }
  bool operator==(const CursorShapeWatch&) const = default;
};

}  // namespace corvane
