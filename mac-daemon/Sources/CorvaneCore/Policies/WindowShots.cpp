#include "CorvaneCore/Policies/WindowShots.h"

#include <algorithm>
#include <cmath>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::optional<WindowShotRequest> WindowShotRequest::decode(const boost::json::object& message) {
  auto seq = jr::integer(message, "seq");
  if (!seq || *seq < 0 || *seq > maxSeq) return std::nullopt;
  auto ids = jr::integerList(message, "windowIds");
  if (!ids) return std::nullopt;
  auto width = jr::integer(message, "width");
  if (!width) return std::nullopt;
  WindowShotRequest r;
  r.seq = *seq;
  for (int64_t id : *ids) {
    if (id <= 0) continue;
    if (std::find(r.windowIds.begin(), r.windowIds.end(), id) != r.windowIds.end()) continue;
    r.windowIds.push_back(id);
    if (r.windowIds.size() == maxWindows) break;
  }
  if (r.windowIds.empty()) return std::nullopt;
  r.width = std::clamp(*width, minWidth, maxWidth);
  return r;
}

std::vector<uint8_t> WindowShotPayload::encode(int64_t windowId, int64_t seq, std::span<const uint8_t> jpeg) {
  const auto id = uint32_t(std::clamp<int64_t>(windowId, 0, 0xFFFFFFFFLL));
  const auto low = uint16_t(uint64_t(seq) & 0xFFFFu);
  std::vector<uint8_t> out;
  out.reserve(headerLength + jpeg.size());
  out.push_back(uint8_t(id >> 24));
  out.push_back(uint8_t(id >> 16));
  out.push_back(uint8_t(id >> 8));
  out.push_back(uint8_t(id));
  out.push_back(uint8_t(low >> 8));
  out.push_back(uint8_t(low));
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  return out;
}

std::optional<WindowShotPayload::Decoded> WindowShotPayload::decode(std::span<const uint8_t> data) {
  if (data.size() < headerLength + 1) return std::nullopt;
  Decoded d;
  d.windowId = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | uint32_t(data[3]);
  d.seq = uint16_t(uint16_t(data[4]) << 8 | uint16_t(data[5]));
  d.jpeg.assign(data.begin() + headerLength, data.end());
  return d;
}

WindowShotPacing::Step WindowShotPacing::step(bool previousAcked, int64_t unackedFrames, double waited) {
  if (previousAcked && unackedFrames <= maxUnacked) return Step::ship;
  if (waited >= drainWait) return Step::giveUp;
  return Step::wait;
}

namespace {
// Halves away from zero, at least 1; a size that is not a number or too large for 64 bits
// falls back to 1 or the 64-bit limit instead of overflowing.
int64_t windowShotSide(double v) {
  if (!(v >= 1)) return 1;
  const double r = std::round(v);
  if (r >= 9.2e18) return INT64_MAX;
  return int64_t(r);
}
}  // namespace

std::pair<int64_t, int64_t> WindowShotPacing::size(double windowWidth, double windowHeight, int64_t width) {
  if (!(windowWidth > 0) || !(windowHeight > 0)) return {width, width};
  const int64_t h = windowShotSide(windowHeight * double(width) / windowWidth);
  if (h <= maxAspect * width) return {width, h};
  return {windowShotSide(windowWidth * double(maxAspect * width) / windowHeight), maxAspect * width};
}

}  // namespace corvane
