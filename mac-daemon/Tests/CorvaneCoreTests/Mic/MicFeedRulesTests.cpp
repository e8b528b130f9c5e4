#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CorvaneCore/Mic/MicFeedPolicy.h"
#include "CorvaneCore/Mic/MicJitterBuffer.h"

namespace mic_feed_rules_tests {

using namespace corvane;
using Policy = MicFeedPolicy<int>;
using Action = Policy::Action;
using Actions = Policy::Actions;

TEST(MicFeedPolicy, AskingNeverStartsActingDoes) {
  Policy p;
  EXPECT_EQ(p.asked(1, true), Actions{});
  EXPECT_EQ(p.asked(1, true), Actions{});
  EXPECT_FALSE(p.accepts(1));
  EXPECT_EQ(p.acted(2), Actions{});  // never asked
  EXPECT_EQ(p.acted(1), Actions{Action::start(1)});
  EXPECT_TRUE(p.accepts(1));
  EXPECT_EQ(p.acted(1), Actions{});
}

TEST(MicFeedPolicy, TakeOversAndWaysOut) {
  Policy p;
  p.asked(1, true);
  p.acted(1);
  p.asked(2, true);
  EXPECT_EQ(p.acted(2), (Actions{Action::stop(1), Action::start(2)}));
  EXPECT_TRUE(p.wanting.contains(1));
  EXPECT_EQ(p.acted(1), (Actions{Action::stop(2), Action::start(1)}));

  // Switching off or leaving while not live only forgets the wish.
  EXPECT_EQ(p.asked(2, false), Actions{});
  EXPECT_FALSE(p.wanting.contains(2));
  p.asked(3, true);
  EXPECT_EQ(p.gone(3), Actions{});
  EXPECT_EQ(p.acted(3), Actions{});

  // Idle stops the live device and keeps its wish.
  EXPECT_EQ(p.idle(1), Actions{Action::stop(1)});
  EXPECT_TRUE(p.wanting.contains(1));
  EXPECT_EQ(p.live, std::nullopt);
  EXPECT_EQ(p.acted(1), Actions{Action::start(1)});
  EXPECT_EQ(p.idle(9), Actions{});
  EXPECT_EQ(p.gone(9), Actions{});
  EXPECT_EQ(p.gone(1), Actions{Action::stop(1)});
  EXPECT_TRUE(p.wanting.empty());
}

TEST(MicInputRestore, Target) {
  const std::string own = "com.qorm.vorn.host.audio.microphone";
  using S = std::optional<std::string>;
  struct Row {
    S previous, current, expected;
  } rows[] = {
      {"BuiltIn", own, "BuiltIn"},
      {"BuiltIn", S("USB"), std::nullopt},
      {"BuiltIn", std::nullopt, std::nullopt},
      {std::nullopt, own, std::nullopt},
      {own, own, std::nullopt},
      {"builtin", S("BUILTIN"), std::nullopt},
      // UIDs compare as they are: a current input that only matches in another case is not ours.
      {"BuiltIn", S("COM.QORM.VORN.HOST.AUDIO.MICROPHONE"), std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(MicInputRestore::target(r.previous, r.current, own), r.expected);
}

std::vector<uint8_t> pcm(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  return out;
}

std::vector<uint8_t> ramp(int64_t n, int start = 0) {
  std::vector<int16_t> s(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = static_cast<int16_t>((start + i) % 30000);
  return pcm(s);
}

TEST(MicJitterBuffer, SamplesAndOddBytes) {
  MicJitterBuffer b;
  b.push(std::vector<uint8_t>{});
  b.push(std::vector<uint8_t>{0x7F});
  b.push(nullptr, 10);
  EXPECT_EQ(b.count(), 0);
  EXPECT_EQ(b.droppedFrames(), 0);
  b.push(std::vector<uint8_t>{0xFF, 0x7F, 0x01});  // 32767 and a stray byte
  EXPECT_EQ(b.count(), 1);
  b.push(pcm({0, -32768}));
  b.push(ramp(MicJitterBuffer::primeFrames));
  std::vector<float> out(3);
  b.pull(out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], static_cast<float>(-32768 / 32767.0));
  EXPECT_TRUE(b.isPrimed());
}

TEST(MicJitterBuffer, PrimingUnderrunsAndWaitingAgain) {
  MicJitterBuffer b;
  b.push(ramp(1919));
  std::vector<float> out(480, 5.0f);
  b.pull(out);
  for (float f : out) ASSERT_EQ(f, 0.0f);
  EXPECT_EQ(b.count(), 1919);
  EXPECT_EQ(b.underruns(), 0);
  EXPECT_FALSE(b.isPrimed());
  b.push(ramp(1, 1919));
  b.pull(out);
  EXPECT_TRUE(b.isPrimed());
  for (int i = 0; i < 480; ++i) ASSERT_EQ(out[i], static_cast<float>(i / 32767.0)) << i;

  MicJitterBuffer dry;
  dry.push(ramp(1920));
  std::vector<float> big(1820);
  dry.pull(big);
  ASSERT_EQ(dry.count(), 100);
  std::fill(out.begin(), out.end(), 5.0f);
  dry.pull(out);
  EXPECT_EQ(out[99], static_cast<float>(1919 / 32767.0));
  for (int i = 100; i < 480; ++i) ASSERT_EQ(out[i], 0.0f);
  EXPECT_EQ(dry.underruns(), 1);
  EXPECT_FALSE(dry.isPrimed());
  dry.push(ramp(1000));
  dry.pull(out);  // waits again for a full cushion: silence, no second underrun
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(dry.underruns(), 1);
  dry.pull(std::span<float>{});
  EXPECT_EQ(dry.count(), 1000);
}

TEST(MicJitterBuffer, CeilingOverflowAndReset) {
  MicJitterBuffer b;
  b.push(ramp(9600));
  EXPECT_EQ(b.count(), 9600);
  EXPECT_EQ(b.droppedFrames(), 0);
  b.push(ramp(1, 9600));
  EXPECT_EQ(b.count(), 1920);
  EXPECT_EQ(b.droppedFrames(), 7681);
  std::vector<float> out(1);
  b.pull(out);
  EXPECT_EQ(out[0], static_cast<float>((9601 - 1920) / 32767.0));  // the newest 40 ms survive

  MicJitterBuffer huge;
  huge.push(ramp(50000));
  EXPECT_EQ(huge.count(), 1920);
  EXPECT_EQ(huge.droppedFrames(), 2000 + 46080);
  huge.pull(out);
  EXPECT_EQ(out[0], static_cast<float>(((50000 - 1920) % 30000) / 32767.0));

  // The ring wraps: samples read back in order across its end.
  MicJitterBuffer wrap;
  std::vector<float> chunk(9000);
  for (int round = 0; round < 7; ++round) {
    wrap.push(ramp(9000, round * 9000));
    wrap.pull(chunk);
  }
  EXPECT_EQ(chunk[8999], static_cast<float>(((7 * 9000 - 1) % 30000) / 32767.0));
  EXPECT_EQ(wrap.underruns(), 0);

  huge.reset();
  EXPECT_EQ(huge.count(), 0);
  EXPECT_FALSE(huge.isPrimed());
  EXPECT_EQ(huge.droppedFrames(), 2000 + 46080);
  EXPECT_EQ(wrap.underruns(), 0);
}

}  // namespace mic_feed_rules_tests
