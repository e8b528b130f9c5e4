#include <gtest/gtest.h>

#include <pthread.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Video/VideoEncoder.h"
#include "FakeCompressionBackend.h"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::FakeCompressionBackend;
using corvane::testing::FakeSession;

namespace {

class EncoderTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<FakeCompressionBackend> backend = std::make_shared<FakeCompressionBackend>();
  std::shared_ptr<VideoEncoder> enc;
  std::vector<EncodedVideoFrame> frames;
  std::vector<VideoEncoder::SessionStart> starts;
  std::vector<std::string> errors;
  int dropped = 0;
  int released = 0;

  void SetUp() override { make(); }

  void make(int64_t bitrate = 3'000'000, int64_t fps = 30, double warmLifetime = 3) {
    enc = VideoEncoder::create(ctx, backend, bitrate, fps, warmLifetime);
    enc->onFrame = [this](const EncodedVideoFrame& f) { frames.push_back(f); };
    enc->onSessionStart = [this](const VideoEncoder::SessionStart& s) { starts.push_back(s); };
    enc->onError = [this](const std::string& e) { errors.push_back(e); };
    enc->onDropped = [this] { ++dropped; };
    enc->onReservationReleased = [this] { ++released; };
  }
  static PixelBuffer pic(int64_t w = 320, int64_t h = 240) { return PixelBuffer::make(w, h); }
  FakeSession& session(int i) { return *backend->sessions.at(std::size_t(i)); }
  void complete(int id, int32_t status = 0, bool drop = false, int nalHeader = 4) {
    backend->complete(id, status, drop, nalHeader);
    driver.poll();
  }
};

TEST_F(EncoderTest, NewerPictureReplacesThePendingOne) {
  enc->encode(pic(320, 240));
  enc->encode(pic(640, 360));
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 1u);
  EXPECT_EQ(session(0).width, 640);
  EXPECT_EQ(session(0).submitted, 1);
  auto stats = enc->takeStats();
  EXPECT_EQ(stats.replaced, 1);
  auto again = enc->takeStats();
  EXPECT_EQ(again.replaced, 0);
  EXPECT_EQ(again.encoding.count, 0);
  complete(0);
  EXPECT_EQ(enc->takeStats().encoding.count, 1);
}

TEST_F(EncoderTest, AtMostTwoOrdinaryPicturesInside) {
  enc->encode(pic());
  driver.poll();
  enc->encode(pic());
  driver.poll();
  EXPECT_EQ(session(0).inside.size(), 2u);
  enc->encode(pic());
  driver.poll();
  EXPECT_EQ(session(0).inside.size(), 2u) << "the third waits in the slot";
  complete(0);
  EXPECT_EQ(session(0).inside.size(), 2u) << "a completion drains the slot";
  EXPECT_EQ(session(0).submitted, 3);
  complete(0);
  complete(0);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[0].isKeyframe);
  EXPECT_EQ(frames[0].parameterSets.size(), 2u);
  EXPECT_FALSE(frames[1].isKeyframe);
  EXPECT_TRUE(frames[1].parameterSets.empty());
  EXPECT_EQ(starts.size(), 1u);
}

