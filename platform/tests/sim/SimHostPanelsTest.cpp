// The host's panels on the stand-in Mac: listed at their level, out of capture, clickable unless
// they let the mouse through, and the mouse as the host's windows see it.
#include "SimFixture.h"
#include "platform/Panels.h"

namespace platform::sim::testing {

class SimHostPanelsTest : public SimFixture {
 protected:
  // Over window 101 at (250, 250) to (450, 350) in global points; 982 is the display's height.
  std::shared_ptr<Panel> panel = mac->makePanel({{250, 982 - 350, 200, 100}, 25, true, false});

  std::optional<uint32_t> displayPixel(int x, int y) {
    StreamConfiguration c;
    c.width = 1512;
    c.height = 982;
    ContentFilter f;
    f.kind = ContentFilter::Kind::displayExcludingWindows;
    f.display = 1;
    std::optional<Result<FrameSample>> still;
    p.screenCapture->captureSample(f, c, [&](Result<FrameSample> r) { still = r; });
    driver.runUntilIdle();
    if (!still || !still->ok() || !still->value().image) return std::nullopt;
    return still->value().image->pixel(x, y);
  }
  std::optional<int64_t> clickedWindow(Point at) {
    mac->clearJournal();
    click(at);
    auto clicks = mac->journal("click");
    if (clicks.empty()) return std::nullopt;
    return clicks.front().detail.at("window").to_number<int64_t>();
  }
};

TEST_F(SimHostPanelsTest, AShownPanelIsAHostWindowAtItsLevelThatNoCaptureSees) {
  const auto before = displayPixel(300, 300);
  EXPECT_FALSE(panel->isVisible());
  panel->orderFrontRegardless();
  EXPECT_TRUE(panel->isVisible());
  auto listed = p.windowServer->copyWindowInfo(kCGWindowListOptionOnScreenOnly, 0);
  ASSERT_TRUE(listed);
  auto it = std::find_if(listed->begin(), listed->end(), [&](const WindowRecord& r) {
    return r.ownerPid() == int64_t(mac->hostPid()) && r.layer() == 25;
  });
  ASSERT_NE(it, listed->end());

  std::optional<Result<ShareableContent>> content;
  p.screenCapture->shareableContent(false, true, [&](Result<ShareableContent> r) { content = r; });
  driver.runUntilIdle();
  ASSERT_TRUE(content && content->ok());
  for (const auto& w : content->value().windows) EXPECT_NE(int64_t(w.windowID), *it->number());
  EXPECT_EQ(displayPixel(300, 300), before);  // the picture shows what lies beneath

  panel->orderOut();
  EXPECT_FALSE(panel->isVisible());
  listed = p.windowServer->copyWindowInfo(kCGWindowListOptionOnScreenOnly, 0);
  EXPECT_TRUE(std::none_of(listed->begin(), listed->end(), [&](const WindowRecord& r) { return r.layer() == 25; }));
}

TEST_F(SimHostPanelsTest, ClicksLandOnThePanelUnlessItLetsTheMouseThrough) {
  int changes = 0;
  panel->observeChanges([&] { ++changes; });
  panel->orderFrontRegardless();
  auto onPanel = clickedWindow({300, 300});
  ASSERT_TRUE(onPanel);
  EXPECT_NE(*onPanel, 101);
  panel->setIgnoresMouseEvents(true);
  EXPECT_EQ(clickedWindow({300, 300}), 101);  // the app beneath takes it

  panel->setFrame({600, 982 - 350, 200, 100}, true);
  driver.runUntilIdle();
  EXPECT_EQ(changes, 1);
  panel->setIgnoresMouseEvents(false);
  EXPECT_EQ(clickedWindow({300, 300}), 101);  // it moved away
}

TEST_F(SimHostPanelsTest, TheMouseIsSeenInBottomLeftCoordinatesOnEveryMove) {
  int moves = 0;
  mac->monitorMouse([&] { ++moves; });
  auto move = *p.eventTap->createMouseEvent(EventType::mouseMoved, {700, 10}, MouseButton::left);
  p.eventTap->post(TapLocation::hid, move);
  driver.runUntilIdle();
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(mac->screenMouseLocation(), (Point{700, 972}));
  click({700, 10});  // presses and releases are not moves
  driver.runUntilIdle();
  EXPECT_EQ(moves, 1);
}

}  // namespace platform::sim::testing
