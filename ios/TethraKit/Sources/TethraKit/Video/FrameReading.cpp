#include "TethraKit/Video/FrameReading.h"

#include "TethraKit/Video/AckPacer.h"

namespace tethra {

int64_t FrameReading::resolveTab(int tabByte, std::span<const int64_t> tabIds) {
  for (int64_t id : tabIds)
    if (id == tabByte) return id;
  std::optional<int64_t> best;
  for (int64_t id : tabIds)
    if (carries(tabByte, id) && (!best || id > *best)) best = id;
  return best.value_or(tabByte);
}

int64_t FrameReading::thumbnailTab(int tabByte, std::span<const int64_t> tabIds, std::optional<int64_t> hostBuild) {
  return truncatesTabByte(hostBuild) ? resolveTab(tabByte, tabIds) : tabByte;
}

std::optional<FrameReading::Stamp> FrameReading::stamp(corvane::FrameKind kind, std::span<const uint8_t> payload) {
  if (kind != corvane::FrameKind::video) return std::nullopt;
  auto parsed = corvane::VideoFramePrefix::parse(payload);
  if (!parsed) return std::nullopt;
  return Stamp{parsed->prefix.seq, parsed->prefix.sentAtMs};
}

std::string FrameReading::ackJSON(const corvane::VideoFramePrefix& prefix) {
  // The pacer's text of an acknowledgement that was never held.
  return AckPacer::Ack{prefix.seq, prefix.sentAtMs, 0}.json();
}

std::optional<std::string> FrameReading::ack(corvane::FrameKind kind, std::span<const uint8_t> payload) {
  auto s = stamp(kind, payload);
  if (!s) return std::nullopt;
  return ackJSON(corvane::VideoFramePrefix{s->seq, s->sentMs, 0});
}

}  // namespace tethra