// The first picture of a newly shown tab is encoded as a resting picture's
// refresh: its session opens straight at the refresh's cap and rate (no second
// session for it) and the picture is a keyframe. The setting holds for one
// picture: a picture of a running session drops it, and a later new size opens
// at the stream's own settings.
TEST_F(EncoderTest, AnOpeningRefreshEncodesTheFirstPictureOfANewSessionOnly) {
  const VideoEncoder::Refresh still(20, 4, 50'000'000);
  struct Case {
    const char* name;
    bool running;  // a session of this size runs before the setting comes
    bool applies;
  };
  for (const Case c : {Case{"a newly shown tab", false, true}, Case{"a tab already streaming", true, false}}) {
    SCOPED_TRACE(c.name);
    backend = std::make_shared<FakeCompressionBackend>();
    make(3'000'000);
    if (c.running) {
      enc->encode(pic());
      driver.poll();
      complete(0);
    }
    const auto before = backend->sessions.size();
    enc->openWithRefresh(still);
    enc->encode(pic());
    driver.poll();
    ASSERT_EQ(backend->sessions.size(), c.running ? before : before + 1) << "no session made for nothing";
    auto& s = session(int(backend->sessions.size()) - 1);
    ASSERT_FALSE(s.properties.empty());
    if (c.applies) {
      EXPECT_EQ(s.properties[0].averageBitRate, 12'000'000);
      EXPECT_EQ(s.qps, (std::vector<int64_t>{20}));
      EXPECT_EQ(s.properties[0].openingKeyframeQP, std::nullopt) << "the cap sets its quality";
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_EQ(starts[0].maxQP, 20);
      EXPECT_EQ(starts[0].bitrate, 12'000'000);
    }
    ASSERT_FALSE(s.inside.empty());
    EXPECT_EQ(s.inside.back().forced, c.applies || !c.running);
    complete(s.id);
    // Held for one picture: the next size opens at the stream's settings.
    enc->encode(pic(640, 360));
    driver.poll();
    auto& next = session(int(backend->sessions.size()) - 1);
    EXPECT_EQ(next.width, 640);
    ASSERT_FALSE(next.properties.empty());
    EXPECT_EQ(next.properties[0].averageBitRate, 3'000'000);
    EXPECT_TRUE(next.qps.empty());
    EXPECT_EQ(next.properties[0].openingKeyframeQP, VideoEncoder::openingKeyframeQP);
    complete(next.id);
  }
}

// An opening refresh larger than the stream's data-rate limit leaves for its
// window is not sent: the same picture is encoded again in a session at the
// stream's own settings, and only that keyframe goes out.
TEST_F(EncoderTest, AnOpeningRefreshTooLargeForTheLimitIsEncodedAgainAtTheStreamsSettings) {
  // 7-byte pictures against 48 bit/s: the limit (9 bytes a second) leaves 3 for a keyframe.
  EXPECT_EQ(VideoEncoder::openingAllowance(48, 30), 3);
  EXPECT_EQ(VideoEncoder::openingAllowance(2'000'000, 30), 133'333);
  make(48);
  enc->openWithRefresh(VideoEncoder::Refresh(20, 4, 50'000'000));
  enc->encode(pic());
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 1u);
  EXPECT_EQ(session(0).qps, (std::vector<int64_t>{20}));
  complete(0);
  EXPECT_TRUE(frames.empty()) << "the oversized refresh stays here";
  ASSERT_EQ(backend->sessions.size(), 2u);
  EXPECT_EQ(session(0).invalidations, 1);
  EXPECT_EQ(session(1).properties[0].averageBitRate, 48);
  EXPECT_TRUE(session(1).qps.empty());
  EXPECT_EQ(session(1).properties[0].openingKeyframeQP, VideoEncoder::openingKeyframeQP);
  ASSERT_EQ(session(1).inside.size(), 1u);
  EXPECT_TRUE(session(1).inside[0].forced);
  complete(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].isKeyframe);
  // The stream goes on in that session.
  enc->encode(pic());
  driver.poll();
  complete(1);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(frames[1].isKeyframe);
  EXPECT_EQ(backend->sessions.size(), 2u);
}

TEST_F(EncoderTest, RefreshWaitsForAnIdleSessionAndHoldsOrdinaryPictures) {
  const VideoEncoder::Refresh refresh(18, 4, 80'000'000);
  EXPECT_EQ(refresh.ceiling, 50'000'000);
  EXPECT_EQ(refresh.bitrate(3'000'000), 12'000'000);
  EXPECT_EQ(VideoEncoder::Refresh(18, 40, 80'000'000).bitrate(3'000'000), 50'000'000);

  enc->setMaxQP(30);
  enc->encode(pic());
  driver.poll();
  enc->encode(pic(), refresh);
  driver.poll();
  EXPECT_EQ(session(0).submitted, 1) << "refresh waits while a picture is inside";
  complete(0);
  ASSERT_EQ(session(0).submitted, 2);
  EXPECT_TRUE(session(0).inside.front().forced) << "a refresh picture is a keyframe";
  EXPECT_EQ(session(0).bitrates, (std::vector<int64_t>{12'000'000}));
  EXPECT_EQ(session(0).limitBytes, (std::vector<int64_t>{2'250'000}));
  EXPECT_EQ(session(0).qps, (std::vector<int64_t>{30, 18})) << "the tab's cap at creation, then the refresh's";

  enc->encode(pic());
  driver.poll();
  EXPECT_EQ(session(0).submitted, 2) << "nothing joins a refresh picture";
  complete(0);
  EXPECT_EQ(session(0).submitted, 3);
  EXPECT_FALSE(session(0).inside.front().forced);
  EXPECT_EQ(session(0).bitrates.back(), 3'000'000);
  EXPECT_EQ(session(0).qps.back(), 30);

  // Without a cap of its own the tab's pictures lift the refresh cap with 51.
  enc->setMaxQP(std::nullopt);
  complete(0);
  enc->encode(pic(), refresh);
  driver.poll();
  complete(0);
  enc->encode(pic());
  driver.poll();
  EXPECT_EQ(session(0).qps.back(), 51);
  // Settings are written only when they change.
  auto writes = session(0).bitrates.size();
  complete(0);
  enc->encode(pic());
  driver.poll();
  EXPECT_EQ(session(0).bitrates.size(), writes);
}

