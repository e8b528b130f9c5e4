#include "TethraKit/Video/DecodingDisplayLayer.h"

#include <algorithm>
#include <cmath>

#include "TethraKit/Video/ParameterSetSize.h"

namespace tethra {

using corvane::HostClock;

// ---- the presenter ---------------------------------------------------------------

void PictureBuffers::give(std::vector<uint8_t> buffer) {
  if (buffer.capacity() == 0) return;
  std::lock_guard lock(lock_);
  if (free_.size() < kept) free_.push_back(std::move(buffer));
}

std::vector<uint8_t> PictureBuffers::take(std::size_t bytes) {
  std::lock_guard lock(lock_);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->capacity() < bytes) continue;
    auto found = std::move(*it);
    free_.erase(it);
    return found;
  }
  // None fits: those kept belong to another size, which the stream has left.
  free_.clear();
  return {};
}

void VideoPresenter::offer(DecodedPicture picture, Time presentAt, bool immediate, bool keyframe,
                           std::optional<Time> arrivedAt) {
  std::lock_guard lock(lock_);
  const Time now = HostClock::now();
  const Time arrived = arrivedAt.value_or(presentAt);
  const auto quiet = offeredAt_ ? std::max(HostClock::duration::zero(), arrived - *offeredAt_)
                                : HostClock::duration::zero();
  offeredAt_ = arrived;
  pending_.push_back(Pending{std::move(picture), immediate ? now : presentAt, keyframe, quiet});
  // A reader that stopped looking must not make pictures pile up: the oldest are dropped.
  while (pending_.size() > pendingLimit) {
    buffers_->give(std::move(pending_.front().picture.rgba));
    pending_.pop_front();
    ++dropped_;
  }
  showDue(now);
}

void VideoPresenter::showDue(Time now) {
  // The newest picture that is due; everything offered before it is late.
  auto due = pending_.end();
  for (auto it = pending_.begin(); it != pending_.end(); ++it)
    if (it->presentAt <= now) due = it;
  if (due == pending_.end()) return;
  dropped_ += int64_t(due - pending_.begin());
  for (auto it = pending_.begin(); it != due; ++it) buffers_->give(std::move(it->picture.rgba));
  auto p = std::move(*due);
  pending_.erase(pending_.begin(), due + 1);
  // The picture's buffer goes back to the pool once nothing shows it any more.
  std::shared_ptr<PresentedFrame> frame(new PresentedFrame, [pool = buffers_](PresentedFrame* f) {
    pool->give(std::move(f->rgba));
    delete f;
  });
  frame->width = p.picture.width;
  frame->height = p.picture.height;
  frame->rgba = std::move(p.picture.rgba);
  frame->serial = ++serial_;
  frame->keyframe = p.keyframe;
  frame->quietBefore = p.quietBefore;
  frame->dueAt = p.presentAt;
  shownAt_ = p.presentAt;
  replaceShown(std::move(frame));
}

void VideoPresenter::replaceShown(std::shared_ptr<PresentedFrame> next) {
  if (shown_ && !shownSeen_) ++dropped_;
  shown_ = std::move(next);
  shownSeen_ = false;
}

std::shared_ptr<const PresentedFrame> VideoPresenter::latest(Time now) {
  std::lock_guard lock(lock_);
  showDue(now);
  if (shown_ && !shownSeen_) {
    // Shown when a reader first sees it: the delay is how late that was against its time.
    shownSeen_ = true;
    ++frames_;
    delayMs_ += std::max(0.0, std::chrono::duration<double, std::milli>(now - shownAt_).count());
  }
  return shown_;
}

void VideoPresenter::dropPending() {
  std::lock_guard lock(lock_);
  dropped_ += int64_t(pending_.size());
  for (auto& p : pending_) buffers_->give(std::move(p.picture.rgba));
  pending_.clear();
  offeredAt_.reset();
}

VideoPerformance VideoPresenter::counters() const {
  std::lock_guard lock(lock_);
  return VideoPerformance{frames_, dropped_, 0, 0, int64_t(std::llround(delayMs_))};
}

// ---- the layer ---------------------------------------------------------------------

DecodingDisplayLayer::DecodingDisplayLayer() = default;

