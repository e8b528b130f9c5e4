#pragma once
// A scripted compression facility: it records every call, keeps submitted
// pictures inside until the test completes them, and can refuse on demand.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneEngine/Video/CompressionBackend.h"

namespace corvane::testing {

class FakeCompressionBackend;

class FakeSession final : public CompressionSession {
 public:
  struct Inside {
    bool forced = false;
    int64_t width = 0, height = 0;
    Completion done;
    uint8_t firstByte = 0;  // the picture's first byte, which tells a test's pictures apart
  };
  FakeSession(FakeCompressionBackend& owner, int id, int64_t w, int64_t h, VideoCodec c)
      : owner_(owner), id(id), width(w), height(h), codec(c) {}

  int32_t setProperties(const CompressionProperties& p) override;
  int32_t setAverageBitRate(int64_t bps) override;
  int32_t setDataRateLimits(int64_t bytes, double seconds) override;
  int32_t setMaxAllowedFrameQP(int64_t qp) override;
  int32_t setExpectedFrameRate(int64_t fps) override;
  bool ratesReachNextPicture() const override;
  int32_t prepareToEncodeFrames() override;
  int32_t encodeFrame(const PixelBuffer& picture, HostClock::time_point, int64_t fps, bool forceKeyFrame,
                      Completion done) override;
  void invalidate() override;

  FakeCompressionBackend& owner_;
  const int id;
  const int64_t width, height;
  const VideoCodec codec;
  std::vector<CompressionProperties> properties;
  std::vector<int64_t> bitrates;     // average bitrates set after creation
  std::vector<int64_t> limitBytes;   // data-rate limits set after creation
  std::vector<int64_t> qps;          // quantiser caps set
  std::vector<int64_t> frameRates;   // expected frame rates set after creation
  std::vector<int64_t> submittedFps; // the frame rate each picture was submitted with
  int submitted = 0;
  int invalidations = 0;
  bool prepared = false;
  bool refusesNow() const;
  std::deque<Inside> inside;
};

class FakeCompressionBackend final : public CompressionBackend {
 public:
  // Pictures a test left inside hold their session through their completion;
  // dropping them ends that cycle.
  ~FakeCompressionBackend() override {
    for (auto& s : sessions) s->inside.clear();
  }
  Created create(int64_t width, int64_t height, VideoCodec codec) override {
    if (createStatus != 0) return {nullptr, createStatus};
    auto s = std::make_shared<FakeSession>(*this, int(sessions.size()), width, height, codec);
    sessions.push_back(s);
    return {s, 0};
  }
  int insideCount() const {
    int n = 0;
    for (const auto& s : sessions) n += int(s->inside.size());
    return n;
  }
  // Completes the oldest picture inside session `id`: with a sample (`nalHeader`
  // bytes of length field), as dropped (no sample) or with an error status.
  void complete(int id, int32_t status = 0, bool dropped = false, int nalHeader = 4) {
    auto& s = *sessions.at(std::size_t(id));
    auto pic = std::move(s.inside.front());
    s.inside.pop_front();
    std::optional<EncodedSample> sample;
    if (status == 0 && !dropped) {
      EncodedSample e;
      std::vector<uint8_t> nal = {0x65, uint8_t(s.submitted), 0xAB};
      for (int i = nalHeader - 1; i >= 0; --i) e.data.push_back(uint8_t(nal.size() >> (8 * i)));
      e.data.insert(e.data.end(), nal.begin(), nal.end());
      e.notSync = !pic.forced;
      e.parameterSets = {std::vector<uint8_t>{0x67, 0x01}, std::vector<uint8_t>{0x68, 0x02}};
      e.nalHeaderLength = nalHeader;
      e.width = pic.width;
      e.height = pic.height;
      sample = std::move(e);
    }
    pic.done(status, std::move(sample));
  }

  int32_t createStatus = 0;
  int32_t propertiesStatus = 0;
  int32_t limitsStatus = 0;
  int32_t submitStatus = 0;
  // Like an encoder that cannot be steered once open: after preparing, rate,
  // frame-rate and quantiser-cap changes are refused.
  bool refusesLiveRate = false;
  // Like an encoder that takes live settings only from a later picture on.
  bool ratesReachLater = false;
  // Called as a session is invalidated, on the thread that invalidates it.
  std::function<void()> onInvalidate;
  std::vector<std::shared_ptr<FakeSession>> sessions;
};

inline int32_t FakeSession::setProperties(const CompressionProperties& p) {
  properties.push_back(p);
  return owner_.propertiesStatus;
}
inline bool FakeSession::refusesNow() const { return prepared && owner_.refusesLiveRate; }
inline int32_t FakeSession::setAverageBitRate(int64_t bps) {
  if (refusesNow()) return CompressionStatus::propertyNotSupported;
  bitrates.push_back(bps);
  return 0;
}
inline int32_t FakeSession::setDataRateLimits(int64_t bytes, double) {
  limitBytes.push_back(bytes);
  return owner_.limitsStatus;
}
inline int32_t FakeSession::setMaxAllowedFrameQP(int64_t qp) {
  if (refusesNow()) return CompressionStatus::propertyNotSupported;
  qps.push_back(qp);
  return 0;
}
inline int32_t FakeSession::setExpectedFrameRate(int64_t fps) {
  if (refusesNow()) return CompressionStatus::propertyNotSupported;
  frameRates.push_back(fps);
  return 0;
}
inline bool FakeSession::ratesReachNextPicture() const { return !owner_.ratesReachLater; }
inline int32_t FakeSession::prepareToEncodeFrames() {
  prepared = true;
  return 0;
}
inline int32_t FakeSession::encodeFrame(const PixelBuffer& picture, HostClock::time_point, int64_t fps,
                                        bool forceKeyFrame, Completion done) {
  if (owner_.submitStatus != 0) return owner_.submitStatus;
  submitted += 1;
  submittedFps.push_back(fps);
  inside.push_back(
      Inside{forceKeyFrame, picture.width, picture.height, std::move(done), picture.pixels ? *picture.pixels : uint8_t(0)});
  return 0;
}
inline void FakeSession::invalidate() {
  invalidations += 1;
  if (owner_.onInvalidate) owner_.onInvalidate();
  // Pictures still inside come back once, as the facility does for an ended session.
  while (!inside.empty()) {
    auto pic = std::move(inside.front());
    inside.pop_front();
    pic.done(CompressionStatus::invalidSession, std::nullopt);
  }
}

}  // namespace corvane::testing
