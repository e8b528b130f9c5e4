#include "TethraKit/Video/VideoIntake.h"

#include <algorithm>
#include <utility>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "CorvaneCore/Link/Frames.h"
#include "TethraKit/Video/FrameReading.h"

namespace tethra {

using corvane::HostClock;

std::shared_ptr<VideoIntake> VideoIntake::make(std::shared_ptr<VideoRenderer> renderer, Hooks hooks) {
  return std::make_shared<VideoIntake>(std::move(renderer), std::move(hooks));
}

VideoIntake::VideoIntake(std::shared_ptr<VideoRenderer> renderer, Hooks hooks)
    : renderer_(std::move(renderer)), hooks_(std::move(hooks)) {}

void VideoIntake::log(std::string_view line) const {
  if (hooks_.log) hooks_.log(line);
}

void VideoIntake::setExpectedTab(int64_t tab) {
  std::lock_guard lock(expectedLock_);
  expectedTab_ = tab;
}
int64_t VideoIntake::expectedTab() const {
  std::lock_guard lock(expectedLock_);
  return expectedTab_;
}
void VideoIntake::setBigFramesNow(bool on) {
  std::lock_guard lock(ackLock_);
  ack_.bigFramesNow = on;
}
bool VideoIntake::bigFramesNow() {
  std::lock_guard lock(ackLock_);
  return ack_.bigFramesNow;
}

void VideoIntake::freshLink() {
  {
    std::lock_guard lock(ackLock_);
    ack_ = Pacing{};
  }
  std::lock_guard lock(arrivalsLock_);
  arrivals_ = ArrivalDelay{};
}

ArrivalDelay VideoIntake::takeArrivals() {
  std::lock_guard lock(arrivalsLock_);
  return std::exchange(arrivals_, ArrivalDelay{});
}

// ---- receive thread -----------------------------------------------------------

void VideoIntake::handleVideo(int tabByte, uint8_t flags, std::span<const uint8_t> payload) {
  paceAck(flags, payload);
  const int64_t expected = expectedTab();
  if (!FrameReading::carries(tabByte, expected)) {
    dropForeignTab(tabByte, expected);
    return;
  }
  auto parsed = corvane::VideoFramePrefix::parse(payload);
  if (!parsed) return;
  const Time now = HostClock::now();
  int64_t extra = 0;
  {
    std::lock_guard lock(arrivalsLock_);
    extra = arrivals_.arrived(parsed->prefix.sentAtMs, now);
  }
  if (extra > lateFrameMs) log("vídeo: quadro atrasou " + std::to_string(extra) + " ms");
  const auto typedAt = hooks_.lastTypedAt ? hooks_.lastTypedAt() : std::nullopt;
  const bool immediate = typedAt && now - *typedAt < typingKeepsImmediate;
  const bool keyframe = (flags & corvane::VideoFrameFlags::keyframe) != 0;
  const auto bytes = int64_t(parsed->payload.size());
  std::vector<uint8_t> picture(parsed->payload.begin(), parsed->payload.end());
  if (!renderer_->enqueue(std::move(picture), keyframe, parsed->prefix.sentAtMs, immediate)) return;
  Arrival arrival{renderer_->size(), parsed->prefix.rttMs ? std::optional<int64_t>(parsed->prefix.rttMs) : std::nullopt,
                  bytes};
  if (hooks_.onMain)
    hooks_.onMain([weak = weak_from_this(), arrival] {
      if (auto self = weak.lock()) self->videoFrameArrived(arrival);
    });
}

void VideoIntake::handleConfig(int tabByte, uint8_t flags, std::span<const uint8_t> payload) {
  if (!FrameReading::carries(tabByte, expectedTab())) return;
  auto sets = corvane::H264ParameterSets::decode(payload);
  if (!sets) return;
  renderer_->configure(*sets, (flags & corvane::VideoFrameFlags::hevc) != 0);
}

void VideoIntake::paceAck(uint8_t flags, std::span<const uint8_t> payload) {
  auto stamp = FrameReading::stamp(corvane::FrameKind::video, payload);
  if (!stamp) return;
  const Time now = HostClock::now();
  const auto picture = int64_t(payload.size()) - int64_t(corvane::VideoFramePrefix::length);
  bool heldBefore = false;
  std::optional<AckPacer::Ack> ack;
  std::optional<Time> armAt;
  {
    std::lock_guard lock(ackLock_);
    heldBefore = ack_.pacer.pending.has_value();
    const bool urgent =
        (flags & corvane::VideoFrameFlags::keyframe) != 0 || (ack_.bigFramesNow && picture >= bigFrameBytes);
    ack = ack_.pacer.offer(stamp->seq, stamp->sentMs, now, urgent);
    if (!ack && !ack_.flushArmed) {
      if (auto due = ack_.pacer.flushTime()) {
        ack_.flushArmed = true;
        armAt = due;
      }
    }
  }
  if (heldBefore) renderer_->noteCoalescedAck();
  if (ack) sendAck(*ack, false);
  if (armAt) armAckFlush(*armAt);
}

void VideoIntake::sendAck(const AckPacer::Ack& ack, bool held) {
  if (hooks_.sendText) hooks_.sendText(ack.json());
  // Counted even when no link carried it.
  renderer_->noteAck(held);
}

void VideoIntake::armAckFlush(Time at) {
  const auto delay = std::clamp<HostClock::duration>(at - HostClock::now(), HostClock::duration::zero(),
                                                     AckPacer::interval);
  if (!hooks_.after) return;
  hooks_.after(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->flushAck();
  });
}

