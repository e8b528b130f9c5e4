#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneApp/Widget/FloatingWidgetController.h"
#include "CorvaneApp/Widget/WidgetFrame.h"
#include "CorvaneCore/Async.h"
#include "platform/Panels.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

using namespace corvane;
using namespace std::chrono_literals;
using platform::Rect;

namespace widgetcontrollertest {

// A panel as the window system keeps one: its frame, whether it shows, and a notice after each move.
struct ListedPanel : platform::Panel {
  Rect current;
  bool visible = false;
  bool ignores = false;
  std::vector<std::function<void()>> observers;
  Rect frame() const override { return current; }
  void setFrame(const Rect& f, bool) override {
    current = f;
    for (auto& o : observers) o();
  }
  bool isVisible() const override { return visible; }
  void orderFrontRegardless() override { visible = true; }
  void orderOut() override {
    visible = false;
    for (auto& o : observers) o();
  }
  bool ignoresMouseEvents() const override { return ignores; }
  void setIgnoresMouseEvents(bool on) override { ignores = on; }
  void observeChanges(std::function<void()> f) override { observers.push_back(std::move(f)); }
};

struct OnePanel : platform::Panels {
  std::shared_ptr<ListedPanel> made = std::make_shared<ListedPanel>();
  platform::PanelOptions options;
  std::shared_ptr<platform::Panel> makePanel(const platform::PanelOptions& o) override {
    options = o;
    made->current = o.contentRect;
    return made;
  }
  platform::Point mouse{0, 0};
  std::vector<std::function<void()>> monitors;
  platform::Point screenMouseLocation() override { return mouse; }
  void monitorMouse(std::function<void()> f) override { monitors.push_back(std::move(f)); }
  void moveMouse(platform::Point p) {
    mouse = p;
    for (auto& m : monitors) m();
  }
};

struct ListedScreens : platform::Screens {
  std::vector<platform::Screen> list;
  std::vector<std::function<void()>> observers;
  std::vector<platform::Screen> screens() override { return list; }
  platform::DisplayID mainDisplay() override { return 1; }
  void observeScreenParameters(std::function<void()> f) override { observers.push_back(std::move(f)); }
  void changed() {
    for (auto& o : observers) o();
  }
};

platform::Screen builtIn(bool notch) {
  platform::Screen s;
  s.frame = {0, 0, 1512, 982};
  s.number = 1;
  s.builtIn = true;
  s.localizedName = "Built-in Retina Display";
  if (notch) {
    s.topInset = 32;
    s.auxiliaryTopLeftArea = Rect{0, 950, 666, 32};
    s.auxiliaryTopRightArea = Rect{846, 950, 666, 32};
  }
  return s;
}

struct ControllerTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<OnePanel> panels = std::make_shared<OnePanel>();
  std::shared_ptr<ListedScreens> screens = std::make_shared<ListedScreens>();
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<FloatingWidgetController> widget;
  MirrorSummary two{{"Mail", "Notes"}, 2};

  void SetUp() override { screens->list = {builtIn(true)}; }
  void TearDown() override { WidgetFrame::publish(std::nullopt); }
  void make() {
    widget = FloatingWidgetController::make(
        {ctx.get_executor(), panels, screens, TickingDisplayLink::maker(ctx.get_executor()), defaults});
  }
  ListedPanel& panel() { return *panels->made; }
  Rect size(const Rect& r) { return {0, 0, r.width, r.height}; }
};

TEST_F(ControllerTest, TwoMirroredWindowsOpenTheNubIntoTheStripAndTheCard) {
  make();
  EXPECT_EQ(panels->options.level, 25);
  EXPECT_TRUE(panels->options.sharingNone);
  EXPECT_FALSE(panel().visible);
  widget->update(two, std::string("iPad"), false, {});
  EXPECT_TRUE(panel().visible);
  EXPECT_EQ(panel().current, (Rect{666, 950, 180, 32}));  // grows out of the notch
  driver.poll();
  ASSERT_TRUE(WidgetFrame::shown());
  EXPECT_EQ(WidgetFrame::shown()->frame, (Rect{666, 0, 180, 32}));  // y′ = H − maxY
  driver.runFor(2s);
  EXPECT_EQ(panel().current, (Rect{594, 950, 324, 32}));
  EXPECT_EQ(WidgetFrame::shown()->frame, (Rect{594, 0, 324, 32}));
  EXPECT_FALSE(WidgetFrame::shown()->expanded);
  EXPECT_TRUE(widget->model().isOpen.get());
  EXPECT_EQ(widget->model().title(), "2 opened apps on iPad");

  widget->model().setPinned(true);
  EXPECT_EQ(widget->frame(true), (Rect{594, 762, 324, 220}));
}

