#pragma once
// Turns the pictures of one mirrored tab into H.264 or HEVC. A one-picture
// pending slot keeps capture from ever waiting (a newer picture replaces one not
// yet submitted); at most two pictures are inside the session; a size or codec
// change starts a new session, taken from one built ahead (warm) when it fits;
// settings reach the session only when they change; bytes reserved for pictures
// inside the encoder are released when each picture comes out, exactly once.
// A session that cannot follow a new bitrate, frame rate or quantiser cap live
// is replaced by one opened at the new settings: at the next keyframe asked
// for anyway, or once the settings have been far from its own for a second.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Adapt/CaptureWidth.h"
#include "CorvaneCore/Adapt/DeliveryTallies.h"
#include "CorvaneCore/Codec/VideoCodec.h"
#include "CorvaneCore/Measure/EncoderReservations.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Video/CompressionBackend.h"
#include "CorvaneEngine/Video/EncodedVideoFrame.h"
#include "CorvaneEngine/Video/PixelBuffer.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class VideoEncoder : public std::enable_shared_from_this<VideoEncoder> {
 public:
  static constexpr const char* queueName = "com.qorm.vorn.video-encoder";
  static constexpr const char* warmQueueName = "com.qorm.vorn.video-encoder.warm";
  // Encoding is what a watching person waits on frame by frame; warming a
  // session ahead is asked for and waited on, a level below.
  static constexpr QueuePriority queuePriority = QueuePriority::userInteractive;
  static constexpr QueuePriority warmQueuePriority = QueuePriority::userInitiated;
  static constexpr int64_t refreshCeilingLimit = 50'000'000;
  static constexpr int64_t unlimitedQP = 51;    // writing this lifts the quantiser cap
  // A session that refuses new settings is replaced once they have been this
  // long further from its own than `followShare` of its bitrate (or at another
  // frame rate or quantiser cap), or at the next forced keyframe.
  static constexpr HostClock::duration followAfter = std::chrono::seconds(1);
  static constexpr double followShare = 1.0 / 3.0;

  // Settings of one sharp refresh picture.
  struct Refresh {
    int64_t maxQP = 0;
    double bitrateFactor = 1;
    int64_t ceiling = refreshCeilingLimit;
    Refresh(int64_t maxQP, double bitrateFactor, int64_t ceiling);
    int64_t bitrate(int64_t base) const;
  };

  struct SessionStart {
    int64_t width = 0;
    int64_t height = 0;
    double readyAtMs = 0;  // monotonic host time, milliseconds
    bool wasWarm = false;
    // What the session was opened with.
    VideoCodec codec = VideoCodec::h264;
    int64_t bitrate = 0;
    int64_t fps = 1;
    std::optional<int64_t> maxQP;
    // Opened at the settings of a refresh its first picture is encoded as.
    bool atRefresh = false;
    // It replaced a live session that could not follow new settings; those
    // were the replaced session's.
    bool reopened = false;
    int64_t previousBitrate = 0;
    int64_t previousFps = 0;
    std::optional<int64_t> previousMaxQP;
  };
  // The keyframe cause of a session's first picture when the session replaced
  // one that could not follow new settings.
  static constexpr std::string_view reopenCause = "encoder reaberto";

  using Key = WarmSession::Key;
  struct SessionSpec {
    Key key;
    int64_t bitrate = 0;
    std::optional<int64_t> maxQP;
    int64_t fps = 1;
    // A session for a new picture size (not one reopened to follow the rate): its first
    // keyframe is the picture a device opens the tab with.
    bool opening = false;
  };
  // The quantiser of an opening keyframe when the stream's quantiser is free: the sharp
  // quality's ceiling, so the first picture's small text reads whatever the starting rate.
  static constexpr int64_t openingKeyframeQP = 26;

  // Pure pieces of the session set-up, exposed for tests.
  static CompressionProperties properties(const SessionSpec& spec);
  // [bytes, seconds]: one and a half times the average bitrate in any one second.
  static std::pair<int64_t, double> dataRateLimits(int64_t bitrate);
  // The bytes a keyframe may take so that its window keeps the data-rate limit
  // with the other pictures of that window at the average rate.
  static int64_t openingAllowance(int64_t bitrate, int64_t fps);
  // The log line of a new session: what it was opened with, and what it replaced.
  static std::string sessionLine(const SessionStart& start);
  // A finished sample as a frame, or nothing when it cannot be one.
  static std::optional<EncodedVideoFrame> frame(EncodedSample sample, VideoCodec codec);

  static std::shared_ptr<VideoEncoder> create(boost::asio::io_context& ctx, std::shared_ptr<CompressionBackend> backend,
                                              int64_t bitrate, int64_t fps, double warmLifetime = 3);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Callable from any thread.
  void encode(PixelBuffer picture, std::optional<Refresh> refresh = std::nullopt,
              std::optional<int64_t> reservation = std::nullopt);
  void requestKeyframe();
  // The next picture, when it opens a session (the first picture of a newly shown
  // tab), is encoded as this refresh, so a device opens the tab on a picture as
  // sharp as a resting one instead of one squeezed into a frame interval's share.
  // A picture encoded in a running session drops it; it holds for one picture.
  // A frame that comes out larger than the stream's data-rate limit leaves for
  // its window (a noisy picture) is not sent: the picture is encoded again at
  // the stream's own settings.
  void openWithRefresh(std::optional<Refresh> refresh);
  void setMaxQP(std::optional<int64_t> maxQP);
  void setBitrate(int64_t bitsPerSecond);
  // The frame rate pictures arrive at (the capture's), which the rate control plans with.
  void setFps(int64_t fps);
  void setCodec(VideoCodec codec);
  void prepare(int64_t width, int64_t height);
  void reset();
  EncodeStats takeStats();
  int64_t reservedBytes() const;
  int64_t fps() const { return fps_.load(); }

  // Read on the encoder's queue (directly when called from it).
  int64_t bitrate();
  std::optional<int64_t> maxQP();
  VideoCodec codec();

  // Set once by the owner, before the first picture.
  std::function<void(const EncodedVideoFrame&)> onFrame;
  std::function<void(const SessionStart&)> onSessionStart;
  std::function<void(const std::string&)> onError;
  std::function<void()> onDropped;
  std::function<void()> onReservationReleased;

 private:
  struct Session;
  struct Request {
    PixelBuffer buffer;
    std::optional<Refresh> refresh;
    std::optional<int64_t> token;
  };
  struct State;
  struct Warm;
  struct Queues;
  struct ReservationBook {
    EncoderReservations book;
    int64_t nextToken = 0;
  };

  VideoEncoder(boost::asio::io_context& ctx, std::shared_ptr<CompressionBackend> backend, int64_t bitrate, int64_t fps,
               double warmLifetime);

  struct Built {
    std::shared_ptr<Session> session;
    std::vector<std::string> errors;
  };
  static Built build(CompressionBackend& backend, const SessionSpec& spec);
  void invalidate(std::shared_ptr<CompressionSession> handle);
  std::pair<std::optional<int64_t>, bool> swapReservation(std::optional<int64_t> releasing,
                                                          std::optional<int64_t> reserving);
  bool releaseToken(std::optional<int64_t> token);
  void releaseAndReport(std::optional<int64_t> token);
  template <class T>
  T readOnQueue(std::function<T()> fn);

  // On the queue.
  void drain();
  void encodeNow(Request request);
  void tune(Session& session, int64_t bitrate, std::optional<int64_t> maxQP, int64_t fps);
  // Against the settings the next picture is to be encoded with: the
  // standing ones, or a refresh's own.
  bool fallsBehind(Session& session, int64_t bitrate, std::optional<int64_t> maxQP, bool keyframe,
                   HostClock::time_point now);
  bool reopen(int64_t width, int64_t height, int64_t bitrate, std::optional<int64_t> maxQP);
  void dropSession();
  void discardWarm();
  std::optional<Warm> takeWarm(const Key& key);
  void deliver(Built built, Key key, double readyAtMs, int64_t generation);
  // An opening picture encoded as a refresh, kept until its frame is weighed
  // against the stream's own data-rate limit.
  struct OpeningCheck {
    PixelBuffer picture;
    int64_t allowanceBytes = 0;
  };
  void completed(const std::shared_ptr<Session>& session, bool refresh, std::optional<int64_t> token,
                 HostClock::time_point submittedAt, VideoCodec codec, int32_t status,
                 std::optional<EncodedSample> sample, std::optional<OpeningCheck> opening);
  void encodeAtStream(const std::shared_ptr<Session>& session, PixelBuffer picture);
  void report(const std::string& text);

  std::shared_ptr<CompressionBackend> backend_;
  std::unique_ptr<Queues> queues_;
  Box<EncodeStats> stats_;
  Box<std::optional<Request>> pending_;
  Box<ReservationBook> reservations_;
  std::atomic<int64_t> fps_;  // the last rate asked for; the queue's copy is in the state
  const double warmLifetime_;
  std::unique_ptr<State> state_;       // queue only
  std::unique_ptr<std::optional<Warm>> warm_;  // queue only
  int64_t warmGeneration_ = 0;         // queue only
};

}  // namespace corvane
