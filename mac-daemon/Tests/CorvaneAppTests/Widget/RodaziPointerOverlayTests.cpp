// The assistant's arrow on the stand-in Mac, in virtual time: shown at the pointer with one log
// line, turning and swinging when she changes sides, flashing, pressing and pulsing for clicks, held
// in place while parked, dropped while the owner has the Mac, and gone 3 s after the last report.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneApp/Widget/RodaziPointerOverlay.h"
#include "CorvaneCore/Async.h"
#include "platform/Panels.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
using Side = PointerFacing::Side;

namespace pointeroverlaytest {

struct PointerOverlayTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<RodaziPointerOverlay> overlay;
  std::vector<std::string> lines;

  void SetUp() override {
    overlay = RodaziPointerOverlay::make({ctx.get_executor(), mac, platform::makeScreens(mac->platform().displays),
                                          TickingDisplayLink::maker(ctx.get_executor(),
                                                                    RodaziPointerOverlay::tickEvery),
                                          nullptr, nullptr});
    overlay->log = [this](const std::string& line) { lines.push_back(line); };
  }
  static AgentPointerSighting at(double x, double y, AgentPointerAction action = AgentPointerAction::move,
                                 Side facing = Side::right) {
    return {x, y, action, "TextPad", 0, facing};
  }
  void moveMouse(platform::Point p) {
    auto& tap = *mac->platform().eventTap;
    tap.post(platform::TapLocation::hid, *tap.createMouseEvent(platform::EventType::mouseMoved, p,
                                                                platform::MouseButton::left));
    driver.poll();
  }
  platform::Rect frame() { return overlay->panel()->frame(); }
};

TEST_F(PointerOverlayTest, TheFirstSightingShowsTheArrowAtThePointerFacingItsSideWithOneLine) {
  EXPECT_FALSE(overlay->isVisible());
  moveMouse({400, 300});
  overlay->show(at(900, 500));  // the pointer wins over the report's point
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(frame(), (platform::Rect{290, 982 - 300 - 70, 220, 96}));
  EXPECT_EQ(overlay->pose().turn, 1);  // already facing right, no turning
  EXPECT_EQ(overlay->pose().swing, 1);
  ASSERT_EQ(lines, (std::vector<std::string>{"seta da Rodazi na tela em (290,612) · TextPad"}));
  overlay->show(at(900, 500));
  EXPECT_EQ(lines.size(), 1u);

  // The panel is the host's at the floating level, out of capture and transparent to clicks.
  auto listed = mac->platform().windowServer->copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [&](const platform::WindowRecord& r) {
    return r.ownerPid() == int64_t(mac->hostPid()) && r.layer() == 3;
  }));
  EXPECT_TRUE(overlay->panel()->ignoresMouseEvents());

  // It follows the pointer on the next tick, unless parked.
  moveMouse({600, 200});
  driver.runFor(20ms);
  EXPECT_EQ(frame().x, 490);
  overlay->isHolding = true;
  moveMouse({100, 100});
  driver.runFor(20ms);
  EXPECT_EQ(frame().x, 490);
  overlay->isHolding = false;
  driver.runFor(20ms);
  EXPECT_EQ(frame().x, -10);
}

TEST_F(PointerOverlayTest, ASideChangeTurnsAndSwingsAndReversesWithoutAJump) {
  overlay->show(at(500, 500, AgentPointerAction::move, Side::left));
  EXPECT_EQ(overlay->pose().turn, 0);
  overlay->show(at(500, 500, AgentPointerAction::move, Side::right));
  driver.runFor(300ms);
  const auto halfway = overlay->pose();
  EXPECT_GT(halfway.turn, 0.5);
  EXPECT_LT(halfway.turn, 1);
  EXPECT_LT(halfway.swing, halfway.turn);  // the pill swings over 0.6 s, the dart turns over 0.45 s
  overlay->show(at(500, 500, AgentPointerAction::move, Side::left));
  EXPECT_NEAR(overlay->pose().turn, halfway.turn, 0.05);  // from where it got to
  driver.runFor(700ms);
  EXPECT_EQ(overlay->pose().turn, 0);
  EXPECT_EQ(overlay->pose().swing, 0);
  EXPECT_EQ(overlay->facing(), Side::left);
}

TEST_F(PointerOverlayTest, AClickFlashesGreenPressesAndPulses) {
  overlay->show(at(500, 500, AgentPointerAction::click));
  EXPECT_EQ(overlay->pose().tone, PointerTone::Color::click);
  driver.runFor(100ms);
  EXPECT_GT(overlay->pose().press, 0.5);
  ASSERT_EQ(overlay->pose().pulses.size(), 1u);
  driver.runFor(300ms);
  EXPECT_EQ(overlay->pose().press, 0);  // over by 0.36 s
  EXPECT_EQ(overlay->pose().pulses.size(), 1u);
  driver.runFor(150ms);  // the ring lasts 0.5 s
  EXPECT_TRUE(overlay->pose().pulses.empty());
  EXPECT_EQ(overlay->pose().tone, PointerTone::Color::click);
  driver.runFor(300ms);
  EXPECT_EQ(overlay->pose().tone, PointerTone::Color::plain);  // 0.8 s

  // A button held down: blue with no end, the press held.
  overlay->show(at(500, 500, AgentPointerAction::down));
  driver.runFor(200ms);
  EXPECT_EQ(overlay->pose().tone, PointerTone::Color::drag);
  EXPECT_EQ(overlay->pose().press, 1);
  overlay->show(at(500, 500, AgentPointerAction::up));
  driver.runFor(300ms);
  EXPECT_EQ(overlay->pose().press, 0);
  EXPECT_EQ(overlay->pose().tone, PointerTone::Color::drag);
}

TEST_F(PointerOverlayTest, TheArrowGoesThreeSecondsAfterTheLastReportAndNotWhileSuspended) {
  overlay->show(at(500, 500));
  driver.runFor(2900ms);
  overlay->show(at(500, 500));
  driver.runFor(2900ms);
  EXPECT_TRUE(overlay->isVisible());
  driver.runFor(200ms);
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_FALSE(overlay->isTicking());

  overlay->isSuspended = true;
  overlay->show(at(500, 500, AgentPointerAction::click));
  EXPECT_FALSE(overlay->isVisible());
  overlay->isSuspended = false;
  overlay->show(at(500, 500));
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->pose().tone, PointerTone::Color::plain);  // the dropped click left nothing
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace pointeroverlaytest
