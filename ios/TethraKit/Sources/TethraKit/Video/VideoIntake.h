#pragma once
// The client's video intake. On the link's receive thread: every video frame
// is acknowledged through the pacer (before the tab test, so another tab's
// frames are acknowledged too), frames of the tab being played reach the
// renderer, late arrivals and foreign frames are logged sparingly. On the main
// thread: the stream readouts (decoded size, round trip, throughput, frame
// rate, frames received) and the first-picture tracking. The values the
// receive thread touches sit each behind its own lock, held only for the read
// or update; text is sent and lines are written after leaving it.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Stream/StreamReadout.h"
#include "TethraKit/Video/AckPacer.h"
#include "TethraKit/Video/PlaybackMeters.h"
#include "TethraKit/Video/VideoRenderer.h"

namespace tethra {

class VideoIntake : public std::enable_shared_from_this<VideoIntake> {
 public:
  using Time = corvane::HostClock::time_point;
  static constexpr int64_t bigFrameBytes = 32'000;
  static constexpr int64_t lateFrameMs = 250;
  static constexpr std::chrono::seconds typingKeepsImmediate{2};

  struct Hooks {
    // One raw text on the current link; does nothing without one. Any thread.
    std::function<void(std::string)> sendText;
    // One line of this client's log (the caller adds its tag). Any thread.
    std::function<void(std::string_view)> log;
    // Queues a task on the main thread, in order.
    std::function<void(std::function<void()>)> onMain;
    // Runs a job after a delay off the receive thread (the acknowledgement flush).
    std::function<void(corvane::HostClock::duration, std::function<void()>)> after;
    // When the owner last sent text or a key to the Mac, read under the owner's lock. Receive thread.
    std::function<std::optional<corvane::HostClock::time_point>()> lastTypedAt;
  };

  // What a video frame that reached the renderer tells the main thread.
  struct Arrival {
    VideoPixelSize size;
    std::optional<int64_t> rttMs;
    int64_t bytes = 0;
  };

  static std::shared_ptr<VideoIntake> make(std::shared_ptr<VideoRenderer> renderer, Hooks hooks);
  VideoIntake(std::shared_ptr<VideoRenderer> renderer, Hooks hooks);

  const std::shared_ptr<VideoRenderer>& renderer() const { return renderer_; }

  // ---- receive thread ----
  void handleVideo(int tabByte, uint8_t flags, std::span<const uint8_t> payload);
  // A videoConfig frame configures the renderer only for the tab being played.
  void handleConfig(int tabByte, uint8_t flags, std::span<const uint8_t> payload);

  // ---- locked values, any thread ----
  void setExpectedTab(int64_t tab);
  int64_t expectedTab() const;
  void setBigFramesNow(bool on);
  bool bigFramesNow();
  // A newly adopted link: a fresh pacer (no flush armed, big frames off) and fresh arrival counts.
  void freshLink();
  // The link ended: the arrival counts so far, replaced by fresh ones.
  ArrivalDelay takeArrivals();

  // ---- main thread ----
  // Set by the owner: what else a frame's arrival changes (connection flags, round trip).
  std::function<void(const Arrival&)> onArrival;
  // What the owner knows of the awaited first picture after new stream metadata.
  struct FirstFrame {
    std::optional<Time> metaAt;
    std::optional<int64_t> pendingMetaViewport;
    std::optional<Time> openedAt;  // when the owner last asked the Mac to open a tab
  };
  // The pictures the owner awaited, as a picture of the active tab ends the wait.
  struct Awaited {
    bool activeFrame = false;         // a tab was adopted and no picture of it had come
    std::optional<FirstFrame> first;  // the first picture after new stream metadata was awaited
  };
  // Set by the owner: answers what it awaited and clears it (the awaiting
  // flags live with the owner, which also ends its watchdog, the launch
  // feedback and its open time as the awaited pictures come).
  std::function<Awaited()> takeAwaited;

  struct Readouts {
    int64_t framesArrived = 0;
    ThroughputMeter throughput;
    int64_t videoKbps = 0;
    int64_t fps = 0;
    std::vector<Time> frameTimestamps;
    int64_t firstFrameGeneration = 0;
    bool awaitingResumeFrame = false;
    int64_t resumeFrameGeneration = 0;
    std::optional<int64_t> settledViewport;
  };
  Readouts& readouts() { return readouts_; }
  const Readouts& readouts() const { return readouts_; }
  void expectFrameAfterResume() { readouts_.awaitingResumeFrame = true; }

  // Set by the owner: the active tab's id (the expected tab when not set).
  std::function<int64_t()> activeTab;

  void videoFrameArrived(const Arrival& arrival);
  // A picture of the active tab (a video frame or a still).
  void activeFrameArrived();

 private:
  void paceAck(uint8_t flags, std::span<const uint8_t> payload);
  void armAckFlush(Time at);
  void flushAck();
  void sendAck(const AckPacer::Ack& ack, bool held);
  void dropForeignTab(int tabByte, int64_t expected);
  void tickFps(Time now);
  void log(std::string_view line) const;

  std::shared_ptr<VideoRenderer> renderer_;
  Hooks hooks_;

  mutable std::mutex expectedLock_;
  int64_t expectedTab_ = 0;
  struct Pacing {
    AckPacer pacer;
    bool flushArmed = false;
    bool bigFramesNow = false;
  };
  std::mutex ackLock_;
  Pacing ack_;
  std::mutex arrivalsLock_;
  ArrivalDelay arrivals_;

  Readouts readouts_;
};

}  // namespace tethra
