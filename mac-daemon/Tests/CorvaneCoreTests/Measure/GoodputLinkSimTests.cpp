#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "GoodputLinkSim.h"

using namespace corvane;
namespace sim = corvane::goodput_sim;

namespace {
bool isStep(const sim::Event& e) {
  return e.change.cause == GoodputCause::measured || e.change.cause == GoodputCause::floor ||
         e.change.cause == GoodputCause::rollback;
}
}  // namespace

// The estimator against a bottleneck that drops from 20 to 3 Mbit/s and comes back:
// it steps down soon after the drop, keeps the encoder near the capacity, and lets
// go of the cap once the capacity has returned.
TEST(GoodputLinkSim, FollowsACapacityDropAndItsReturn) {
  sim::Config cfg;
  cfg.duration = 90;
  cfg.capacity = {{0, 20e6}, {20, 3e6}, {50, 20e6}};
  const auto r = sim::run(cfg);

  const auto firstStep = std::find_if(r.events.begin(), r.events.end(),
                                      [](const sim::Event& e) { return e.at >= 20 && isStep(e); });
  ASSERT_NE(firstStep, r.events.end());
  EXPECT_LT(firstStep->at - 20, 1.0);

  double sum = 0;
  int n = 0;
  for (const auto& t : r.ticks) {
    if (t.at < 30 || t.at >= 50) continue;
    ASSERT_TRUE(t.cap) << t.at;
    EXPECT_GE(*t.cap, GoodputEstimator::floor);
    sum += static_cast<double>(t.bitrate);
    ++n;
  }
  const double mean = sum / n;
  EXPECT_GT(mean, 0.7 * 3e6);
  EXPECT_LT(mean, 1.1 * 3e6);

  const auto release = std::find_if(r.events.begin(), r.events.end(), [](const sim::Event& e) {
    return e.at >= 50 && e.change.cause == GoodputCause::release;
  });
  ASSERT_NE(release, r.events.end());
  EXPECT_LT(release->at - 50, 40.0);
  EXPECT_FALSE(r.ticks.back().cap);
}

// A scene whose pictures cannot shrink below 19 kB (4.6 Mbit/s at 30 fps) on a 3 Mbit/s link:
// without the host's admission gate every picture goes out and the bottleneck's queue grows for
// the whole run; with it, pictures are withheld while the oldest unacknowledged one is older
// than the round trip allows, so the queue stays bounded and the link still carries most of
// its capacity.
TEST(GoodputLinkSim, TheAdmissionGateBoundsTheQueueOfAnIncompressibleScene) {
  sim::Config cfg;
  cfg.duration = 30;
  cfg.oneWay = 0.03;
  cfg.capacity = {{0, 3e6}};
  cfg.frames = EncoderFrameModel::measuredX264(false);
  auto waits = [](const sim::Result& r) {
    double worst = 0;
    for (const auto& d : r.deliveries)
      if (d.sentAt >= 10) worst = std::max(worst, d.deliveredAt - d.sentAt);
    return worst;
  };
  auto carried = [](const sim::Result& r) {
    int64_t bytes = 0;
    for (const auto& d : r.deliveries)
      if (d.deliveredAt >= 10 && d.deliveredAt < 30) bytes += d.bytes;
    return static_cast<double>(bytes) * 8 / (20 * 3e6);
  };
  const auto open = sim::run(cfg);
  EXPECT_EQ(open.withheld, 0);
  EXPECT_GT(waits(open), 5.0) << "the queue grows without the gate";

  cfg.gate = {true, 0.06};
  const auto gated = sim::run(cfg);
  EXPECT_GT(gated.withheld, 0);
  EXPECT_LT(waits(gated), 0.3) << "bounded by the gate's age test";
  EXPECT_GT(carried(gated), 0.85);
}

