// The shaped link's pure parts in virtual time: the delay line's timing, order
// and seeded loss, and the relay's token bucket with its bounded buffer.
#include <gtest/gtest.h>

#include <numeric>

#include "ShapedLink/DelayLine.h"
#include "ShapedLink/LinkProfile.h"

using namespace shaped;
using namespace std::chrono_literals;

namespace {

const Clock::time_point delayT0{std::chrono::seconds(1000)};

Bytes delayPacket(uint8_t tag) { return Bytes{tag, uint8_t(tag + 1)}; }

}  // namespace

TEST(DelayLine, ReleasesEachPacketAtArrivalPlusDelayInOrder) {
  DelayLine line(30ms, 0.0, 1);
  EXPECT_FALSE(line.nextDue());
  const std::pair<Clock::duration, uint8_t> arrivals[] = {{0ms, 1}, {0ms, 2}, {5ms, 3}, {12ms, 4}, {40ms, 5}};
  for (auto [at, tag] : arrivals) ASSERT_TRUE(line.push(delayPacket(tag), delayT0 + at));
  EXPECT_EQ(line.nextDue(), delayT0 + 30ms);

  // Nothing before its time; each packet exactly at arrival plus delay, in the order it came.
  const std::pair<Clock::duration, std::vector<uint8_t>> checks[] = {
      {29ms, {}}, {30ms, {1, 2}}, {34ms, {}}, {35ms, {3}}, {41ms, {}}, {42ms, {4}}, {69'999us, {}}, {70ms, {5}}, {500ms, {}}};
  for (const auto& [at, tags] : checks) {
    std::vector<uint8_t> got;
    for (auto& p : line.due(delayT0 + at)) got.push_back(p.front());
    EXPECT_EQ(got, tags) << std::chrono::duration<double, std::milli>(at).count() << " ms";
  }
  EXPECT_EQ(line.held(), 0u);
  EXPECT_FALSE(line.nextDue());
}

TEST(DelayLine, AFixedSeedDropsTheSamePacketsEveryRunAtAboutTheProbability) {
  const auto dropsOf = [](uint64_t seed, double loss) {
    DelayLine line(10ms, loss, seed);
    std::vector<int> dropped;
    for (int i = 0; i < 20'000; ++i)
      if (!line.push(delayPacket(uint8_t(i)), delayT0 + std::chrono::microseconds(i))) dropped.push_back(i);
    EXPECT_EQ(int64_t(dropped.size()), line.dropped());
    // Everything kept comes out.
    int kept = 0;
    for (int i = 0; i < 20'000; ++i) {
      if (std::binary_search(dropped.begin(), dropped.end(), i)) continue;
      ++kept;
    }
    const auto out = line.due(delayT0 + 1s);
    EXPECT_EQ(int(out.size()), kept);
    return dropped;
  };
  const auto first = dropsOf(42, 0.01);
  EXPECT_EQ(dropsOf(42, 0.01), first);
  EXPECT_NE(dropsOf(43, 0.01), first);
  EXPECT_NEAR(double(first.size()) / 20'000, 0.01, 0.003);
  EXPECT_TRUE(dropsOf(42, 0.0).empty());
}

TEST(DelayLine, KeptPacketsKeepTheirOrderAroundDrops) {
  DelayLine line(20ms, 0.3, 7);
  std::vector<uint8_t> sent;
  for (int i = 0; i < 200; ++i)
    if (line.push(Bytes{uint8_t(i)}, delayT0 + std::chrono::milliseconds(i % 3))) sent.push_back(uint8_t(i));
  std::vector<uint8_t> got;
  for (auto& p : line.due(delayT0 + 1s)) got.push_back(p.front());
  EXPECT_EQ(got, sent);
  EXPECT_GT(line.dropped(), 30);
}

TEST(ByteBucket, KeepsItsRateAndBoundsItsBuffer) {
  // 1 MB/s, bursts of 4 kB, a 50 kB buffer, fed far faster than it drains.
  ByteBucket bucket(1'000'000, 4'000, 50'000, delayT0);
  EXPECT_EQ(bucket.admit(80'000), 50'000);  // the buffer holds no more
  EXPECT_EQ(bucket.room(), 0);
  EXPECT_EQ(bucket.release(delayT0), 4'000);  // the initial burst
  EXPECT_EQ(bucket.nextRelease(delayT0), delayT0 + 1us);
  int64_t out = 4'000;
  // Refilled as fast as it drains, over one second in 1 ms steps.
  for (int ms = 1; ms <= 1000; ++ms) {
    const auto now = delayT0 + std::chrono::milliseconds(ms);
    bucket.admit(bucket.room());
    out += bucket.release(now);
  }
  EXPECT_NEAR(double(out), 1'004'000, 2'000);
  EXPECT_LE(bucket.queued(), 50'000);
  EXPECT_GE(bucket.queued(), 49'000);

  // Halved: the next second carries half as much; an idle bucket saves at most one burst.
  bucket.setRate(500'000, delayT0 + 1000ms);
  int64_t halved = 0;
  for (int ms = 1001; ms <= 2000; ++ms) {
    bucket.admit(bucket.room());
    halved += bucket.release(delayT0 + std::chrono::milliseconds(ms));
  }
  EXPECT_NEAR(double(halved), 500'000, 2'000);
  ByteBucket idle(1'000'000, 4'000, 50'000, delayT0);
  idle.release(delayT0);
  idle.admit(50'000);
  EXPECT_EQ(idle.release(delayT0 + 10s), 4'000);
  EXPECT_FALSE(ByteBucket(1'000, 100, 100, delayT0).nextRelease(delayT0));
}

TEST(LinkProfile, TheThreeProfilesAndTheirBuffers) {
  ASSERT_EQ(LinkProfile::all().size(), 3u);
  const auto wifi = LinkProfile::named("wifi");
  ASSERT_TRUE(wifi);
  EXPECT_EQ(wifi->bufferBytes(), 250'000);  // 100 ms at 20 Mbit/s
  const auto cellular = LinkProfile::named("cellular");
  ASSERT_TRUE(cellular);
  EXPECT_EQ(cellular->bufferBytes(), 112'500);
  EXPECT_DOUBLE_EQ(cellular->loss, 0.01);
  EXPECT_FALSE(LinkProfile::named("moon"));
}