TEST_F(ControllerTest, WithoutANotchTheShapesCentreOnTheScreenTop) {
  screens->list = {builtIn(false)};
  make();
  EXPECT_EQ(widget->nubFrame(), (Rect{716, 952, 80, 30}));
  EXPECT_EQ(widget->frame(false), (Rect{656, 952, 200, 30}));
  EXPECT_EQ(widget->frame(true), (Rect{656, 794, 200, 188}));  // the card height with no notch inset
}

TEST_F(ControllerTest, CloseShrinksIntoTheNubHidesAndEmptiesTheFrame) {
  make();
  widget->update(two, std::nullopt, false, {});
  driver.runFor(2s);
  widget->update(MirrorSummary::none, std::nullopt, false, {});
  EXPECT_TRUE(widget->isLeaving());
  driver.runFor(2s);
  EXPECT_FALSE(panel().visible);
  EXPECT_EQ(panel().current, (Rect{666, 950, 180, 32}));
  EXPECT_FALSE(WidgetFrame::shown());
  EXPECT_FALSE(WidgetFrame::contains({700, 10}));
  EXPECT_EQ(widget->model().summary.get(), MirrorSummary::none);
}

TEST_F(ControllerTest, AnUpdateDuringACloseReopensFromWhereItIs) {
  make();
  widget->update(two, std::nullopt, false, {});
  driver.runFor(2s);
  widget->update(MirrorSummary::none, std::nullopt, false, {});
  driver.runFor(120ms);
  const Rect midway = panel().current;
  EXPECT_LT(midway.width, 324);
  EXPECT_GT(midway.width, 180);
  widget->update(two, std::nullopt, false, {});
  EXPECT_FALSE(widget->isLeaving());
  EXPECT_EQ(panel().current, midway);  // no jump back to the nub
  driver.runFor(3s);
  EXPECT_TRUE(panel().visible);  // the dropped close never hides it
  EXPECT_EQ(panel().current, (Rect{594, 950, 324, 32}));
}

TEST_F(ControllerTest, SameReportsChangeNothingAndWaitingMorphsOnce) {
  make();
  widget->update(two, std::nullopt, true, {});
  driver.runFor(2s);
  widget->model().setPinned(true);
  widget->update(two, std::nullopt, true, {});  // nothing new: the strip stays
  driver.runFor(2s);
  EXPECT_EQ(panel().current.height, 32);
  widget->setWaiting(true);
  widget->setWaiting(true);
  driver.runFor(2s);
  // The assistant drives and waits: the card is laid out for four tiles.
  EXPECT_EQ(panel().current, (Rect{594, 982 - 252 - 32, 324, 252 + 32}));
  EXPECT_EQ(widget->model().title(), "Rodazi is waiting · you have the Mac");
  EXPECT_TRUE(WidgetFrame::isExpanded());
}

TEST_F(ControllerTest, AScreenChangeSnapsTheShownPanelAndEndsACloseAtOnce) {
  make();
  widget->update(two, std::nullopt, false, {});
  driver.runFor(2s);
  screens->list = {builtIn(false)};
  screens->changed();
  driver.poll();
  EXPECT_EQ(panel().current, (Rect{656, 952, 200, 30}));

  widget->update(MirrorSummary::none, std::nullopt, false, {});
  driver.runFor(50ms);
  screens->changed();
  driver.poll();
  EXPECT_FALSE(panel().visible);
  EXPECT_FALSE(WidgetFrame::shown());
}

TEST_F(ControllerTest, WithoutAScreenNothingOpensAndACloseStillHides) {
  make();
  widget->update(two, std::nullopt, false, {});
  driver.runFor(2s);
  screens->list.clear();
  widget->update(MirrorSummary::none, std::nullopt, false, {});
  EXPECT_FALSE(panel().visible);  // hidden at once, not left showing
  EXPECT_FALSE(WidgetFrame::shown());
  widget->update(two, std::nullopt, false, {});
  EXPECT_FALSE(panel().visible);
  EXPECT_EQ(widget->model().summary.get(), MirrorSummary::none);
}

struct MouseTest : ControllerTest {
  void SetUp() override {
    ControllerTest::SetUp();
    make();
    widget->update(two, std::nullopt, false, {});
    driver.runFor(2s);
  }
  void moveTo(platform::Point p) {
    panels->moveMouse(p);
    driver.poll();
  }
  static constexpr platform::Point onStrip{700, 960};
  static constexpr platform::Point away{700, 400};
};