// A drop from 20 to 3 Mbit/s on a 60-ms path leaves a queue of seconds behind it, which the
// capped encoder drains at the 15 % the estimator keeps in reserve. Once that queue has stood
// for the monitor's 10-s window its round trips are the lowest left: unless the baseline keeps
// the link's own, the rest of the queue counts as settled, the pressure that drains it ends,
// a restore and the rises that follow push the cap over the link while seconds of video still
// wait, and the queue never clears.
TEST(GoodputLinkSim, AQueueIsPressedUntilItDrainsEvenWhenItOutlastsTheBaselineWindow) {
  sim::Config cfg;
  cfg.duration = 60;
  cfg.oneWay = 0.03;
  cfg.capacity = {{0, 20e6}, {20, 3e6}};
  const auto r = sim::run(cfg);

  // The queue the drop leaves is long: its round trips reach seconds.
  double worst = 0;
  for (const auto& t : r.ticks) worst = std::max(worst, t.rtt);
  ASSERT_GT(worst, 2.0);

  // No restore and no rise while the round trip still stands far over the path's 60 ms.
  auto tickAt = [&](double at) {
    const auto it = std::lower_bound(r.ticks.begin(), r.ticks.end(), at,
                                     [](const sim::Tick& t, double a) { return t.at < a; });
    return it == r.ticks.end() ? r.ticks.back() : *it;
  };
  for (const auto& e : r.events) {
    if (e.at < 20) continue;
    if (e.change.cause == GoodputCause::restore || e.change.cause == GoodputCause::relax)
      EXPECT_LT(tickAt(e.at).rtt, 0.3) << GoodputCause(e.change.cause).raw() << " at " << e.at;
  }
  // The queue clears within the run and stays small after.
  const auto cleared = std::find_if(r.ticks.begin(), r.ticks.end(),
                                    [](const sim::Tick& t) { return t.at > 25 && t.rtt < 0.2; });
  ASSERT_NE(cleared, r.ticks.end());
  EXPECT_LT(cleared->at, 50.0);
  for (auto it = cleared; it != r.ticks.end(); ++it) EXPECT_LT(it->rtt, 0.3) << it->at;
}

// A link of 8 Mbit/s that halves to 4 under the stand-in's noise window, whose frames x264 never
// makes smaller than 19 kB (4.6 Mbit/s at 30 fps). The pressure steps bring the cap under the
// new rate, but at 30 fps the frames still spend more than the link carries and the queue stays
// (the admission gate only bounds it); with the frame rate fitted to the budget the added delay
// comes back under 100 ms within about 3 s of the halving (3.1 here), holds there for a second, and stays under
// it for all but the rises that probe the link (p95), the link still mostly full.
namespace {

// What a run after the capacity halves at `halvedAt` shows: seconds until every arrival stays
// under 100 ms of added delay for a second, the p95 of the added delay from 5 s after the halving,
// and the narrowed link's use from 10 s after it.
struct Outcome {
  double recovery = INFINITY;
  double p95 = 0;
  double use = 0;
};

Outcome afterHalving(const sim::Result& r, double halvedAt, double narrowed, double end) {
  double least = INFINITY;
  for (const auto& d : r.deliveries) least = std::min(least, d.deliveredAt - d.sentAt);
  Outcome o;
  std::vector<double> after;
  int64_t carried = 0;
  std::optional<double> under;  // since when every arrival has been under 100 ms
  for (const auto& d : r.deliveries) {
    const double added = (d.deliveredAt - d.sentAt - least) * 1000;
    if (d.deliveredAt >= halvedAt && !std::isfinite(o.recovery)) {
      if (added >= 100) under.reset();
      else if (!under) under = d.deliveredAt;
      if (under && d.deliveredAt - *under >= 1.0) o.recovery = *under - halvedAt;
    }
    if (d.deliveredAt >= halvedAt + 5) after.push_back(added);
    if (d.deliveredAt >= halvedAt + 10) carried += d.bytes;
  }
  std::sort(after.begin(), after.end());
  o.p95 = after.empty() ? INFINITY : after[static_cast<std::size_t>(0.95 * static_cast<double>(after.size()))];
  o.use = static_cast<double>(carried) * 8 / ((end - halvedAt - 10) * narrowed);
  return o;
}

}  // namespace

TEST(GoodputLinkSim, ALinkThatHalvesComesBackUnderAHundredMillisecondsAndStays) {
  auto runWith = [](bool fitted) {
    sim::Config cfg;
    cfg.duration = 60;
    cfg.oneWay = 0.04;
    cfg.budget = 12'000'000;
    cfg.capacity = {{0, 8e6}, {30, 4e6}};
    cfg.frames = EncoderFrameModel::measuredX264(true);
    cfg.gate = {true, 0.08};
    cfg.fitsFrameRate = fitted;
    return afterHalving(sim::run(cfg), 30, 4e6, 60);
  };
  const auto full = runWith(false);
  EXPECT_FALSE(full.recovery < 10.0) << "at 30 fps the queue stays: " << full.recovery;
  EXPECT_GT(full.p95, 100.0);

  const auto fitted = runWith(true);
  EXPECT_LT(fitted.recovery, 3.5) << "back " << fitted.recovery << " s after the halving";
  EXPECT_LT(fitted.p95, 100.0);
  EXPECT_GT(fitted.use, 0.75);
}

