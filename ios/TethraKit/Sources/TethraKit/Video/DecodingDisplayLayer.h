#pragma once
// The kit's display layer: decodes samples with the platform's H.264 and HEVC
// decoders on a worker of its own (a small bounded queue, so the link's reader
// never waits on decoding) and hands each picture, as RGBA, to a presenter that
// holds it until its presentation time and keeps the latest one shown.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "TethraKit/Video/SampleDisplayLayer.h"
#include "TethraKit/Video/VideoFrameDecoder.h"

namespace tethra {

struct PresentedFrame {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> rgba;  // width × height × 4 bytes, rows top to bottom
  int64_t serial = 0;         // counts shown pictures, so a reader can tell one from the next
  bool keyframe = false;      // decoded from a keyframe
  // How long the stream was quiet before this picture: the time from the
  // arrival of the picture offered before it to this one's; zero for the
  // first picture after a flush.
  corvane::HostClock::duration quietBefore{};
  corvane::HostClock::time_point dueAt{};  // when it was due to show
};

// Picture buffers that nothing shows any more, kept for the next pictures of
// the same size, so a steady stream draws into memory it already has instead
// of a fresh allocation for every picture. Thread-safe.
class PictureBuffers {
 public:
  static constexpr std::size_t kept = 3;
  void give(std::vector<uint8_t> buffer);
  // A buffer holding at least `bytes`, or an empty one when none does.
  std::vector<uint8_t> take(std::size_t bytes);

 private:
  std::mutex lock_;
  std::vector<std::vector<uint8_t>> free_;
};

// Holds decoded pictures until their time and shows the newest that is due.
// Pictures come in the stream's order: one that is due makes every picture
// offered before it stale, so a picture marked for immediate display is not
// kept behind an older one that waits, and a reader that looks less often
// than pictures fall due skips the late ones. A picture counts as shown once
// a reader has seen it; one replaced before any reader looked counts as
// dropped. Thread-safe; the reader drives it with the current instant.
class VideoPresenter {
 public:
  static constexpr std::size_t pendingLimit = 8;
  using Time = corvane::HostClock::time_point;

  // `arrivedAt` is when the picture came off the link (its due time when not given).
  void offer(DecodedPicture picture, Time presentAt, bool immediate, bool keyframe = false,
             std::optional<Time> arrivedAt = std::nullopt);
  // Shows every picture due by `now` and answers the one on screen (nothing before the first).
  std::shared_ptr<const PresentedFrame> latest(Time now);
  // A flush: pictures not yet shown are dropped.
  void dropPending();
  VideoPerformance counters() const;
  // Where the buffers of pictures that are dropped or no longer shown go back to.
  const std::shared_ptr<PictureBuffers>& buffers() const { return buffers_; }

 private:
  void showDue(Time now);
  void replaceShown(std::shared_ptr<PresentedFrame> next);
  struct Pending {
    DecodedPicture picture;
    Time presentAt;
    bool keyframe = false;
    corvane::HostClock::duration quietBefore{};
  };
  std::shared_ptr<PictureBuffers> buffers_ = std::make_shared<PictureBuffers>();
  mutable std::mutex lock_;
  std::deque<Pending> pending_;
  std::shared_ptr<const PresentedFrame> shown_;
  Time shownAt_{};
  // When the picture offered last arrived; nothing after a flush.
  std::optional<Time> offeredAt_;
  bool shownSeen_ = false;
  int64_t serial_ = 0;
  int64_t frames_ = 0;
  int64_t dropped_ = 0;
  double delayMs_ = 0;
};

class DecodingDisplayLayer : public SampleDisplayLayer {
 public:
  static constexpr std::size_t queueLimit = 4;

  DecodingDisplayLayer();
  ~DecodingDisplayLayer() override;

  std::shared_ptr<const SampleFormat> makeFormat(const std::vector<std::vector<uint8_t>>& parameterSets,
                                                 bool hevc) override;
  void enqueue(VideoSample sample) override;
  void flush() override;
  Status status() const override;
  std::optional<std::string> error() const override;
  bool requiresFlushToResumeDecoding() const override;
  void onDecodeFailure(std::function<void()> notice) override;
  void loadPerformance(std::function<void(std::optional<VideoPerformance>)> done) override;

  VideoPresenter& presenter() { return presenter_; }
  // Returns once every sample queued before the call has been decoded.
  void waitIdle();
  // Test hooks: the next picture fails to decode with this text; the decoder asks for a flush.
  void failNextDecode(std::string why);
  void requireFlush();

 private:
  void run();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<VideoSample> queue_;
  bool busy_ = false;
  bool stop_ = false;
  bool reopen_ = true;
  int64_t generation_ = 0;
  Status status_ = Status::unknown;
  std::optional<std::string> error_;
  bool needsFlush_ = false;
  std::optional<std::string> failNext_;
  int64_t corrupted_ = 0;
  std::function<void()> decodeFailure_;
  VideoPresenter presenter_;
  std::thread worker_;  // started by the first sample, stopped first
};

}  // namespace tethra