void VideoIntake::flushAck() {
  std::optional<AckPacer::Ack> ack;
  std::optional<Time> next;
  {
    std::lock_guard lock(ackLock_);
    ack = ack_.pacer.flushDue(HostClock::now());
    if (!ack) next = ack_.pacer.flushTime();
    ack_.flushArmed = next.has_value();
  }
  if (ack) sendAck(*ack, true);
  if (next) armAckFlush(*next);
}

void VideoIntake::dropForeignTab(int tabByte, int64_t expected) {
  if (!renderer_->noticesForeignTab()) return;
  log("vídeo · quadro da aba " + std::to_string(tabByte) + " descartado · esperando a aba " + std::to_string(expected));
}

// ---- main thread ----------------------------------------------------------------

void VideoIntake::videoFrameArrived(const Arrival& arrival) {
  const Time now = HostClock::now();
  ++readouts_.framesArrived;
  readouts_.throughput = readouts_.throughput.recording(arrival.bytes, now);
  readouts_.videoKbps = readouts_.throughput.kbps(now);
  activeFrameArrived();
  if (onArrival) onArrival(arrival);
}

void VideoIntake::activeFrameArrived() {
  auto& r = readouts_;
  const int64_t activeTabId = activeTab ? activeTab() : expectedTab();
  const Time now = HostClock::now();
  if (r.awaitingResumeFrame) {
    r.awaitingResumeFrame = false;
    ++r.resumeFrameGeneration;
  }
  const Awaited awaited = takeAwaited ? takeAwaited() : Awaited{};
  if (const auto& first = awaited.first) {
    ++r.firstFrameGeneration;
    if (first->pendingMetaViewport && first->pendingMetaViewport != r.settledViewport)
      r.settledViewport = first->pendingMetaViewport;
    if (awaited.activeFrame || first->openedAt) {
      auto wholeMs = [&](Time since) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
      };
      std::string line = "primeiro quadro · aba " + std::to_string(activeTabId);
      if (first->openedAt) line += " · +" + wholeMs(*first->openedAt) + " ms após openTab";
      if (first->metaAt) line += " · +" + wholeMs(*first->metaAt) + " ms após meta";
      log(line);
    }
  }
  tickFps(now);
}

void VideoIntake::tickFps(Time now) {
  auto& stamps = readouts_.frameTimestamps;
  stamps.push_back(now);
  stamps.erase(std::remove_if(stamps.begin(), stamps.end(), [&](Time t) { return now - t > std::chrono::seconds(1); }),
               stamps.end());
  readouts_.fps = int64_t(stamps.size());
}

}  // namespace tethra