TEST_F(EncoderTest, SessionPropertiesAndDataRateLimits) {
  EXPECT_EQ(VideoEncoder::dataRateLimits(8'000'000), (std::pair<int64_t, double>{1'500'000, 1.0}));
  EXPECT_EQ(VideoEncoder::dataRateLimits(0).first, 1);
  EXPECT_EQ(VideoEncoder::dataRateLimits(-5).first, 1);
  enc->setCodec(VideoCodec::hevc);
  enc->setMaxQP(40);
  enc->encode(pic());
  driver.poll();
  ASSERT_EQ(session(0).properties.size(), 1u);
  const auto& p = session(0).properties[0];
  EXPECT_TRUE(p.realTime);
  EXPECT_FALSE(p.allowFrameReordering);
  EXPECT_EQ(p.maxFrameDelayCount, 0);
  EXPECT_EQ(p.maxKeyFrameInterval, 2147483647);
  EXPECT_EQ(p.maxKeyFrameIntervalDuration, 0.0);
  EXPECT_EQ(p.averageBitRate, 3'000'000);
  EXPECT_EQ(p.dataRateLimitBytes, 562'500);
  EXPECT_EQ(p.expectedFrameRate, 30);
  EXPECT_EQ(p.profileLevel, ProfileLevel::hevcMainAutoLevel);
  EXPECT_FALSE(p.cabac);
  EXPECT_EQ(p.openingKeyframeQP, std::nullopt) << "a capped quantiser bounds the opening keyframe too";
  EXPECT_EQ(session(0).codec, VideoCodec::hevc);
  EXPECT_EQ(session(0).qps, (std::vector<int64_t>{40}));
  EXPECT_TRUE(session(0).bitrates.empty()) << "the created session already has the bitrate";
}

TEST_F(EncoderTest, FpsZeroIsStoredAsOne) {
  make(1'000'000, 0);
  EXPECT_EQ(enc->fps(), 1);
  enc->encode(pic());
  driver.poll();
  EXPECT_EQ(session(0).properties.at(0).expectedFrameRate, 1);
}

TEST_F(EncoderTest, SizeChangeRetiresTheSessionAfterItsLastPicture) {
  enc->encode(pic(320, 240));
  driver.poll();
  enc->encode(pic(640, 360));
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 2u);
  EXPECT_EQ(session(0).invalidations, 0) << "its picture is still inside";
  EXPECT_TRUE(session(1).inside.front().forced);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].width, 640);
  EXPECT_FALSE(starts[1].wasWarm);
  complete(0);
  EXPECT_EQ(session(0).invalidations, 1);
  ASSERT_EQ(frames.size(), 1u) << "the retired session's picture is still delivered";
  EXPECT_EQ(frames[0].width, 320);
  complete(1);
  EXPECT_EQ(frames.back().width, 640);
}

