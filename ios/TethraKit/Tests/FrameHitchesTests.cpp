#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TethraKit/Video/FrameHitches.h"

using namespace tethra;

namespace {

struct SyntheticLink : DisplayLink {
  double ts = 0;
  double target = 0;
  bool stopped = false;
  double timestamp() const override { return ts; }
  double targetTimestamp() const override { return target; }
  void stop() override { stopped = true; }
  bool isPaused() const override { return stopped; }
  void setPaused(bool) override {}
};

struct Meter {
  std::vector<std::string> lines;
  double now = 100;
  FrameHitches hitches{[this](std::string_view l) { lines.emplace_back(l); }, [this] { return now; }};
  std::shared_ptr<SyntheticLink> link = std::make_shared<SyntheticLink>();
  // One callback at `at` seconds with a frame of `frame` seconds.
  void tick(double at, double frame = 0.020) {
    link->ts = at;
    link->target = at + frame;
    hitches.tick(*link);
  }
};

}  // namespace

TEST(FrameHitches, CountsMissedRefreshesByActivity) {
  Meter m;
  m.hitches.setWatching(true);
  m.hitches.setWatching(false);
  EXPECT_TRUE(m.lines.empty());  // nothing attached: nothing counted, no line

  m.hitches.attach(m.link);
  m.hitches.setWatching(true);
  // Frames of 1/64 s (15.625 ms), so every gap is exact.
  const double d = 1.0 / 64;
  double t = 100;
  auto after = [&](double frames, double duration = 1.0 / 64) {
    t += frames * d;
    m.tick(t, duration);
  };
  m.tick(t, d);  // the first callback measures no gap
  after(1);      // one duration
  after(1.5);    // exactly one and a half: not missed
  m.hitches.setScrolling(true);
  after(2);  // 31.25 ms while scrolling
  m.hitches.setScrolling(false);
  m.hitches.setActivity(FrameHitches::Activity::streaming);
  after(3);  // 46.875 ms while streaming
  m.hitches.setScrolling(false);  // leaves streaming alone
  EXPECT_EQ(m.hitches.activity(), FrameHitches::Activity::streaming);
  m.hitches.setActivity(FrameHitches::Activity::idle);
  after(2.5);     // 39.0625 ms, idle
  after(10, 0);   // no frame duration: never missed
  m.hitches.setWatching(false);
  EXPECT_TRUE(m.link->stopped);
  ASSERT_EQ(m.lines.size(), 1u);
  EXPECT_EQ(m.lines[0],
            "quadros · 7 desenhados · 3 perdidos · pior 46 ms · parado 1×, pior 39 ms; scrolling 1×, pior 31 ms; "
            "streaming 1×, pior 46 ms · chat fechou");
}

TEST(FrameHitches, ReportsEveryTenSecondsAndTracesTheOpening) {
  Meter m;
  m.hitches.attach(m.link);
  m.hitches.setWatching(true);
  m.hitches.startOpeningTrace(m.link, 100.0);
  m.tick(100.0);
  m.tick(100.5);  // a 500 ms gap inside the opening trace
  m.tick(101.625);  // past 1.5 s: the trace ends
  for (double t = 101.645; t < 110.0; t += 0.02) m.tick(t);
  m.tick(110.0);  // 10 s after the period began: a report, not final
  ASSERT_GE(m.lines.size(), 3u);
  EXPECT_EQ(m.lines[0], "abertura · salto em +0 ms: 500 ms sem quadro");
  EXPECT_EQ(m.lines[1], "abertura · quadros traçados até +1500 ms");
  EXPECT_EQ(m.lines[2].rfind("quadros · ", 0), 0u);
  EXPECT_EQ(m.lines[2].find("chat fechou"), std::string::npos);
  EXPECT_NE(m.lines[2].find(" 2 perdidos · pior 1125 ms"), std::string::npos);
}
