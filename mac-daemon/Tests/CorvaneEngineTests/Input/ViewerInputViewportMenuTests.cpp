// Viewports coalesced on the serial chain and confirmed after a recent fit;
// the touch a context menu goes back to; menu-bar changes for desktop viewers.
#include "InputFixture.h"

#include "CorvaneEngine/Access/WindowEvents.h"

namespace input_test {

using namespace std::chrono_literals;

TEST_F(InputTest, ABurstOfViewportsFitsOnceWithTheLatestArea) {
  addTab({.id = 1, .windowId = 101, .adapted = true});
  viewer(7, 1);
  send(7, client::Viewport{1000, 750, 5});
  send(7, client::Viewport{1100, 800, 6});
  send(7, client::Viewport{1180, 820, 7});
  driver.runUntilIdle();
  EXPECT_EQ(effects, std::vector<std::string>{"fit 1 1180 seq 7 announced"});
  EXPECT_FALSE(core->viewer(7)->pendingViewport);
  EXPECT_DOUBLE_EQ(*tabs->lastAspect.get(), 820.0 / 1180.0);
}

TEST_F(InputTest, AViewportSoonAfterTheActivationsFitOnlyConfirmsIt) {
  auto tab = addTab({.id = 1, .windowId = 101, .adapted = true});
  viewer(7, 1);
  tab->fitted.set(Tab::Fitted{FitTarget::make(1180, 0.75, tab->state.get().scale, 3024), HostClock::now()});
  runFor(2s);
  send(7, client::Viewport{1180, 885, 7});
  driver.runUntilIdle();
  EXPECT_EQ(effects, (std::vector<std::string>{"announce 1 seq 7", "refresh viewport confirmado"}));
  EXPECT_EQ(logs.back(), "viewport 7 já ajustado na ativação · só confirmado");

  effects.clear();
  tab->fitted.set(Tab::Fitted{FitTarget::make(1180, 0.75, tab->state.get().scale, 3024), HostClock::now()});
  runFor(6s);
  send(7, client::Viewport{1180, 885, 8});
  driver.runUntilIdle();
  EXPECT_EQ(effects, std::vector<std::string>{"fit 1 1180 seq 8 announced"});
}

TEST_F(InputTest, ANonDriversViewportOnlyChangesItsAreaAndAnUnadaptedTabIsLogged) {
  addTab({.id = 1, .windowId = 101, .adapted = true});
  viewer(7, 1, true);
  viewer(8, 1, false);
  core->activeViewer.set(7);
  stepsMoved = true;
  send(8, client::Viewport{900, 1200, 3});
  driver.runUntilIdle();
  EXPECT_TRUE(effects.empty());
  const auto record = core->viewer(8);
  EXPECT_EQ(record->areaWidth, 900);
  EXPECT_DOUBLE_EQ(*record->areaAspect, 1200.0 / 900.0);
  EXPECT_FALSE(record->pendingViewport);
  EXPECT_EQ(typesTo(8), std::vector<std::string>{"tabs"}) << "its scale steps moved: the tab list again";

  addTab({.id = 2, .windowId = 102, .adapted = false});
  tabs->tab(1)->state.with([](Tab::State& s) { s.isActive = false; });
  core->withViewer(7, [](Viewer& v) { v.focusedTab = 2; });
  stepsMoved = false;
  send(7, client::Viewport{900, 1200, 4});
  driver.runUntilIdle();
  EXPECT_EQ(logs.back(), "viewport 4 ignorado: a aba em foco não é adaptada");
  EXPECT_TRUE(typesTo(7).empty());
}

TEST_F(InputTest, ALongPressThenAMenuWithinTwoSecondsGoesToThatDeviceOnce) {
  addTab({.id = 1, .windowId = 101, .pid = 401});
  viewer(7, 1);
  core->withViewer(7, [](Viewer& v) { v.contextMenus = true; });
  tabs->ownership.with([](TabOwnership<ViewerId>& o) { o.claim(1, 7); });
  channel->name(7, "iPhone");
  send(7, client::LongPress{0.5, 0.5});
  runFor(1s);
  const ContextMenuPlacement near{platform::Rect{505, 355, 200, 300}, std::nullopt, std::nullopt};
  const auto resolve = input->contextMenuOpened();
  const auto target = resolve(401, HostClock::now(), near);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->viewer, 7u);
  EXPECT_EQ(target->device, "iPhone");
  EXPECT_EQ(target->app, "TextPad");
  EXPECT_EQ(target->tab, 1);
  EXPECT_DOUBLE_EQ(target->x, 0.5);
  EXPECT_EQ(target->gesture, ContextMenuGesture::secondaryClick());
  EXPECT_FALSE(input->contextMenuTouch.get()) << "the touch is consumed";
  EXPECT_FALSE(resolve(401, HostClock::now(), near));

  // Another app's menu, or one after the touch window, finds nobody; the touch stays for its own menu.
  send(7, client::LongPress{0.5, 0.5});
  EXPECT_FALSE(resolve(999, HostClock::now(), near));
  EXPECT_TRUE(input->contextMenuTouch.get());
  runFor(3s);
  EXPECT_FALSE(resolve(401, HostClock::now(), near));
}

TEST_F(InputTest, TouchesInPromptTabsOrTabsWithoutAWindowAreNotRememberedAndTheEarlierOneStays) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  input->noteContextMenuTouch(7, ContextMenuGesture::click(0), 0.2, 0.3);
  const auto first = input->contextMenuTouch.get();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pid, 401);
  ASSERT_TRUE(first->point);
  EXPECT_DOUBLE_EQ(first->point->x, 260);

  tabs->tab(1)->state.with([](Tab::State& s) { s.isActive = false; });
  addTab({.id = 2, .windowId = 102, .isPrompt = true});
  core->withViewer(7, [](Viewer& v) { v.focusedTab = 2; });
  input->noteContextMenuTouch(7, ContextMenuGesture::secondaryClick(), 0.9, 0.9);
  tabs->tab(2)->state.with([](Tab::State& s) { s.isActive = false; });
  addTab({.id = 0, .windowId = std::nullopt});
  core->withViewer(7, [](Viewer& v) { v.focusedTab = 0; });
  input->noteContextMenuTouch(7, ContextMenuGesture::secondaryClick(), 0.9, 0.9);
  viewer(5, 1, false, "agent");
  input->noteContextMenuTouch(5, ContextMenuGesture::secondaryClick(), 0.9, 0.9);
  EXPECT_EQ(input->contextMenuTouch.get(), first);
}

TEST_F(InputTest, DesktopViewersHearOfEachAppSwitchOnceAndNeverOfTheHostsOwnApp) {
  viewer(7, 0);
  viewer(8, 1, false);
  viewer(5, 0, false, "agent");
  const ActivatedApp pad{401, "TextPad", std::string("com.qorm.sim.TextPad")};
  const ActivatedApp browser{402, "Browser", std::string("com.qorm.sim.Browser")};
  const ActivatedApp own{500, "Vorn", std::string(OwnApps::hostBundleId)};
  const ActivatedApp unbundled{777, "tool", std::nullopt};
  for (const auto& app : {pad, pad, own, browser, pad, unbundled, unbundled}) input->tellMenusChanged(app);
  EXPECT_EQ(typesTo(7), std::vector<std::string>(4, "menus_changed"));
  EXPECT_EQ(channel->objectsTo(7)[0].at("tab").as_int64(), 0);
  EXPECT_TRUE(typesTo(8).empty());
  EXPECT_TRUE(typesTo(5).empty());
  EXPECT_EQ(input->menusFront.get(), "777");
}

}  // namespace input_test