TEST_F(EncoderTest, WarmSessionsForSizeChanges) {
  enc->encode(pic(320, 240));
  driver.poll();
  complete(0);
  enc->prepare(320, 240);  // the current size: nothing
  driver.poll();
  EXPECT_EQ(backend->sessions.size(), 1u);

  enc->prepare(640, 360);
  enc->prepare(800, 600);
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 3u);
  EXPECT_EQ(session(1).invalidations, 1) << "the first build is thrown away when it arrives";
  EXPECT_EQ(session(2).invalidations, 0);

  enc->encode(pic(800, 600));
  driver.poll();
  EXPECT_EQ(backend->sessions.size(), 3u) << "the warm session is used";
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[1].wasWarm);
  EXPECT_EQ(session(2).submitted, 1);
  EXPECT_TRUE(session(2).inside.front().forced);
  complete(2);

  // Not used within its lifetime: invalidated by the expiry.
  enc->prepare(1024, 768);
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 4u);
  driver.runFor(2999ms);
  EXPECT_EQ(session(3).invalidations, 0);
  driver.runFor(1ms);
  EXPECT_EQ(session(3).invalidations, 1);
  enc->encode(pic(1024, 768));
  driver.poll();
  EXPECT_EQ(backend->sessions.size(), 5u);
  EXPECT_FALSE(starts.back().wasWarm);
}

TEST_F(EncoderTest, WarmSessionOlderThanThreeSecondsIsNotUsed) {
  make(3'000'000, 30, 10);
  enc->prepare(640, 360);
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 1u);
  driver.runFor(3000ms);
  EXPECT_EQ(session(0).invalidations, 0);
  enc->encode(pic(640, 360));
  driver.poll();
  EXPECT_EQ(backend->sessions.size(), 2u);
  EXPECT_FALSE(starts.back().wasWarm);
  EXPECT_EQ(session(0).invalidations, 1);

  // Just inside the window it is taken.
  enc->prepare(800, 600);
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 3u);
  driver.runFor(2999ms);
  enc->encode(pic(800, 600));
  driver.poll();
  EXPECT_EQ(backend->sessions.size(), 3u);
  EXPECT_TRUE(starts.back().wasWarm);
}

TEST_F(EncoderTest, CodecChangeDropsSessionAndWarm) {
  enc->encode(pic(320, 240));
  driver.poll();
  complete(0);
  enc->prepare(640, 360);
  driver.poll();
  enc->setCodec(VideoCodec::hevc);
  enc->setCodec(VideoCodec::hevc);  // same codec: nothing more
  driver.poll();
  EXPECT_EQ(session(0).invalidations, 1);
  EXPECT_EQ(session(1).invalidations, 1);
  enc->encode(pic(320, 240));
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 3u);
  EXPECT_EQ(session(2).codec, VideoCodec::hevc);
  EXPECT_FALSE(starts.back().wasWarm);
  complete(2);
  EXPECT_EQ(frames.back().codec, VideoCodec::hevc);
}

TEST_F(EncoderTest, ResetReturnsToH264WithAForcedKeyframe) {
  enc->setCodec(VideoCodec::hevc);
  enc->setMaxQP(25);
  enc->setBitrate(5'000'000);
  enc->encode(pic());
  driver.poll();
  complete(0);
  enc->encode(pic(), std::nullopt, 1000);
  driver.poll();
  enc->encode(pic(), std::nullopt, 2000);
  driver.poll();
  enc->encode(pic(), std::nullopt, 3000);  // two inside: this one waits in the slot
  EXPECT_EQ(enc->reservedBytes(), 6000);
  enc->reset();
  EXPECT_EQ(released, 1) << "the waiting picture's reservation";
  driver.poll();
  EXPECT_EQ(session(0).invalidations, 0) << "retired, but its pictures still come out";
  complete(0);
  complete(0);
  EXPECT_EQ(session(0).invalidations, 1);
  EXPECT_EQ(frames.size(), 3u);
  EXPECT_EQ(enc->reservedBytes(), 0);
  EXPECT_EQ(released, 3);
  enc->encode(pic());
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 2u);
  EXPECT_EQ(session(1).codec, VideoCodec::h264);
  EXPECT_TRUE(session(1).inside.front().forced);
  EXPECT_EQ(session(1).properties.at(0).averageBitRate, 5'000'000) << "the bitrate is kept";
  EXPECT_TRUE(session(1).qps.empty()) << "the cap is lifted";
}

TEST_F(EncoderTest, RequestedKeyframeIsForcedOnce) {
  enc->encode(pic());
  driver.poll();
  complete(0);
  enc->requestKeyframe();
  enc->encode(pic());
  driver.poll();
  complete(0);
  enc->encode(pic());
  driver.poll();
  complete(0);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[0].isKeyframe);
  EXPECT_TRUE(frames[1].isKeyframe);
  EXPECT_FALSE(frames[2].isKeyframe);
}