// The shaped-link bench's three links, with its tab's budget (35.8 Mbit/s) and both qualities:
// fixed (the quantiser ceiling, the whole cap asked) and automatic (a free quantiser, 0.8 of a
// known cap asked). The cap takes about 2 s to measure a narrowed link (its measure spans 2 s);
// on cellular the noise's frames are at their floor at the capped rate, and the rate follows each
// further step of the falling cap with its next frame. A short spike's restore goes back to the
// cap of before it: where the link really halved, that refills the queue until the restore fails
// and the next step holds, so cellular comes back in 5-6.3 s (4.1 and 3 s when a restore asked only
// 0.95 of the goodput measured), and wifi in automatic quality, asked 0.8 of a known cap, uses
// about 76 % of the halved link.
TEST(GoodputLinkSim, TheShapedLinksComeBackAfterTheirHalving) {
  struct Case {
    const char* name;
    double rate, roundTrip;
    bool autoQuality;
    double within;  // seconds
    double use;     // of the halved link, at least
  };
  for (const auto& c : {Case{"wifi fixed", 20e6, 0.02, false, 3.0, 0.8}, Case{"wifi auto", 20e6, 0.02, true, 3.0, 0.75},
                        Case{"far fixed", 8e6, 0.08, false, 3.6, 0.8}, Case{"far auto", 8e6, 0.08, true, 3.6, 0.8},
                        Case{"cellular fixed", 3e6, 0.06, false, 5.5, 0.8},
                        Case{"cellular auto", 3e6, 0.06, true, 6.5, 0.8}}) {
    sim::Config cfg;
    cfg.duration = 60;
    cfg.oneWay = c.roundTrip / 2;
    cfg.budget = 35'840'000;
    cfg.capacity = {{0, c.rate}, {30, c.rate / 2}};
    cfg.frames = EncoderFrameModel::measuredX264(!c.autoQuality);
    cfg.gate = {true, c.roundTrip};
    cfg.fitsFrameRate = true;
    cfg.knownShare = c.autoQuality ? 0.8 : 1.0;
    const auto o = afterHalving(sim::run(cfg), 30, c.rate / 2, 60);
    EXPECT_LT(o.recovery, c.within) << c.name;
    EXPECT_GT(o.use, c.use) << c.name;
  }
}

// The stand-in's noise window on a 3 Mbit/s link: at its quantiser's end x264 makes no frame
// under 19 kB, 4.6 Mbit/s at 30 fps, whatever the cap asks. At the full frame rate the stream
// stays over its budget for the whole run and only the admission gate's withholding bounds the
// queue; with the frame rate fitted to the budget the stream runs at fewer frames a second, the
// frames it sends fit the cap, and the gate has next to nothing left to hold back.
TEST(GoodputLinkSim, ANoisySceneOnANarrowLinkRunsAtALowerFrameRateInsideItsBudget) {
  sim::Config cfg;
  cfg.duration = 30;
  cfg.oneWay = 0.03;
  cfg.budget = 12'000'000;
  cfg.capacity = {{0, 3e6}};
  cfg.frames = EncoderFrameModel::measuredX264(true);
  cfg.gate = {true, 0.06};
  // Bits sent in [10, 30) over what the caps in force allowed.
  auto overBudget = [](const sim::Result& r) {
    double sent = 0, allowed = 0;
    for (std::size_t i = 0; i < r.ticks.size(); ++i) {
      const auto& t = r.ticks[i];
      const double until = i + 1 < r.ticks.size() ? r.ticks[i + 1].at : 30.0;
      if (t.at < 10) continue;
      allowed += static_cast<double>(t.bitrate) * (until - t.at);
    }
    for (const auto& d : r.deliveries)
      if (d.sentAt >= 10) sent += static_cast<double>(d.bytes) * 8;
    return sent / allowed;
  };
  const auto full = sim::run(cfg);
  EXPECT_GT(overBudget(full), 1.1) << "at 30 fps the frames spend more than the cap";
  EXPECT_EQ(full.ticks.back().fps, 30);

  cfg.fitsFrameRate = true;
  const auto fitted = sim::run(cfg);
  EXPECT_LT(fitted.ticks.back().fps, 30);
  EXPECT_GE(fitted.ticks.back().fps, FrameRateFit::minimumFps);
  EXPECT_LT(overBudget(fitted), 1.05) << fitted.withheld << " withheld against " << full.withheld;
  // Fewer pictures are offered, and the gate holds back far fewer of those.
  EXPECT_LT(fitted.withheld * 4, full.withheld);
  // The link stays busy.
  int64_t carried = 0;
  for (const auto& d : fitted.deliveries)
    if (d.deliveredAt >= 10) carried += d.bytes;
  EXPECT_GT(static_cast<double>(carried) * 8 / (20 * 3e6), 0.75);
}
