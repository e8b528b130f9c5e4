#pragma once
// What happens to one client's video, counted in report windows of at least
// 5 s and summarised as one log line per window: frames shown and dropped,
// playout waits, decoder failures and flushes, received bytes, acknowledgements
// and how long the receive loop waited for the main thread. Plain values: the
// renderer keeps the accumulator under its lock and summarises after releasing it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Video/PlaybackMeters.h"
#include "TethraKit/Video/PlayoutClock.h"

namespace tethra {

enum class VideoDrop { tab, keyframe, sample, flush, failed };
inline constexpr std::array<VideoDrop, 5> allVideoDrops{VideoDrop::tab, VideoDrop::keyframe, VideoDrop::sample,
                                                        VideoDrop::flush, VideoDrop::failed};
std::string_view rawValue(VideoDrop d);
std::optional<VideoDrop> videoDropFrom(std::string_view raw);

// The display layer's cumulative counters as read at one moment.
struct VideoPerformance {
  int64_t frames = 0;
  int64_t dropped = 0;
  int64_t corrupted = 0;
  int64_t optimized = 0;
  int64_t delayMs = 0;
  bool operator==(const VideoPerformance&) const = default;
  VideoPerformance since(const std::optional<VideoPerformance>& earlier) const;
};

// The layer's counters over one report period; `restarted` when they went down (a flush restarted them).
struct LayerReading {
  VideoPerformance performance;
  bool restarted = false;
  LayerReading(const VideoPerformance& current, const std::optional<VideoPerformance>& earlier);
  bool operator==(const LayerReading&) const = default;
};

// The device's heat and whether it saves power, read from the machine's
// thermal zones and its power-saver setting at the moment of the call. A
// machine whose zones give no temperature reads `unknown`; it saves power while
// the desktop's power profile is "power-saver" (power-profiles-daemon's state),
// or, where no such daemon keeps one, while the firmware's platform profile is
// "low-power".
struct DeviceHeat {
  enum class Thermal { nominal, fair, serious, critical, unknown };
  Thermal thermal = Thermal::nominal;
  bool lowPower = false;
  bool operator==(const DeviceHeat&) const = default;

  static DeviceHeat current();
  // The reading under a root of the kernel's folders ("/" on the machine itself).
  static DeviceHeat read(const std::filesystem::path& root);
  static void setCurrentForTesting(std::optional<DeviceHeat> heat);
  static std::string_view word(Thermal t);
};

struct VideoWindow {
  double seconds = 0;
  int64_t frames = 0;
  int64_t waitedPercent = 0;
  int64_t meanWaitMs = 0;
  int64_t targetMs = 0;
  std::map<VideoDrop, int64_t> drops;
  int64_t decodeFailures = 0;
  int64_t hops = 0;
  std::optional<int64_t> hopP50Ms;
  std::optional<int64_t> hopP99Ms;
  std::optional<int64_t> hopMaxMs;
  VideoPixelSize decoded;
  std::optional<CadenceSummary> cadence;
  int64_t receivedBytes = 0;
  int64_t videoBytes = 0;
  int64_t acks = 0;
  int64_t heldAcks = 0;
  int64_t coalescedAcks = 0;
  int64_t flushes = 0;
  std::optional<int64_t> framesAfterFlush;

  bool isEmpty() const;
  int64_t receivedKBps() const;
  int64_t videoKBps() const;
  std::string line(const std::optional<VideoPerformance>& performance, const DeviceHeat& heat) const;
  std::string line(const std::optional<LayerReading>& layer, const DeviceHeat& heat) const;
};

struct VideoTelemetry;
struct SealedVideoWindow;

struct VideoTelemetry {
  // Events are dated on the calendar: a window that spans a sleep of the device lasts as long as it did.
  using Time = corvane::HostClock::WallTime;
  static constexpr std::chrono::seconds reportEvery{5};
  static constexpr std::chrono::seconds tabNoticeEvery{5};
  static constexpr std::size_t hopSampleLimit = 2048;
  static constexpr std::chrono::seconds hopCarryOverLimit{5};

  std::optional<Time> startedAt;
  int64_t frames = 0;
  int64_t waitedFrames = 0;
  int64_t waitTotalMs = 0;
  std::map<VideoDrop, int64_t> drops;
  int64_t decodeFailures = 0;
  std::vector<double> hopsMs;
  int64_t hopCount = 0;
  double hopMaxMs = 0;
  std::optional<Time> tabNoticeAt;
  std::optional<Time> closedAt;
  FrameCadence cadence;
  int64_t receivedBytes = 0;
  int64_t videoBytes = 0;
  int64_t acks = 0;
  int64_t heldAcks = 0;
  int64_t coalescedAcks = 0;
  int64_t flushes = 0;
  int64_t framesAfterFlush = 0;

  void recordFrame(int64_t waitMs, Time at, std::optional<double> presentedAtMs);
  void recordDrop(VideoDrop reason, Time at);
  // Counts a foreign-tab drop; true when a notice is due (none in the last 5 s).
  bool noticeTabDrop(Time at);
  void recordDecodeFailure();
  void recordHop(double ms);
  void recordReceived(int64_t bytes, bool video);
  void recordAck(bool held, Time at);
  void recordCoalescedAck(Time at);
  void recordFlush(Time at);

  std::optional<SealedVideoWindow> sealedTick(Time at, bool quiet, int64_t targetMs, VideoPixelSize decoded);
  std::optional<SealedVideoWindow> sealedInterruption(Time at, int64_t targetMs, VideoPixelSize decoded);
  std::optional<VideoWindow> ticking(Time at, bool quiet, int64_t targetMs, VideoPixelSize decoded);
  std::optional<VideoWindow> interrupting(Time at, int64_t targetMs, VideoPixelSize decoded);
  std::optional<VideoWindow> closing(Time at, int64_t targetMs, VideoPixelSize decoded);

  static double milliseconds(Time from, Time to);

 private:
  void open(Time at);
  enum class CadenceAfter { restart, fresh };
  SealedVideoWindow seal(Time at, int64_t targetMs, VideoPixelSize decoded, CadenceAfter cadenceAfter);
};

struct SealedVideoWindow {
  VideoTelemetry telemetry;
  double seconds = 0;
  int64_t targetMs = 0;
  VideoPixelSize decoded;
  bool isEmpty() const;
  VideoWindow window() const;
};

}  // namespace tethra