TEST_F(EncoderTest, EveryReservationIsReleasedExactlyOnce) {
  enc->encode(pic(), std::nullopt, 500);
  enc->encode(pic(), std::nullopt, 0);  // replaces: the first ticket leaves; 0 bytes count as 1
  EXPECT_EQ(released, 1);
  EXPECT_EQ(enc->reservedBytes(), 1);
  driver.poll();
  complete(0);
  EXPECT_EQ(released, 2);
  EXPECT_EQ(enc->reservedBytes(), 0);

  // Dropped, failed output and an ended session each release once.
  enc->encode(pic(), std::nullopt, 10);
  driver.poll();
  complete(0, 0, true);
  EXPECT_EQ(dropped, 1);
  enc->encode(pic(), std::nullopt, 10);
  driver.poll();
  complete(0, -12345);
  EXPECT_EQ(errors.back(), "encoder h264 devolveu erro -12345");
  enc->encode(pic(), std::nullopt, 10);
  driver.poll();
  complete(0, CompressionStatus::invalidSession);
  EXPECT_EQ(released, 5);
  EXPECT_EQ(enc->reservedBytes(), 0);
  EXPECT_EQ(errors.size(), 1u) << "an ended session is not an error";

  // A picture the facility refuses to take.
  backend->submitStatus = -12911;
  enc->encode(pic(), std::nullopt, 10);
  driver.poll();
  EXPECT_EQ(errors.back(), "não consegui enfileirar o quadro no encoder: -12911");
  EXPECT_EQ(released, 6);
  backend->submitStatus = 0;
  enc->encode(pic());
  driver.poll();
  EXPECT_EQ(session(0).inside.size(), 1u) << "the refused picture left no count behind";
}

TEST_F(EncoderTest, CreationAndPropertyFailures) {
  backend->createStatus = -12908;
  enc->encode(pic(320, 240), std::nullopt, 64);
  driver.poll();
  EXPECT_EQ(errors, (std::vector<std::string>{"não consegui criar o encoder h264 320x240: -12908"}));
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(starts.empty());
  backend->createStatus = 0;
  backend->propertiesStatus = -12900;
  backend->limitsStatus = -12900;
  enc->encode(pic(320, 240));
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 1u) << "the next picture tries again";
  EXPECT_EQ(errors.back(), "encoder h264 recusou propriedades: -12900");
  EXPECT_EQ(session(0).submitted, 1) << "the session is used all the same";
  complete(0);
  enc->setBitrate(1'000'000);
  enc->encode(pic(320, 240));
  driver.poll();
  complete(0);
  enc->setBitrate(2'000'000);
  enc->encode(pic(320, 240));
  driver.poll();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "encoder h264 recusou o teto de bytes por segundo: -12900"), 1);
  EXPECT_EQ(session(0).bitrates, (std::vector<int64_t>{1'000'000, 2'000'000}));
}

TEST_F(EncoderTest, ShortLengthFieldsBecomeFourBytes) {
  enc->encode(pic());
  driver.poll();
  complete(0, 0, false, 2);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{0, 0, 0, 3, 0x65, 1, 0xAB}));

  EncodedSample s;
  s.data = {0x00, 0x05, 1, 2};  // runs past the end
  s.nalHeaderLength = 2;
  EXPECT_FALSE(VideoEncoder::frame(s, VideoCodec::h264));
  s.data = {0, 0, 0, 1, 9};
  s.nalHeaderLength = 4;
  s.parameterSets = {std::vector<uint8_t>{1}, std::nullopt};
  EXPECT_FALSE(VideoEncoder::frame(s, VideoCodec::h264)) << "a keyframe whose parameter set cannot be read";
  s.notSync = true;
  auto f = VideoEncoder::frame(s, VideoCodec::h264);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->isKeyframe);
  EXPECT_TRUE(f->parameterSets.empty());
  s.hasFormatDescription = false;
  EXPECT_FALSE(VideoEncoder::frame(s, VideoCodec::h264));
}

TEST_F(EncoderTest, ReleasedEncoderIgnoresLateCompletions) {
  enc->encode(pic(), std::nullopt, 10);
  driver.poll();
  std::weak_ptr<VideoEncoder> weak = enc;
  enc.reset();
  driver.poll();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(session(0).invalidations, 1) << "the current session ends with the encoder";
  EXPECT_TRUE(frames.empty());
}

