#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <vector>

#include "CorvaneApp/Widget/FrameSpring.h"
#include "CorvaneCore/Async.h"
#include "platform/Panels.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace framespringtest {

// A panel that only keeps its frame and counts the frames it was given.
struct FramePanel : platform::Panel {
  platform::Rect current;
  std::vector<platform::Rect> set;
  platform::Rect frame() const override { return current; }
  void setFrame(const platform::Rect& f, bool) override {
    current = f;
    set.push_back(f);
  }
  bool isVisible() const override { return true; }
  void orderFrontRegardless() override {}
  void orderOut() override {}
  bool ignoresMouseEvents() const override { return false; }
  void setIgnoresMouseEvents(bool) override {}
  void observeChanges(std::function<void()>) override {}
};

struct FrameSpringTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<FramePanel> panel = std::make_shared<FramePanel>();
  std::shared_ptr<FrameSpring> spring = FrameSpring::make(panel, TickingDisplayLink::maker(ctx.get_executor()));
  int done = 0;
  std::function<void()> count() {
    return [this] { ++done; };
  }
};

TEST_F(FrameSpringTest, ArrivesExactlyOnTargetAndCallsTheCompletionOnce) {
  panel->current = {666, 950, 180, 32};
  spring->animate({594, 950, 324, 32}, WidgetMotion::open, count());
  EXPECT_TRUE(spring->isRunning());
  EXPECT_TRUE(panel->set.empty());  // frames come with the display's refreshes
  driver.runFor(3s);
  EXPECT_FALSE(spring->isRunning());
  EXPECT_EQ(done, 1);
  EXPECT_EQ(panel->current, (platform::Rect{594, 950, 324, 32}));
  EXPECT_GT(panel->set.size(), 20u);  // one frame a refresh while it moved
  const auto frames = panel->set.size();
  driver.runFor(1s);
  EXPECT_EQ(panel->set.size(), frames);  // idle: the link is paused
}

TEST_F(FrameSpringTest, ARetargetKeepsPositionAndVelocityAndDropsTheFirstCompletion) {
  panel->current = {0, 0, 100, 30};
  int first = 0;
  spring->animate({0, 0, 300, 30}, WidgetMotion::morph, [&] { ++first; });
  driver.runFor(150ms);
  ASSERT_GE(panel->set.size(), 2u);
  // What the running spring says about now, computed from the outside the same way.
  const double t = 0.15;
  const FrameVector start{0, 0, 100, 30}, target{0, 0, 300, 30};
  const FrameVector here = start + WidgetMotion::morph.value(target - start, {}, t);
  const FrameVector speed = WidgetMotion::morph.velocity(target - start, {}, t);

  spring->animate({0, 0, 150, 30}, WidgetMotion::close, count());
  // The new motion starts where the old one was, as fast, and bends toward the new target.
  const FrameVector newTarget{0, 0, 150, 30};
  const double h = 1e-6;
  const FrameVector next = here + WidgetMotion::close.value(newTarget - here, speed, h);
  EXPECT_NEAR((next.width - here.width) / h, speed.width, 0.1);
  EXPECT_GT(speed.width, 100);  // still growing fast when re-targeted

  driver.runFor(3s);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(panel->current, (platform::Rect{0, 0, 150, 30}));
  // No jump at the re-target: consecutive frames stay close.
  for (std::size_t i = 1; i < panel->set.size(); ++i)
    EXPECT_LT(std::abs(panel->set[i].width - panel->set[i - 1].width), 40) << i;
}

TEST_F(FrameSpringTest, AnimatingToTheCurrentFrameCompletesAtOnce) {
  panel->current = {10, 20, 30, 40};
  spring->animate({10, 20, 30, 40}, WidgetMotion::morph, count());
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(spring->isRunning());
  EXPECT_EQ(spring->target(), (FrameVector{}));  // nothing else changed
  driver.runFor(1s);
  EXPECT_TRUE(panel->set.empty());
}

TEST_F(FrameSpringTest, CancelLeavesTheLastTickAndNeverCompletes) {
  spring->cancel();  // idle: nothing
  panel->current = {0, 0, 100, 30};
  spring->animate({0, 0, 300, 30}, WidgetMotion::morph, count());
  driver.runFor(100ms);
  const auto last = panel->current;
  spring->cancel();
  driver.runFor(2s);
  EXPECT_EQ(panel->current, last);
  EXPECT_NE(last.width, 300);
  EXPECT_EQ(done, 0);
}

TEST_F(FrameSpringTest, WithoutALinkEveryMotionJumps) {
  auto jumping = FrameSpring::make(panel, nullptr);
  EXPECT_FALSE(jumping->hasLink());
  panel->current = {0, 0, 80, 30};
  jumping->animate({0, 0, 200, 30}, WidgetMotion::open, count());
  EXPECT_EQ(done, 1);
  EXPECT_EQ(panel->current, (platform::Rect{0, 0, 200, 30}));
  jumping->animate({0, 0, 200, 30}, WidgetMotion::open, count());
  EXPECT_EQ(done, 2);
}

TEST_F(FrameSpringTest, AGoneWindowMovesNothing) {
  panel->current = {0, 0, 80, 30};
  spring->animate({0, 0, 200, 30}, WidgetMotion::open, count());
  panel.reset();
  driver.runFor(2s);
  EXPECT_EQ(done, 0);  // the motion never arrives, and the link stops asking
  spring->animate({0, 0, 300, 30}, WidgetMotion::open, count());
  driver.runFor(2s);
  EXPECT_EQ(done, 0);
}

}  // namespace framespringtest