TEST_F(MouseTest, RestingOnTheStripExpandsItAndLeavingCollapsesIt) {
  moveTo(onStrip);
  driver.runFor(100ms);
  moveTo(away);  // 0.1 s on the strip: never expands
  driver.runFor(1s);
  EXPECT_FALSE(widget->model().hovering.get());
  EXPECT_EQ(panel().current.height, 32);

  moveTo(onStrip);
  driver.runFor(200ms);
  EXPECT_TRUE(widget->model().hovering.get());
  driver.runFor(2s);
  EXPECT_EQ(panel().current, (Rect{594, 762, 324, 220}));
  moveTo(away);
  driver.runFor(400ms);
  EXPECT_TRUE(widget->model().hovering.get());  // collapses only 0.5 s after leaving
  driver.runFor(200ms);
  EXPECT_FALSE(widget->model().hovering.get());
}

TEST_F(MouseTest, UnpinningUnderThePointerSuppressesHoverUntilItLeaves) {
  widget->toggle();  // pinned
  driver.runFor(2s);
  ASSERT_EQ(panel().current.height, 220);
  moveTo({700, 800});
  driver.runFor(300ms);
  widget->toggle();  // unpinned with the pointer on the card
  EXPECT_TRUE(widget->hoverSuppressed());
  EXPECT_FALSE(widget->model().isExpanded());
  driver.runFor(2s);
  moveTo(onStrip);
  driver.runFor(1s);
  EXPECT_FALSE(widget->model().hovering.get());
  EXPECT_EQ(panel().current.height, 32);
  moveTo(away);
  EXPECT_FALSE(widget->hoverSuppressed());
  moveTo(onStrip);
  driver.runFor(200ms);
  EXPECT_TRUE(widget->model().hovering.get());
  EXPECT_FALSE(defaults->flag(FloatingWidgetModel::pinnedKey).value_or(true));
}

TEST_F(MouseTest, SteppingAsideShrinksAnExpandedCardForAWhile) {
  widget->stepAside(FloatingWidgetController::stepAsideSpan);  // compact: nothing
  EXPECT_FALSE(widget->model().steppedAside.get());
  widget->toggle();
  driver.runFor(2s);
  widget->stepAside(FloatingWidgetController::stepAsideSpan);
  EXPECT_TRUE(widget->model().steppedAside.get());
  driver.runFor(2s);
  EXPECT_EQ(panel().current.height, 32);
  EXPECT_FALSE(WidgetFrame::isExpanded());
  driver.runFor(3s);
  EXPECT_FALSE(widget->model().steppedAside.get());
  EXPECT_EQ(panel().current.height, 220);

  widget->stepAside(FloatingWidgetController::stepAsideSpan);
  driver.runFor(1s);
  widget->toggle();  // the owner's tap ends it at once, unpinned
  driver.runFor(5s);
  EXPECT_FALSE(widget->model().steppedAside.get());
  EXPECT_EQ(panel().current.height, 32);
}

TEST_F(MouseTest, TwoPassagesASecondApartHoldUntilTheLaterEnds) {
  widget->letMouseThrough();
  EXPECT_TRUE(panel().ignores);
  driver.runFor(1s);
  widget->letMouseThrough();
  driver.runFor(1400ms);
  EXPECT_TRUE(panel().ignores);
  moveTo(onStrip);  // a tap's pointer on the widget does not expand it
  driver.runFor(50ms);
  EXPECT_TRUE(panel().ignores);
  driver.runFor(100ms);
  EXPECT_FALSE(panel().ignores);
  EXPECT_FALSE(widget->passage().until);
  EXPECT_FALSE(widget->model().hovering.get());
}

// The hover, step-aside and passage waits count the machine's sleep: each one a sleep outlasts is
// over when the machine wakes, though the host clock has not moved.
TEST_F(MouseTest, ItsWaitsCountTheMachinesSleep) {
  moveTo(onStrip);
  driver.sleepMachine(1s);
  driver.poll();
  EXPECT_TRUE(widget->model().hovering.get()) << "the 0.16 s hover wait";
  driver.runFor(2s);
  moveTo(away);
  driver.sleepMachine(1s);
  driver.poll();
  EXPECT_FALSE(widget->model().hovering.get()) << "the 0.5 s collapse wait";

  widget->toggle();
  driver.runFor(2s);
  widget->stepAside(FloatingWidgetController::stepAsideSpan);
  EXPECT_TRUE(widget->model().steppedAside.get());
  driver.sleepMachine(FloatingWidgetController::stepAsideSpan + 1s);
  driver.poll();
  EXPECT_FALSE(widget->model().steppedAside.get());

  widget->letMouseThrough();
  EXPECT_TRUE(panel().ignores);
  driver.sleepMachine(2s);
  driver.poll();
  EXPECT_FALSE(panel().ignores);
  EXPECT_FALSE(widget->passage().until);
}

}  // namespace widgetcontrollertest