TEST_F(EncoderTest, OpensAtTheRateItIsToldAndFollowsItLive) {
  make(3'000'000, 120);
  enc->setFps(30);
  enc->encode(pic());
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 1u);
  ASSERT_EQ(session(0).properties.size(), 1u);
  EXPECT_EQ(session(0).properties[0].expectedFrameRate, 30) << "the rate pictures come at, not the ceiling";
  EXPECT_EQ(session(0).submittedFps, std::vector<int64_t>{30});
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].fps, 30);
  EXPECT_EQ(starts[0].bitrate, 3'000'000);
  EXPECT_EQ(VideoEncoder::sessionLine(starts[0]), "encoder h264 320x240 · 30 fps · 3000 kbps · QP ≤ livre");
  complete(0);

  enc->setFps(20);
  enc->setFps(20);
  EXPECT_EQ(enc->fps(), 20);
  enc->encode(pic());
  driver.poll();
  enc->encode(pic());
  driver.poll();
  EXPECT_EQ(backend->sessions.size(), 1u) << "a session that takes the rate live is kept";
  EXPECT_EQ(session(0).frameRates, std::vector<int64_t>{20}) << "set once, when it changed";
  EXPECT_EQ(session(0).submittedFps, (std::vector<int64_t>{30, 20, 20}));

  enc->reset();
  enc->encode(pic());
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 2u);
  EXPECT_EQ(session(1).properties[0].expectedFrameRate, 20) << "a reset keeps the rate";
}

TEST_F(EncoderTest, ASessionThatCannotFollowIsReopenedAtTheNextKeyframe) {
  backend->refusesLiveRate = true;
  enc->encode(pic());
  driver.poll();
  complete(0);
  // A small move waits for a keyframe, however long it lasts.
  enc->setBitrate(3'900'000);
  for (int i = 0; i < 4; ++i) {
    enc->encode(pic());
    driver.poll();
    complete(0);
    driver.runFor(1s);
  }
  ASSERT_EQ(backend->sessions.size(), 1u);
  // The tab's first picture, with the quantiser free, is encoded at a quantiser that reads.
  EXPECT_EQ(session(0).properties[0].openingKeyframeQP, VideoEncoder::openingKeyframeQP);
  enc->requestKeyframe();
  enc->encode(pic());
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 2u);
  EXPECT_EQ(session(1).properties[0].averageBitRate, 3'900'000);
  EXPECT_EQ(session(1).properties[0].openingKeyframeQP, std::nullopt) << "a reopen follows the rate";
  EXPECT_EQ(session(0).invalidations, 1) << "the old session ends";
  ASSERT_EQ(session(1).inside.size(), 1u);
  EXPECT_TRUE(session(1).inside[0].forced);
  EXPECT_EQ(session(1).submitted, 1) << "one keyframe, in the new session";
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[1].reopened);
  EXPECT_EQ(VideoEncoder::sessionLine(starts[1]),
            "encoder h264 320x240 · 30 fps · 3900 kbps · QP ≤ livre · reaberto com IDR para seguir o alvo (era 3000 "
            "kbps a 30 fps · QP ≤ livre)");
}

TEST_F(EncoderTest, ASessionFarFromItsTargetForASecondIsReopened) {
  struct Case {
    const char* name;
    std::function<void(VideoEncoder&)> change;
    int64_t bitrate, fps;
    std::vector<int64_t> qps;  // set on the new session
  };
  const std::vector<Case> cases{
      {"bitrate down by more than a third", [](VideoEncoder& e) { e.setBitrate(1'900'000); }, 1'900'000, 30, {}},
      {"bitrate up by more than a third", [](VideoEncoder& e) { e.setBitrate(4'100'000); }, 4'100'000, 30, {}},
      {"another frame rate", [](VideoEncoder& e) { e.setFps(20); }, 3'000'000, 20, {}},
      {"a quantiser cap", [](VideoEncoder& e) { e.setMaxQP(32); }, 3'000'000, 30, {32}},
  };
  for (const auto& c : cases) {
    backend = std::make_shared<FakeCompressionBackend>();
    backend->refusesLiveRate = true;
    starts.clear();
    make();
    enc->encode(pic());
    driver.poll();
    complete(0);
    c.change(*enc);
    auto frame = [&] {
      enc->encode(pic());
      driver.poll();
      for (auto& s : backend->sessions)
        while (!s->inside.empty()) complete(s->id);
    };
    frame();  // the refusal is learnt here
    driver.runFor(600ms);
    frame();
    EXPECT_EQ(backend->sessions.size(), 1u) << c.name << ": not yet a second";
    driver.runFor(500ms);
    frame();
    ASSERT_EQ(backend->sessions.size(), 2u) << c.name;
    EXPECT_EQ(session(1).properties[0].averageBitRate, c.bitrate) << c.name;
    EXPECT_EQ(session(1).properties[0].expectedFrameRate, c.fps) << c.name;
    EXPECT_EQ(session(1).qps, c.qps) << c.name;
    ASSERT_EQ(starts.size(), 2u) << c.name;
    EXPECT_TRUE(starts[1].reopened) << c.name;
    driver.runFor(2s);
    frame();
    EXPECT_EQ(backend->sessions.size(), 2u) << c.name << ": the new session runs at the target";
  }
}

