#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/CursorGlide.h"
#include "CorvanePrivate/CorvaneVirtualDisplay.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
using platform::EventType;
using platform::Point;

namespace {

struct GlideTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<InputInjector> input = InputInjector::make(ctx, mac);

  HostClock::duration drive(boost::asio::awaitable<void> task) {
    const auto began = HostClock::now();
    boost::asio::co_spawn(ctx, std::move(task), boost::asio::detached);
    driver.runUntilIdle();
    return HostClock::now() - began;
  }
  std::vector<platform::sim::PostedEvent> moves() {
    std::vector<platform::sim::PostedEvent> out;
    for (auto& e : mac->postedEvents())
      if (e.event.type == EventType::mouseMoved || e.event.type == EventType::leftMouseDragged) out.push_back(e);
    return out;
  }
};

TEST(CursorGlideSteps, CountsFollowTheFrameRate) {
  struct Row {
    double seconds;
    std::size_t points;
  };
  for (const auto& row : {Row{0.008, 1}, Row{0, 1}, Row{0.03, 4}, Row{0.25, 30}, Row{0.7, 84}}) {
    auto s = CursorGlide::steps({0, 0}, {100, 50}, row.seconds);
    ASSERT_EQ(s.size(), row.points) << row.seconds;
    EXPECT_EQ(s.back(), (Point{100, 50}));
  }
  auto eased = CursorGlide::steps({0, 0}, {100, 0}, 0.25);
  EXPECT_LT(eased[0].x, 100.0 / 30);  // eased in: the first step is shorter than an even one
  EXPECT_NEAR(eased[14].x, 50, 1e-9);  // half way at half time
}

TEST(CursorGlideSteps, GlideTimeHasAFloorAndACeiling) {
  struct Row {
    HostClock::duration asked;
    double distance;
    double seconds;
  };
  const Row rows[] = {{1ms, 900, 0.7}, {1ms, 180, 0.3}, {1ms, 0.5, 0.001}, {2s, 10, 2}, {0ms, 900, 0}, {-1s, 900, 0}};
  for (const auto& row : rows)
    EXPECT_NEAR(CursorGlide::glideSeconds({0, 0}, {row.distance, 0}, row.asked), row.seconds, 1e-9) << row.distance;
}

TEST_F(GlideTest, AGlideStepsEvery8333MicrosecondsWithoutLendingThePointer) {
  mac->warpMouseCursorPosition({100, 100});
  const auto took = drive(CursorGlide::run(*input, {1000, 100}, 1ms, {}));
  auto posted = moves();
  ASSERT_EQ(posted.size(), 84u);  // 0.7 s for 900 points
  EXPECT_EQ(took, 83 * CursorGlide::between);
  EXPECT_EQ(posted[1].at - posted[0].at, 8333us);
  EXPECT_EQ(posted.back().event.location, (Point{1000, 100}));
  for (auto& e : posted) EXPECT_EQ(e.event.integerField(platform::EventField::eventSourceUserData), syntheticMarker);
  EXPECT_FALSE(input->isCursorLent());

  // Half a point away: one move. A stop check that says yes at once: nothing.
  mac->clearPostedEvents();
  drive(CursorGlide::run(*input, {1000.5, 100}, 1ms, {}));
  EXPECT_EQ(moves().size(), 1u);
  mac->clearPostedEvents();
  int asked = 0;
  drive(CursorGlide::run(*input, {10, 10}, 300ms, [&] { return ++asked >= 1; }));
  EXPECT_TRUE(moves().empty());
  EXPECT_EQ(asked, 1);

  // The stop check is asked before each point and ends the glide where it says so.
  asked = 0;
  drive(CursorGlide::run(*input, {10, 10}, 300ms, [&] { return ++asked > 5; }));
  EXPECT_EQ(moves().size(), 5u);

  mac->clearPostedEvents();
  input->setLive(false);
  drive(CursorGlide::run(*input, {500, 500}, 300ms, {}));
  drive(CursorGlide::drag(*input, {500, 500}, 0));
  EXPECT_TRUE(mac->postedEvents().empty());
}

