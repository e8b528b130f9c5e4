#include <gtest/gtest.h>

#include <string>

#include "CorvaneCore/Auto/AutoTabPlan.h"
#include "CorvaneCore/Auto/AutoTabState.h"

using namespace corvane;
using Viewer = AutoTabInputs::Viewer;
using std::chrono::milliseconds;

namespace auto_tab_state_test {

const HostClock::time_point kT0 = HostClock::time_point{} + std::chrono::hours(5);

Viewer link(std::optional<int64_t> estimate, bool bound = true) {
  Viewer v;
  v.reading.isLinkBound = bound;
  v.reading.estimate = estimate;
  v.reading.phase = RatePhase::steady;
  return v;
}

Viewer peaked(int64_t estimate) {
  Viewer v = link(estimate);
  v.reading.peak = estimate;
  return v;
}

AutoTabInputs inputs(int64_t nominal, std::vector<Viewer> viewers, int64_t queueBytes = 0) {
  AutoTabInputs in;
  in.nominal = nominal;
  in.viewers = std::move(viewers);
  in.pressure.queue.unackedBytes = queueBytes;
  in.at = kT0;
  return in;
}


TEST(AutoQpState, MustFree) {
  Viewer backoff = link(9'000'000);
  backoff.reading.phase = RatePhase::backoff;
  Viewer overuse = link(9'000'000);
  overuse.reading.delay = DelayState::overuse;
  Viewer pausedBackoff = backoff;
  pausedBackoff.isPaused = true;
  struct Case {
    std::string name;
    AutoTabInputs in;
    int64_t target;
    bool free;
  };
  const std::vector<Case> cases = {
      {"target at nominal, bound estimate at nominal", inputs(1'000'000, {link(1'000'000)}), 1'000'000, false},
      {"bound estimate one below nominal", inputs(1'000'000, {link(999'999)}), 1'000'000, true},
      {"target below nominal", inputs(1'000'000, {link(2'000'000)}), 999'999, true},
      {"a watching link backs off", inputs(1'000'000, {backoff}), 1'000'000, true},
      {"a watching link overuses", inputs(1'000'000, {overuse}), 1'000'000, true},
      {"a paused link's back-off does not count", inputs(1'000'000, {pausedBackoff}), 1'000'000, false},
      {"a bound link without estimate, nominal 0", inputs(0, {link(std::nullopt)}), 0, false},
      {"a bound link without estimate, nominal above 0", inputs(1, {link(std::nullopt)}), 1, true},
      {"an unbound link below nominal", inputs(1'000'000, {link(5, false)}), 1'000'000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(AutoQpState::mustFree(c.in, c.target), c.free) << c.name;
}

TEST(AutoQpState, CleanStretch) {
  const auto clean = inputs(1'000'000, {link(2'000'000)});
  struct Case {
    std::string name;
    AutoQpState before;
    int64_t queueBytes;
    AutoQpState after;
  };
  const std::vector<Case> cases = {
      {"clean for 1.9 s: stays free", {true, kT0 - milliseconds(1900)}, 0, {true, kT0 - milliseconds(1900)}},
      {"clean for 2.0 s: the ceiling returns", {true, kT0 - milliseconds(2000)}, 0,
       {false, kT0 - milliseconds(2000)}},
      {"a stretch starts now", {true, std::nullopt}, 0, {true, kT0}},
      {"a start in the future restarts now", {true, kT0 + milliseconds(5000)}, 0, {true, kT0}},
      {"16,000 bytes queued is still clean", {true, kT0 - milliseconds(2500)}, 16'000,
       {false, kT0 - milliseconds(2500)}},
      {"16,001 bytes is not", {true, kT0 - milliseconds(2500)}, 16'001, {true, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto in = clean;
    in.pressure.queue.unackedBytes = c.queueBytes;
    EXPECT_EQ(c.before.deciding(in, 1'000'000), c.after) << c.name;
  }
  // Forced free whatever the stretch.
  EXPECT_EQ((AutoQpState{false, kT0 - milliseconds(9000)}.deciding(clean, 10)), (AutoQpState{true, std::nullopt}));
}

TEST(AutoAudioState, SuspendAndResume) {
  using D = std::chrono::duration<double>;
  Viewer noPeak = link(100);
  Viewer watchingNot = peaked(100);
  watchingNot.isStalled = true;
  struct Case {
    std::string name;
    AutoAudioState before;
    std::vector<Viewer> viewers;
    AutoAudioState after;
    std::optional<AutoAudioEdge> edge;
  };
  const auto ago = [](double s) { return kT0 - std::chrono::duration_cast<HostClock::duration>(D(s)); };
  const std::vector<Case> cases = {
      {"a peaked link below the line suspends", {}, {peaked(3'000'000), peaked(2'535'999)}, {kT0},
       AutoAudioEdge::suspended},
      {"at the line nothing happens", {}, {peaked(3'000'000), peaked(2'536'000)}, {}, std::nullopt},
      {"links without a peak never suspend", {}, {noPeak}, {}, std::nullopt},
      {"a link not watching never suspends", {}, {watchingNot}, {}, std::nullopt},
      {"9.9 s suspended stays", {ago(9.9)}, {peaked(9'000'000)}, {ago(9.9)}, std::nullopt},
      {"10 s with every bound link above 5,072,000 resumes", {ago(10)}, {peaked(5'072'001), link(6'000'000)}, {},
       AutoAudioEdge::resumed},
      {"one link at exactly 5,072,000 keeps it off", {ago(10)}, {peaked(5'072'001), link(5'072'000)}, {ago(10)},
       std::nullopt},
      {"a bound link without estimate keeps it off", {ago(10)}, {link(std::nullopt)}, {ago(10)}, std::nullopt},
      {"unbound links carry it", {ago(10)}, {link(1, false)}, {}, AutoAudioEdge::resumed},
      {"nobody watching keeps it off", {ago(30)}, {}, {ago(30)}, std::nullopt},
      {"a suspension in the future counts from now", {kT0 + std::chrono::seconds(60)}, {peaked(9'000'000)}, {kT0},
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = c.before.deciding(inputs(1'000'000, c.viewers));
    EXPECT_EQ(got.state, c.after) << c.name;
    EXPECT_EQ(got.edge, c.edge) << c.name;
  }
}

}  // namespace auto_tab_state_test