// A sharp refresh on a session that cannot take its cap and bitrate live (x264
// cannot go from a free quantiser to a capped one) is encoded by a session
// opened at the refresh's own settings, not at the stream's: otherwise the
// "sharp" still would come out as the new session's first guess. The stream's
// settings come back the usual way, once its pictures have been far from them
// for a second.
TEST_F(EncoderTest, ARefreshTheSessionCannotTakeLiveGetsASessionAtItsOwnSettings) {
  backend->refusesLiveRate = true;
  enc->encode(pic());
  driver.poll();
  complete(0);
  enc->encode(pic(), VideoEncoder::Refresh(20, 4, 50'000'000));
  driver.poll();
  ASSERT_EQ(backend->sessions.size(), 2u);
  EXPECT_EQ(session(0).submitted, 1) << "the refresh is not encoded by the session that refused it";
  EXPECT_EQ(session(1).properties[0].averageBitRate, 12'000'000);
  EXPECT_EQ(session(1).qps, (std::vector<int64_t>{20}));
  ASSERT_EQ(session(1).inside.size(), 1u);
  EXPECT_TRUE(session(1).inside[0].forced);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].maxQP, 20);
  complete(1);

  auto frame = [&] {
    enc->encode(pic());
    driver.poll();
    for (auto& s : backend->sessions)
      while (!s->inside.empty()) complete(s->id);
  };
  frame();
  driver.runFor(600ms);
  frame();
  EXPECT_EQ(backend->sessions.size(), 2u) << "motion right after the refresh keeps its session a while";
  driver.runFor(500ms);
  frame();
  ASSERT_EQ(backend->sessions.size(), 3u);
  EXPECT_EQ(session(2).properties[0].averageBitRate, 3'000'000);
  EXPECT_TRUE(session(2).qps.empty()) << "the stream's quantiser stays free";
}

// A sharp refresh on a session that takes settings live but only from a later
// picture on (x265 from its next window of pictures): the refresh is encoded by
// a session opened at its own settings, since it is a keyframe either way, and
// the stream's settings then follow live on that session, with no further one.
TEST_F(EncoderTest, ARefreshOnASessionWhoseSettingsComeLateGetsItsOwnAndTheStreamFollowsLive) {
  backend->ratesReachLater = true;
  auto frame = [&](std::optional<VideoEncoder::Refresh> refresh = std::nullopt) {
    enc->encode(pic(), refresh);
    driver.poll();
    for (auto& s : backend->sessions)
      while (!s->inside.empty()) complete(s->id);
  };
  frame();
  frame(VideoEncoder::Refresh(20, 4, 50'000'000));
  ASSERT_EQ(backend->sessions.size(), 2u);
  EXPECT_EQ(session(0).submitted, 1) << "the refresh is not encoded by the running session";
  EXPECT_EQ(session(1).properties[0].averageBitRate, 12'000'000);
  EXPECT_EQ(session(1).qps, (std::vector<int64_t>{20}));
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[1].reopened);
  EXPECT_EQ(VideoEncoder::sessionLine(starts[1]),
            "encoder h264 320x240 · 30 fps · 12000 kbps · QP ≤ 20 · reaberto com IDR para seguir o alvo (era 3000 "
            "kbps a 30 fps · QP ≤ livre)");
  for (int i = 0; i < 4; ++i) {
    driver.runFor(1s);
    frame();
  }
  EXPECT_EQ(backend->sessions.size(), 2u) << "the stream's own settings follow on the refresh's session";
  EXPECT_EQ(session(1).bitrates, std::vector<int64_t>{3'000'000});
  EXPECT_EQ(session(1).qps, (std::vector<int64_t>{20, VideoEncoder::unlimitedQP}));
  EXPECT_EQ(session(1).submitted, 5);
  // An ordinary picture's new settings never open a session on such an encoder.
  enc->setBitrate(1'000'000);
  frame();
  EXPECT_EQ(backend->sessions.size(), 2u);
}