TEST_F(GlideTest, ADragIsFourDraggedPointsWithClickStateOne) {
  mac->warpMouseCursorPosition({100, 100});
  const auto took = drive(CursorGlide::drag(*input, {140, 100}, platform::EventFlags::shift));
  auto posted = moves();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(took, 3 * CursorGlide::between);
  for (auto& e : posted) {
    EXPECT_EQ(e.event.type, EventType::leftMouseDragged);
    EXPECT_EQ(e.event.integerField(platform::EventField::mouseEventClickState), 1);
    EXPECT_EQ(e.event.flags, platform::EventFlags::shift);
  }
  EXPECT_EQ(posted.back().event.location, (Point{140, 100}));
}

TEST_F(GlideTest, ModifiersArePressedInTableOrderAndReleasedBackwards) {
  using platform::EventFlags::command;
  using platform::EventFlags::option;
  using platform::EventFlags::shift;
  using C = CursorGlide::ModifierChange;
  EXPECT_EQ(CursorGlide::modifierChanges(command | option, true), (std::vector<C>{{58, option}, {55, option | command}}));
  EXPECT_EQ(CursorGlide::modifierChanges(command | option, false), (std::vector<C>{{55, option}, {58, 0}}));
  EXPECT_TRUE(CursorGlide::modifierChanges(platform::EventFlags::secondaryFn, true).empty());

  CursorGlide::hold(*input, command | shift);
  CursorGlide::release(*input, command | shift);
  CursorGlide::hold(*input, platform::EventFlags::secondaryFn);
  auto posted = mac->postedEvents();
  ASSERT_EQ(posted.size(), 4u);
  const std::pair<int64_t, uint64_t> expected[] = {{56, shift}, {55, shift | command}, {55, shift}, {56, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(posted[i].event.type, EventType::flagsChanged);
    EXPECT_EQ(posted[i].event.integerField(platform::EventField::keyboardEventKeycode), expected[i].first);
    EXPECT_EQ(posted[i].event.flags, expected[i].second);
    EXPECT_EQ(posted[i].event.integerField(platform::EventField::eventSourceUserData), syntheticMarker);
  }
}

TEST_F(GlideTest, TheHostsOwnVirtualDisplayIsRecognised) {
  auto display = CorvaneVirtualDisplay::make(mac, "Vorn", 1200, 800);
  ASSERT_TRUE(display);
  driver.runUntilIdle();
  const auto bounds = mac->bounds(display->displayID());
  ASSERT_GT(bounds.width, 0);
  EXPECT_TRUE(VirtualDisplayCheck::isVirtual(*mac, {bounds.x + 5, bounds.y + 5}));
  EXPECT_FALSE(VirtualDisplayCheck::isVirtual(*mac, {10, 10}));   // the built-in display
  EXPECT_FALSE(VirtualDisplayCheck::isVirtual(*mac, {-9e6, 0}));  // no display there
  EXPECT_EQ(CursorCheck::activeDisplays(*mac).size(), 2u);
}

TEST(CursorCheckText, RefusalAndItsLogForm) {
  const WindowTarget w{7, 431, {10.9, 20, 800, 600.7}, 0};
  const std::string named = CursorCheck::notFront(w, std::string("Notes"));
  EXPECT_EQ(named,
            "not_front: a window of 'Notes' (800×600 pt at 10,20, layer 0) is over that point; nothing was pressed. "
            "vorn_look to see what covers it (a dialog, a menu, another app), deal with it, then act again");
  EXPECT_EQ(CursorCheck::notFront(w, std::nullopt).substr(0, 34), "not_front: a window of process 431");
  EXPECT_EQ(CursorCheck::forLog(named), "not_front · 'Notes' (800×600 pt at 10,20, layer 0)");
  EXPECT_EQ(CursorCheck::forLog("busy: something else"), "busy");
  EXPECT_EQ(CursorCheck::forLog("no colon here"), "no colon here");
  EXPECT_EQ(agentPointerRoute("system"), AgentPointerRoute::system);
  EXPECT_EQ(agentPointerRoute("window"), AgentPointerRoute::window);
  EXPECT_FALSE(agentPointerRoute("System"));
}

}  // namespace
