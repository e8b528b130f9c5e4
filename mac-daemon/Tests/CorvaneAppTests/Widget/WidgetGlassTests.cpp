// The widget's glass: the switch and its default, the passes that hold the backdrop's blur at 0,
// the settle phase after layouts, the owned layers and the filter hook that every filter setting
// passes through. In virtual time.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <thread>

#include "CorvaneApp/Widget/FloatingWidgetController.h"
#include "CorvaneApp/Widget/WidgetGlass.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/MirrorSummary.h"
#include "platform/Panels.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace widgetglasstest {

constexpr std::string_view blur = "inputBlurRadius", fill = "inputBlurFillBlurRadius";

std::shared_ptr<GlassLayer::Filter> glassFilter(std::map<std::string, double> inputs,
                                                std::string name = std::string(GlassSharpening::filterName)) {
  auto f = std::make_shared<GlassLayer::Filter>();
  f->name = std::move(name);
  f->inputs = std::move(inputs);
  return f;
}

struct GlassTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<WidgetGlassView> make() { return WidgetGlassView::make({0, 0, 300, 40}, ctx.get_executor(), defaults); }
};

TEST_F(GlassTest, TheSwitchIsOnUnlessItHoldsFalse) {
  struct Case {
    const char* name;
    std::optional<StoredValue> stored;
    bool sharp;
  };
  const Case cases[] = {
      {"absent", std::nullopt, true},
      {"false", StoredValue(false), false},
      {"true", StoredValue(true), true},
      {"a text", StoredValue(std::string("no")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaults->remove(WidgetGlassView::sharpKey);
    if (c.stored) defaults->set(WidgetGlassView::sharpKey, *c.stored);
    EXPECT_EQ(WidgetGlassView::isSharp(defaults.get()), c.sharp);
    // What a new glass draws: what lies behind sharp, or blurred as its filter was made.
    auto glass = make();
    EXPECT_EQ(glass->backdropBlur(), c.sharp ? 0 : WidgetGlassView::backdropBlurRadius);
  }
}

TEST_F(GlassTest, APassZeroesOnlyTheBlurInputsTheFilterHasAndWritesNothingTwice) {
  auto glass = make();
  auto inner = GlassLayer::make();
  glass->backdrop()->addSublayer(inner);
  auto plain = GlassLayer::make();
  glass->layer()->addSublayer(plain);
  // Set while the switch is off, so the hook lets the values through; the passes then mend them.
  defaults->set(WidgetGlassView::sharpKey, StoredValue(false));
  inner->setFilters({glassFilter({{std::string(blur), 30}, {"inputSaturation", 1.5}})});
  plain->setFilters({glassFilter({{std::string(blur), 12}}, "colorMatrix")});
  glass->backdrop()->setFilters({glassFilter({{std::string(blur), 18}, {std::string(fill), 9}})});
  defaults->remove(WidgetGlassView::sharpKey);

  glass->sharpenNow();
  EXPECT_EQ(inner->value(GlassSharpening::filterName, blur), 0);
  EXPECT_EQ(inner->value(GlassSharpening::filterName, "inputSaturation"), 1.5);
  EXPECT_EQ(inner->value(GlassSharpening::filterName, fill), std::nullopt);  // not added
  EXPECT_EQ(plain->value("colorMatrix", blur), 12);  // another filter is left alone
  EXPECT_EQ(glass->backdrop()->value(GlassSharpening::filterName, fill), 0);
  EXPECT_EQ(glass->backdropBlur(), 0);
  const int written = inner->valueWrites() + glass->backdrop()->valueWrites();
  glass->sharpenNow();  // already 0: nothing is written again
  EXPECT_EQ(inner->valueWrites() + glass->backdrop()->valueWrites(), written);
}

TEST_F(GlassTest, LayoutsStartOneSettlePhaseThatEndsHalfASecondAfterTheLast) {
  auto glass = make();
  EXPECT_FALSE(glass->settling());
  glass->layout();
  const auto start = HostClock::now();
  EXPECT_TRUE(glass->settling());
  driver.runFor(200ms);
  glass->layout();
  driver.runFor(200ms);
  glass->layout();
  EXPECT_EQ(glass->settleDeadline(), start + 400ms + WidgetGlassView::settleSpan);
  driver.runFor(480ms);
  EXPECT_TRUE(glass->settling());  // still 20 ms to go after the third layout
  // A value set behind the hook's back during the phase is mended by the next tick.
  defaults->set(WidgetGlassView::sharpKey, StoredValue(false));
  glass->backdrop()->setFilters({glassFilter({{std::string(blur), 18}})});
  defaults->remove(WidgetGlassView::sharpKey);
  EXPECT_EQ(glass->backdropBlur(), 18);
  driver.runFor(WidgetGlassView::settleTick);
  EXPECT_EQ(glass->backdropBlur(), 0);
  driver.runFor(40ms);
  EXPECT_FALSE(glass->settling());
  // No timer runs between phases: the blur set now stays until the next layout.
  defaults->set(WidgetGlassView::sharpKey, StoredValue(false));
  glass->backdrop()->setFilters({glassFilter({{std::string(blur), 18}})});
  defaults->remove(WidgetGlassView::sharpKey);
  driver.runFor(1s);
  EXPECT_EQ(glass->backdropBlur(), 18);
  glass->layout();
  EXPECT_EQ(glass->backdropBlur(), 0);
  driver.runUntilIdle();
  EXPECT_FALSE(glass->settling());
}

TEST_F(GlassTest, WithTheSwitchOffNoPassRunsButThePhaseStillRunsOut) {
  defaults->set(WidgetGlassView::sharpKey, StoredValue(false));
  auto glass = make();
  glass->layout();
  driver.runFor(300ms);
  EXPECT_TRUE(glass->settling());
  EXPECT_EQ(glass->backdropBlur(), WidgetGlassView::backdropBlurRadius);
  EXPECT_EQ(glass->backdrop()->valueWrites(), 0);
  driver.runFor(300ms);
  EXPECT_FALSE(glass->settling());
}

TEST_F(GlassTest, TheHookSharpensOnlyLayersOfAGlassOnTheMainThread) {
  auto first = make();
  auto second = make();
  EXPECT_EQ(WidgetGlassView::hookInstallations(), 1);  // installed once for the process
  EXPECT_TRUE(WidgetGlassView::owns(*first->layer()));
  EXPECT_TRUE(WidgetGlassView::owns(*second->layer()));
  auto deep = GlassLayer::make();
  second->backdrop()->addSublayer(deep);
  EXPECT_TRUE(WidgetGlassView::owns(*deep));

  struct Case {
    const char* name;
    std::shared_ptr<GlassLayer> layer;
    bool elsewhere;  // set from another thread
    std::optional<StoredValue> sharp;
    double expected;
  };
  auto outside = GlassLayer::make();
  outside->addSublayer(GlassLayer::make());
  const Case cases[] = {
      {"a glass's sublayer", deep, false, std::nullopt, 0},
      {"a layer outside every glass", outside->sublayers().front(), false, std::nullopt, 25},
      {"another thread", deep, true, std::nullopt, 25},
      {"switch off", deep, false, StoredValue(false), 25},
      {"switch a text", deep, false, StoredValue(std::string("off")), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaults->remove(WidgetGlassView::sharpKey);
    if (c.sharp) defaults->set(WidgetGlassView::sharpKey, *c.sharp);
    auto filters = GlassLayer::Filters{glassFilter({{std::string(blur), 25}}), glassFilter({{std::string(blur), 25}}, "shadow")};
    if (c.elsewhere) std::thread([&] { c.layer->setFilters(filters); }).join();
    else c.layer->setFilters(filters);
    EXPECT_EQ(c.layer->value(GlassSharpening::filterName, blur), c.expected);
    EXPECT_EQ(c.layer->value("shadow", blur), 25);
  }
  // A freed glass's layer leaves the owned set.
  std::weak_ptr<GlassLayer> gone = first->layer();
  first.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(WidgetGlassView::owns(*second->layer()));
}

// The widget's controller makes the glass and lays it out with the panel: while the panel grows
// out of the notch the glass settles, and what lies behind the widget is drawn sharp.
TEST_F(GlassTest, TheWidgetLaysItsGlassOutWithItsPanel) {
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  auto screens = platform::makeScreens(mac->platform().displays);
  auto widget = FloatingWidgetController::make(
      {ctx.get_executor(), mac, screens, TickingDisplayLink::maker(ctx.get_executor()), defaults});
  ASSERT_TRUE(widget->glass());
  driver.runUntilIdle();
  EXPECT_FALSE(widget->glass()->settling());
  widget->update(MirrorSummary{{"Notes"}, 1}, std::string("iPad"), false, {});
  driver.runFor(100ms);
  EXPECT_TRUE(widget->glass()->settling());
  // 12-point side margins, 22 points above the panel's top edge.
  auto glassOf = [&] {
    const auto f = widget->panel()->frame();
    return platform::Rect{12, 0, f.width - 24, f.height + 22};
  };
  EXPECT_EQ(widget->glass()->frame(), glassOf());
  EXPECT_EQ(widget->glass()->backdropBlur(), 0);
  driver.runFor(3s);
  EXPECT_FALSE(widget->glass()->settling());
  EXPECT_EQ(widget->glass()->frame(), glassOf());
  EXPECT_EQ(widget->glass()->frame(), (platform::Rect{12, 0, 300, 54}));  // the strip 324 x 32 under the notch
}

}  // namespace widgetglasstest