DecodingDisplayLayer::~DecodingDisplayLayer() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::shared_ptr<const SampleFormat> DecodingDisplayLayer::makeFormat(const std::vector<std::vector<uint8_t>>& sets,
                                                                     bool hevc) {
  auto size = ParameterSetSize::of(sets, hevc);
  if (!size) return nullptr;
  return std::make_shared<const SampleFormat>(SampleFormat{sets, hevc, *size});
}

void DecodingDisplayLayer::enqueue(VideoSample sample) {
  {
    std::lock_guard lock(lock_);
    if (status_ == Status::failed) return;
    if (queue_.size() >= queueLimit) {
      // The decoder fell behind: the pictures after a dropped one cannot be
      // decoded, so the decoder is reopened and decoding resumes at a keyframe.
      needsFlush_ = true;
      return;
    }
    if (needsFlush_) return;
    queue_.push_back(std::move(sample));
    // The worker starts with the first picture: a client that never plays video keeps no thread.
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void DecodingDisplayLayer::flush() {
  {
    std::lock_guard lock(lock_);
    queue_.clear();
    ++generation_;
    reopen_ = true;
    status_ = Status::unknown;
    error_.reset();
    needsFlush_ = false;
  }
  presenter_.dropPending();
}

SampleDisplayLayer::Status DecodingDisplayLayer::status() const {
  std::lock_guard lock(lock_);
  return status_;
}
std::optional<std::string> DecodingDisplayLayer::error() const {
  std::lock_guard lock(lock_);
  return error_;
}
bool DecodingDisplayLayer::requiresFlushToResumeDecoding() const {
  std::lock_guard lock(lock_);
  return needsFlush_;
}
void DecodingDisplayLayer::onDecodeFailure(std::function<void()> notice) {
  std::lock_guard lock(lock_);
  decodeFailure_ = std::move(notice);
}

void DecodingDisplayLayer::loadPerformance(std::function<void(std::optional<VideoPerformance>)> done) {
  auto p = presenter_.counters();
  {
    std::lock_guard lock(lock_);
    p.corrupted = corrupted_;
  }
  done(p);
}

void DecodingDisplayLayer::waitIdle() {
  std::unique_lock lock(lock_);
  idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void DecodingDisplayLayer::failNextDecode(std::string why) {
  std::lock_guard lock(lock_);
  failNext_ = std::move(why);
}

void DecodingDisplayLayer::requireFlush() {
  std::lock_guard lock(lock_);
  needsFlush_ = true;
}

void DecodingDisplayLayer::run() {
  std::unique_ptr<VideoFrameDecoder> decoder;
  std::shared_ptr<const SampleFormat> current;
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    VideoSample sample = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    const int64_t generation = generation_;
    if (reopen_) {
      decoder.reset();
      current.reset();
      reopen_ = false;
    }
    std::optional<std::string> forced = std::move(failNext_);
    failNext_.reset();
    lock.unlock();

    std::optional<std::string> failure = forced;
    std::optional<DecodedPicture> picture;
    if (!failure) {
      if (!decoder) decoder = std::make_unique<VideoFrameDecoder>();
      if (sample.format != current) {
        if (decoder->configure(sample.format->parameterSets, sample.format->hevc)) current = sample.format;
        else failure = decoder->lastError();
      }
      if (!failure) {
        const auto& size = sample.format->size;
        decoder->reuse(presenter_.buffers()->take(std::size_t(size.width * (size.height + 1) * 4)));
        picture = decoder->decode(sample.data, true, PixelLayout::rgba);
        if (decoder->lastDecodeFailed()) failure = decoder->lastError();
      }
    }

    std::function<void()> notice;
    lock.lock();
    if (generation == generation_) {
      if (failure) {
        status_ = Status::failed;
        error_ = failure;
        ++corrupted_;
        notice = decodeFailure_;
        queue_.clear();
      } else {
        status_ = Status::rendering;
      }
    }
    const bool stillCurrent = generation == generation_;
    lock.unlock();
    if (notice) notice();
    if (picture && stillCurrent)
      presenter_.offer(std::move(*picture), sample.presentAt, sample.displayImmediately, sample.keyframe,
                       sample.arrivedAt);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

}  // namespace tethra
