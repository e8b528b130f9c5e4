#include <gtest/gtest.h>

#include <vector>

#include "TethraKit/Video/AckPacer.h"

using tethra::AckPacer;
using corvane::HostClock;
using namespace std::chrono_literals;

namespace {

const HostClock::time_point ackPacerT0{std::chrono::seconds(100)};

// One step of a pacing script: an offer at `at` (urgent or not), or a flush at `at`.
struct AckPacerStep {
  enum { offer, flush } kind;
  HostClock::duration at;
  bool urgent = false;
  std::optional<AckPacer::Ack> expected;  // what the step returns
};

}  // namespace

TEST(AckPacer, PacesBurstsHoldsTheNewestAndFlushesItWithItsHeldTime) {
  using Ack = AckPacer::Ack;
  struct Case {
    const char* name;
    std::vector<AckPacerStep> steps;
    std::optional<HostClock::duration> flushTimeAfter;  // relative to t0
  };
  const auto offerAt = [](auto at, std::optional<Ack> e, bool urgent = false) {
    return AckPacerStep{AckPacerStep::offer, at, urgent, e};
  };
  const auto flushAt = [](auto at, std::optional<Ack> e) { return AckPacerStep{AckPacerStep::flush, at, false, e}; };
  const Case cases[] = {
      {"first frame goes at once", {offerAt(0ms, Ack{1, 1000, 0})}, std::nullopt},
      {"a burst keeps only its newest, flushed with its held time",
       {offerAt(0ms, Ack{1, 1000, 0}), offerAt(10ms, std::nullopt), offerAt(20ms, std::nullopt),
        flushAt(25ms, Ack{3, 1020, 5})},
       std::nullopt},
      {"one held frame is flushed after 15 ms",
       {offerAt(0ms, Ack{1, 1000, 0}), offerAt(10ms, std::nullopt), flushAt(25ms, Ack{2, 1010, 15})},
       std::nullopt},
      {"a frame after the interval goes at once and drops the held one",
       {offerAt(0ms, Ack{1, 1000, 0}), offerAt(10ms, std::nullopt), offerAt(30ms, Ack{3, 1030, 0}),
        flushAt(60ms, std::nullopt)},
       std::nullopt},
      {"held for under half a millisecond counts as not held",
       {offerAt(0ms, Ack{1, 1000, 0}), offerAt(24'600us, std::nullopt), flushAt(25ms, Ack{2, 1024, 0})},
       std::nullopt},
      {"an urgent frame goes at once and drops the held one",
       {offerAt(0ms, Ack{1, 1000, 0}), offerAt(2ms, std::nullopt), offerAt(5ms, Ack{3, 1005, 0}, true),
        flushAt(40ms, std::nullopt)},
       std::nullopt},
      {"an early flush leaves the held frame in place",
       {offerAt(0ms, Ack{1, 1000, 0}), offerAt(10ms, std::nullopt), flushAt(20ms, std::nullopt)}, 25ms},
      {"a flush after the clock moved back sends at once",
       {offerAt(10ms, Ack{1, 1010, 0}), offerAt(20ms, std::nullopt), flushAt(5ms, Ack{2, 1020, 0})},
       std::nullopt},
      {"a frame after the clock moved back goes at once",
       {offerAt(10ms, Ack{1, 1010, 0}), offerAt(3ms, Ack{2, 1003, 0})}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AckPacer pacer;
    EXPECT_FALSE(pacer.flushTime());
    int64_t seq = 0;
    for (const auto& step : c.steps) {
      const auto now = ackPacerT0 + step.at;
      if (step.kind == AckPacerStep::offer) {
        ++seq;
        const int64_t sent = 1000 + std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count();
        EXPECT_EQ(pacer.offer(seq, sent, now, step.urgent), step.expected) << "offer " << seq;
      } else {
        EXPECT_EQ(pacer.flushDue(now), step.expected) << "flush";
      }
    }
    if (c.flushTimeAfter) {
      EXPECT_EQ(pacer.flushTime(), ackPacerT0 + *c.flushTimeAfter);
    } else {
      EXPECT_FALSE(pacer.flushTime());
    }
  }
}

TEST(AckPacer, TheTextIsCompactAndCarriesHeldOnlyWhenHeld) {
  EXPECT_EQ((AckPacer::Ack{7, 123456, 0}.json()), R"({"type":"ack","seq":7,"sent":123456})");
  EXPECT_EQ((AckPacer::Ack{65535, 4294967295, 12}.json()), R"({"type":"ack","seq":65535,"sent":4294967295,"held":12})");
}