TEST(EncoderReads, SettingsAreReadOnTheQueueFromAnyThread) {
  Runtime runtime(2);
  runtime.start();
  auto enc = VideoEncoder::create(runtime.context(), std::make_shared<FakeCompressionBackend>(), 2'000'000, 30);
  enc->setBitrate(4'000'000);
  enc->setMaxQP(33);
  enc->setCodec(VideoCodec::hevc);
  EXPECT_EQ(enc->bitrate(), 4'000'000);
  EXPECT_EQ(enc->maxQP(), 33);
  EXPECT_EQ(enc->codec(), VideoCodec::hevc);
  // From the encoder's own queue the read does not wait for itself.
  std::promise<int64_t> inside;
  auto backend = std::make_shared<FakeCompressionBackend>();
  backend->createStatus = -1;
  auto failing = VideoEncoder::create(runtime.context(), backend, 7'000'000, 30);
  failing->onError = [&](const std::string&) { inside.set_value(failing->bitrate()); };
  failing->encode(PixelBuffer::make(16, 16));
  auto f = inside.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), 7'000'000);
  failing.reset();
  enc.reset();
  runtime.stop();
}

// Encoding runs on a thread of its own, above the pool that runs the rest.
TEST(EncoderQueue, EncodesOnAThreadOfItsOwnAboveThePool) {
  Runtime runtime(2);
  runtime.start();
  auto backend = std::make_shared<FakeCompressionBackend>();
  auto enc = VideoEncoder::create(runtime.context(), backend, 2'000'000, 30);
  struct Seen {
    int nice = 99;
    std::string name;
  };
  std::promise<Seen> started;
  enc->onSessionStart = [&](const VideoEncoder::SessionStart&) {
    char buf[16] = {};
    ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
    started.set_value(Seen{ThreadPriority::currentNice(), buf});
  };
  enc->encode(PixelBuffer::make(64, 48));
  auto f = started.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto seen = f.get();
  EXPECT_EQ(seen.name, "video-encoder");
  EXPECT_EQ(seen.nice, ThreadPriority::niceFor(VideoEncoder::queuePriority));
  EXPECT_LT(seen.nice, ThreadPriority::niceFor(QueuePriority::unspecified));
  enc.reset();
  runtime.stop();
}

// A retired session is torn down off the encoder's queue, on a thread at the utility level:
// nobody waits on it.
TEST(EncoderQueue, ARetiredSessionEndsOnAThreadAtTheUtilityLevel) {
  Runtime runtime(2);
  runtime.start();
  auto backend = std::make_shared<FakeCompressionBackend>();
  backend->submitStatus = -1;  // no picture stays inside, so a retired session ends at once
  struct Seen {
    int nice = 99;
    std::string name;
  };
  std::promise<Seen> ended;
  std::once_flag once;
  backend->onInvalidate = [&] {
    std::call_once(once, [&] {
      char buf[16] = {};
      ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
      ended.set_value(Seen{ThreadPriority::currentNice(), buf});
    });
  };
  auto enc = VideoEncoder::create(runtime.context(), backend, 2'000'000, 30);
  std::promise<void> started;
  std::once_flag opened;
  enc->onSessionStart = [&](const VideoEncoder::SessionStart&) { std::call_once(opened, [&] { started.set_value(); }); };
  enc->encode(PixelBuffer::make(64, 48));
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  enc->setCodec(VideoCodec::hevc);  // the open session retires
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto seen = f.get();
  EXPECT_EQ(seen.name, "vorn.encoder-en");  // a thread name holds 15 bytes
  EXPECT_EQ(seen.nice, ThreadPriority::niceFor(QueuePriority::utility));
  enc.reset();
  runtime.stop();
  backend->onInvalidate = nullptr;
}

}  // namespace
