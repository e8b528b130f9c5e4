// Screens and the native base, reseating after a display moved, the intruder
// sweep and the home frames, on the stand-in Mac in virtual time.
#include "CorvaneEngine/Sessions/OwnerReturn.h"
#include "GeometryFixture.h"

namespace corvane::test {

namespace {

using namespace std::chrono_literals;

class Screens : public GeometryOnMac {};

const std::string builtInLadder =
    "base da escala · nativo 3024 px · 1×…10× = 3024/1512/1008/756/605/473/432/378/336/302 pt";

TEST_F(Screens, TheLadderDividesBySixPointFourForTheSixthStepAndRoundsHalvesAway) {
  EXPECT_EQ(WindowGeometry::ladderLine(3024), builtInLadder.substr(std::string("base da escala · ").size()));
  EXPECT_EQ(WindowGeometry::ladderLine(5), "nativo 5 px · 1×…10× = 5/3/2/1/1/1/1/1/1/1 pt");
}

TEST_F(Screens, MonitorsComingAndGoingMoveTheBaseAndTheParkingDisplay) {
  buildOnMac();
  engine->start();
  driver->runFor(1s);
  EXPECT_EQ(countLines(builtInLadder), 1u);
  EXPECT_EQ(geometry().nativeBase.get(), std::optional<int64_t>(3024));

  // The same configuration noticed twice logs the ladder once.
  mac->moveDisplay(1, {0, 0});
  mac->moveDisplay(1, {0, 0});
  driver->runFor(1s);
  EXPECT_EQ(countLines(builtInLadder), 1u);
  EXPECT_EQ(made(), 0u);

  // The last monitor goes: no base, and the Mac gets its parking display.
  mac->detachDisplay(1);
  driver->runFor(5s);
  EXPECT_TRUE(hasLine("base da escala · sem monitor · área do aparelho"));
  EXPECT_EQ(geometry().nativeBase.get(), std::nullopt);
  EXPECT_EQ(made(), 1u);

  // A monitor without a native mode still gives a base; the unused display then leaves after its grace.
  platform::sim::SimMac::Monitor monitor;
  monitor.modes = {{0, 2560, 1440, 2560, 1440, 60, 0}, {0, 1280, 720, 2560, 1440, 60, 0}};
  mac->attachMonitor(monitor);
  driver->runFor(1s);
  EXPECT_TRUE(geometry().nativeBase.get());
  EXPECT_TRUE(hasLineStarting("base da escala · nativo "));
  EXPECT_TRUE(hasLine("display virtual sem janela no Vorn · sai em 30 s se nenhuma abrir"));
  driver->runFor(31s);
  EXPECT_EQ(destroyed(), 1u);
}

// Each screen-change notice reads the native base on the main queue, whatever thread brought it,
// so two changes never read and swap the base at once.
TEST_F(Screens, AScreenChangeIsHandledOnTheMainQueue) {
  std::vector<bool> onMain;
  bool watching = false;
  auto c = collaborators();
  c.platform = mac->platform();
  c.geometry.strandedPlacer = nullptr;
  c.geometry.nativeBase = [&]() -> std::optional<int64_t> {
    if (watching) onMain.push_back(engine->core().mainQueue().executor().running_in_this_thread());
    return 3024;
  };
  engine = Engine::make(ctx, testConfig(), std::move(c));
  engine->start();
  driver->runFor(1s);
  watching = true;
  mac->moveDisplay(1, {0, 0});
  mac->moveDisplay(1, {0, 0});
  driver->runFor(1s);
  ASSERT_EQ(onMain.size(), 2u);
  EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST_F(Screens, CaptureWidthFromTheViewerOrTheDefault) {
  buildOnMac();
  EXPECT_EQ(geometry().captureWidth(500, std::nullopt), 1000) << "1206 without a viewer";
  EXPECT_EQ(geometry().captureWidth(700, std::nullopt), 1206);
  EXPECT_EQ(geometry().captureWidth(700, 1001), 1000) << "rounded down to even";
  EXPECT_EQ(geometry().captureWidth(700, 0), 0) << "at least 1, then even";
}

// A desktop whose displays run at one pixel a point captures windows at their
// own pixels, not at twice them.
TEST_F(Screens, CaptureWidthFollowsTheDisplaysScale) {
  struct Case {
    std::string name;
    std::vector<platform::DisplayMode> modes;  // the owner's monitor's; none: the built-in Retina display
    int64_t scale, forFiveHundred, forSevenHundredOn1001;
  };
  const std::vector<Case> cases{
      {"a 2x monitor", {}, 2, 1000, 1000},
      {"a 1x monitor", {{0, 1920, 1080, 1920, 1080, 60, 0}}, 1, 500, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    if (!c.modes.empty()) {
      ASSERT_TRUE(mac->detachDisplay(1));
      platform::sim::SimMac::Monitor monitor;
      monitor.modes = c.modes;
      mac->attachMonitor(monitor);
    }
    buildOnMac();
    EXPECT_EQ(geometry().pixelsPerPoint(), c.scale);
    EXPECT_EQ(geometry().captureWidth(500, std::nullopt), c.forFiveHundred);
    EXPECT_EQ(geometry().captureWidth(700, 1001), c.forSevenHundredOn1001);
    engine.reset();
    driver->runFor(5s);
  }
}

TEST_F(Screens, MacPointWidthOfAWindowTheDesktopAndARecord) {
  buildOnMac();
  const auto& m = mac->platform();
  auto adapter = std::make_shared<WindowAdapter>(m.accessibility, m.workspace);
  ASSERT_TRUE(await(adapter->adapt(401, 101, "Notes.txt", {800, 600}, {100, 100, 640, 480}, visible)));
  auto fitted = addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad", {120, 70, 800, 600}));
  auto recorded = addTab(2, std::nullopt, std::make_shared<WindowAdapter>(), windowInfo(102, 402, "Browser", {0, 0, 1000, 700}));
  auto desktop = addTab(0, std::nullopt, nullptr, std::nullopt);
  auto bare = addTab(3, std::nullopt, nullptr, std::nullopt);
  EXPECT_EQ(geometry().macPointWidth(*fitted), std::optional<int64_t>(640)) << "read now, not the record";
  EXPECT_EQ(geometry().macPointWidth(*recorded), std::optional<int64_t>(1000)) << "no saved window: the record";
  EXPECT_EQ(geometry().macPointWidth(*desktop), std::optional<int64_t>(1512));
  EXPECT_EQ(geometry().macPointWidth(*bare), std::nullopt);
}

TEST_F(Screens, TheOwnersPointerOnTheParkingDisplayIsStoppedAtTheScreensEdge) {
  buildOnMac();
  ASSERT_TRUE(await(geometry().ensureVirtualDisplay()));
  engine->component<OwnerReturn>()->ownerMovedMouse({1700, 300});
  EXPECT_TRUE(hasLine("dono levou o mouse ao display virtual · cursor parado na borda da tela"));
}

class Reseating : public GeometryOnMac {};

TEST_F(Reseating, AMovedDisplayShiftsEveryAdapterMovesLeftBehindWindowsAndResizesTheCapture) {
  buildOnMac();
  engine->start();
  auto bounds = await(geometry().ensureVirtualDisplay());
  ASSERT_TRUE(bounds && *bounds);
  const auto vid = *geometry().virtualDisplayID();
  driver->runFor(4s);  // past the sweeps that follow the display's making
  const auto& mac_ = mac->platform();

  auto parkedAdapter = std::make_shared<WindowAdapter>(mac_.accessibility, mac_.workspace);
  auto parkedFrame = await(parkedAdapter->adapt(401, 101, "Notes.txt", {800, 600}, {1576, 64, 800, 600}, **bounds));
  ASSERT_TRUE(parkedFrame && *parkedFrame);
  auto realAdapter = std::make_shared<WindowAdapter>(mac_.accessibility, mac_.workspace);
  ASSERT_TRUE(await(realAdapter->adapt(402, 102, "Welcome", {1000, 700}, {100, 100, 800, 600}, visible)));

  auto capturer = engine->collaborators().tabs.makeCapturer();
  auto started = await(capturer->startWindow(101, 600, 30));
  ASSERT_TRUE(started && started->ok());
  auto parked = addTab(1, virtualSpot(), parkedAdapter, windowInfo(101, 401, "TextPad"), capturer, true);
  addTab(2, ParkingSpot{WindowPlace::realScreen, 1, visible}, realAdapter, windowInfo(102, 402, "Browser"));
  const auto parkedHome = parkedAdapter->homePoint();
  const auto realHome = realAdapter->homePoint();

  // Moved without its windows: the window left behind follows.
  mac->moveDisplay(vid, {1512, 500});
  driver->runFor(2s);
  EXPECT_TRUE(hasLine("display virtual mudou de lugar (telas mudaram) · (1512,0) → (1512,500)"));
  EXPECT_TRUE(hasLine("aba 1 'TextPad' acompanha o display · janela para (1576,564) · ok"));
  EXPECT_EQ(windowFrame(101), (platform::Rect{1576, 564, 800, 600}));
  EXPECT_EQ(parkedAdapter->homePoint(), (platform::Point{parkedHome.x, parkedHome.y + 500}));
  EXPECT_EQ(realAdapter->homePoint(), realHome) << "a real-screen tab is left alone";
  EXPECT_FALSE(hasLineStarting("aba 2 "));
  EXPECT_FALSE(hasLineStarting("aba 1: erro"));
  EXPECT_EQ(parked->state.get().fullWidth, 300) << "an inactive tab without a gallery: 300 at 1 fps";
  EXPECT_EQ(geometry().virtualBounds(), (platform::Rect{1512, 500, 2304, 3072}));

  // Moved with its windows: the window already inside stays, the adapter still shifts.
  journal.clear();
  mac->moveDisplay(vid, {1512, 800}, true);
  driver->runFor(2s);
  EXPECT_TRUE(hasLine("display virtual mudou de lugar (telas mudaram) · (1512,500) → (1512,800)"));
  EXPECT_FALSE(hasLineStarting("aba 1 'TextPad' acompanha"));
  EXPECT_EQ(windowFrame(101), (platform::Rect{1576, 864, 800, 600}));
  EXPECT_EQ(parkedAdapter->homePoint(), (platform::Point{parkedHome.x, parkedHome.y + 800}));
}

TEST_F(Reseating, AWindowThatRefusesToMoveAndACaptureThatCannotResizeAreLoggedPerTab) {
  buildOnMac();
  engine->start();
  auto bounds = await(geometry().ensureVirtualDisplay());
  ASSERT_TRUE(bounds && *bounds);
  const auto vid = *geometry().virtualDisplayID();
  driver->runFor(4s);
  const auto& mac_ = mac->platform();
  auto adapter = std::make_shared<WindowAdapter>(mac_.accessibility, mac_.workspace);
  ASSERT_TRUE(await(adapter->adapt(401, 101, "Notes.txt", {800, 600}, {1576, 64, 800, 600}, **bounds)));
  auto capturer = engine->collaborators().tabs.makeCapturer();
  auto started = await(capturer->startWindow(101, 600, 30));
  ASSERT_TRUE(started && started->ok());
  auto parked = addTab(1, virtualSpot(), adapter, windowInfo(101, 401, "TextPad"), capturer, true);
  const auto before = parked->state.get().fullWidth;

  mac->inject("ax.set.AXPosition", platform::sim::Fault{-25200, "", -1, 401});
  mac->inject("capture.update", platform::sim::Fault{-3805, "the stream refused the change", -1});
  mac->moveDisplay(vid, {1512, 500});
  driver->runFor(2s);
  EXPECT_TRUE(hasLine("aba 1 'TextPad' acompanha o display · janela para (1576,564) · recusado"));
  EXPECT_EQ(windowFrame(101), (platform::Rect{1576, 64, 800, 600})) << "the window stayed where it was";
  EXPECT_TRUE(hasLineStarting("aba 1: erro ao refazer a captura depois do display mudar: "));
  EXPECT_EQ(parked->state.get().fullWidth, before) << "a failed resize leaves the tab's size";
  EXPECT_EQ(geometry().virtualBounds(), (platform::Rect{1512, 500, 2304, 3072})) << "the move is recorded all the same";
}

class Intruders : public GeometryOnMac {};

TEST_F(Intruders, StrayWindowsAreCentredAndShrunkAndTheKeptOnesLeftAlone) {
  buildOnMac();
  auto bounds = await(geometry().ensureVirtualDisplay());
  ASSERT_TRUE(bounds && *bounds);
  const auto vid = *geometry().virtualDisplayID();
  mac->setWindowBounds(101, {1600, 100, 3000, 2000});   // larger than the visible area
  mac->setWindowBounds(102, {1000, 100, 1000, 700});    // a corner only: centre at x 1500
  mac->setWindowBounds(103, {2000, 500, 480, 320});     // an app with an adapted window
  mac->openWindowsOn(401, vid);
  auto second = mac->openWindow(401, "Second");
  ASSERT_TRUE(second);
  ASSERT_TRUE(windowFrame(*second) && bounds->value().contains(windowFrame(*second)->origin()));
  // Settings has another window adapted for a tab (recorded from its noted home): its windows stay.
  geometry().siblingHomes.with([](SiblingHomes& h) { h = SiblingHomes({AdaptedWindow{999, 403, 0, 0, 100, 100}}); });
  geometry().rememberAdapted(WindowAdapter{}, 999, 403);
  ASSERT_EQ(engine->adaptedWindows().all().size(), 1u);

  auto moved = await(geometry().sendBackIntruders(**bounds, visible, "teste"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::set<int64_t>(moved->begin(), moved->end()), (std::set<int64_t>{101, int64_t(*second)}));
  EXPECT_TRUE(hasLine("janela 101 de 'TextPad' estava no display virtual sem aba (teste) · devolvida à tela"));
  EXPECT_EQ(windowFrame(101), visible) << "shrunk to the visible area";
  const auto centred = windowFrame(*second);
  ASSERT_TRUE(centred);
  EXPECT_NEAR(centred->midX(), visible.midX(), 1);
  EXPECT_NEAR(centred->midY(), visible.midY(), 1);
  EXPECT_EQ(centred->width, 760);
  EXPECT_EQ(windowFrame(102), (platform::Rect{1000, 100, 1000, 700}));
  EXPECT_EQ(windowFrame(103), (platform::Rect{2000, 500, 480, 320}));

  // A parking display that overlaps the visible area is never swept.
  journal.clear();
  mac->setWindowBounds(101, {1600, 100, 400, 300});
  auto none = await(geometry().sendBackIntruders({0, 0, 4000, 4000}, visible, "teste"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(logs().empty());
}

TEST_F(Intruders, TheAppAMenuPickIsBringingUpAndTabbedAppsAreLeftAlone) {
  buildOnMac();
  const platform::Rect parking{1512, 0, 2304, 3072};
  mac->setWindowBounds(101, {1600, 100, 800, 600});  // TextPad: a menu pick brings its window up
  mac->setWindowBounds(102, {1700, 100, 800, 600});  // Browser: another of its windows is a fitted tab
  mac->setWindowBounds(103, {1800, 100, 480, 320});  // Settings: nothing keeps it
  addTab(1, std::nullopt, std::make_shared<WindowAdapter>(), windowInfo(555, 402, "Browser"));
  std::vector<std::string> moves;
  WindowGeometry::Services services;
  services.displays = mac->platform().displays;
  services.windowTabs = [this] { return &tabList(); };
  services.menuFollowPid = [] { return std::optional<int64_t>(401); };
  services.intruderPlacer = [&](int64_t pid, int64_t window, const platform::Rect&) {
    moves.push_back(std::to_string(pid) + "/" + std::to_string(window));
    return false;
  };
  auto sweeper = WindowGeometry::make(engine->core(), std::move(services));
  auto moved = await(sweeper->sendBackIntruders(parking, visible, "vigília"));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->empty()) << "a window the placer cannot find is not counted";
  EXPECT_EQ(moves, (std::vector<std::string>{"403/103"}));
  EXPECT_TRUE(hasLine("janela 103 de 'Settings' estava no display virtual sem aba (vigília) · não encontrada"));
}

TEST_F(Intruders, CreatingTheDisplaySweepsAfterOneAndAfterThreeSeconds) {
  buildOnMac();
  auto bounds = await(geometry().ensureVirtualDisplay());
  ASSERT_TRUE(bounds && *bounds);
  mac->openWindowsOn(402, *geometry().virtualDisplayID());
  auto first = *mac->openWindow(402, "A");
  driver->runFor(1200ms);
  EXPECT_TRUE(hasLine("janela " + std::to_string(first) +
                      " de 'Browser' estava no display virtual sem aba (display virtual criado) · devolvida à tela"));
  auto second = *mac->openWindow(402, "B");
  driver->runFor(2s);
  EXPECT_TRUE(hasLineStarting("janela " + std::to_string(second) + " de 'Browser' estava no display virtual"));
  auto third = *mac->openWindow(402, "C");
  driver->runFor(10s);
  EXPECT_FALSE(hasLineStarting("janela " + std::to_string(third) + " ")) << "two sweeps only";
}

// Each sweep's delay counts a sleep of the Mac: a sleep as long ends it at wake, while the host
// clock stands.
TEST_F(Intruders, TheSweepsDelaysCountTheMachinesSleep) {
  buildOnMac();
  auto bounds = await(geometry().ensureVirtualDisplay());
  ASSERT_TRUE(bounds && *bounds);
  mac->openWindowsOn(402, *geometry().virtualDisplayID());
  const auto first = *mac->openWindow(402, "A");
  const auto swept = [&](platform::WindowNumber window) {
    return hasLineStarting("janela " + std::to_string(window) + " de 'Browser' estava no display virtual");
  };
  driver->poll();
  EXPECT_FALSE(swept(first));
  driver->sleepMachine(1100ms);
  driver->poll();
  EXPECT_TRUE(swept(first)) << "the first sweep came with the sleep";
  const auto second = *mac->openWindow(402, "B");
  driver->sleepMachine(1500ms);
  driver->poll();
  EXPECT_FALSE(swept(second)) << "the second sweep's 3 s have not passed";
  driver->sleepMachine(500ms);
  driver->poll();
  EXPECT_TRUE(swept(second));
}

class Homes : public GeometryOnMac {};

TEST_F(Homes, OrphansAreGivenBackAndForgottenWhetherFoundOrNot) {
  adapted->book = AdaptedWindows({AdaptedWindow{101, 401, 120, 70, 800, 600},
                                  AdaptedWindow{102, 402, 300, 140, 1000, 700},
                                  AdaptedWindow{555, 402, 10, 10, 300, 200}});
  buildOnMac();
  mac->setWindowBounds(102, {50, 50, 500, 400});
  addTab(1, std::nullopt, nullptr, windowInfo(101, 401, "TextPad"));
  const int savesBefore = adapted->saves;
  geometry().restoreOrphanWindows("pedido do widget");
  EXPECT_TRUE(hasLine("janela 102 estava fora da tela sem aba (pedido do widget) · devolvida"));
  EXPECT_TRUE(hasLine("janela 555 estava fora da tela sem aba (pedido do widget) · não encontrada"));
  EXPECT_FALSE(hasLineStarting("janela 101 "));
  EXPECT_EQ(windowFrame(102), (platform::Rect{300, 140, 1000, 700}));
  EXPECT_EQ(engine->adaptedWindows().all(), (std::vector<AdaptedWindow>{{101, 401, 120, 70, 800, 600}}));
  EXPECT_EQ(adapted->book, engine->adaptedWindows());
  EXPECT_EQ(adapted->saves, savesBefore + 1);

  // Nothing stranded: nothing placed, logged or written.
  journal.clear();
  geometry().restoreOrphanWindows("pedido do widget");
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(adapted->saves, savesBefore + 1);
}

TEST_F(Homes, TheOwnersGiveBackWithNoTabStillReturnsStrandedWindowsAndTellsTheViewers) {
  adapted->book = AdaptedWindows({AdaptedWindow{102, 402, 300, 140, 1000, 700}});
  buildOnMac();
  channel->authenticate(1);
  mac->setWindowBounds(102, {50, 50, 500, 400});
  engine->bringBackAllWindows();
  driver->runFor(1s);
  EXPECT_TRUE(hasLine("janela 102 estava fora da tela sem aba (pedido do widget) · devolvida"));
  EXPECT_EQ(windowFrame(102), (platform::Rect{300, 140, 1000, 700}));
  EXPECT_TRUE(engine->adaptedWindows().isEmpty());
  const auto types = channel->typesTo(1);
  EXPECT_NE(std::find(types.begin(), types.end(), "tabs"), types.end());
}

TEST_F(Homes, TheOwnersGiveBackClosesEveryWindowTabAndPutsItsWindowHome) {
  buildOnMac();
  const auto& m = mac->platform();
  auto adapter = std::make_shared<WindowAdapter>(m.accessibility, m.workspace);
  ASSERT_TRUE(await(adapter->adapt(401, 101, "Notes.txt", {800, 600}, {1600, 64, 700, 500}, {0, 0, 5000, 5000})));
  geometry().rememberAdapted(*adapter, 101, 401);
  addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad"));
  addTab(0, std::nullopt, nullptr, std::nullopt);
  engine->bringBackAllWindows();
  // The windows are marked returned at once, before the job runs.
  EXPECT_TRUE(tabList().returnedWindows.get().contains(101));
  driver->runFor(2s);
  ASSERT_EQ(tabList().tabs().size(), 1u);
  EXPECT_EQ(tabList().tabs()[0]->id, Engine::displayTabId);
  EXPECT_EQ(windowFrame(101), (platform::Rect{120, 70, 800, 600}));
  EXPECT_TRUE(engine->adaptedWindows().isEmpty());
  EXPECT_TRUE(adapted->book.isEmpty());
}

TEST_F(Homes, QuittingGivesFittedSiblingAndStrandedWindowsBackAtOnce) {
  adapted->book = AdaptedWindows({AdaptedWindow{102, 402, 300, 140, 1000, 700}});
  buildOnMac();
  mac->setWindowBounds(102, {50, 50, 500, 400});
  const auto& m = mac->platform();
  auto adapter = std::make_shared<WindowAdapter>(m.accessibility, m.workspace);
  ASSERT_TRUE(await(adapter->adapt(401, 101, "Notes.txt", {800, 600}, {1600, 64, 700, 500}, {0, 0, 5000, 5000})));
  geometry().rememberAdapted(*adapter, 101, 401);
  addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad"));
  geometry().siblingHomes.with(
      [](SiblingHomes& h) { h = h.noting(windowInfo(103, 403, "Settings", {520, 220, 480, 320})); });
  mac->setWindowBounds(103, {600, 300, 400, 300});
  journal.clear();
  // Synchronous: nothing of virtual time runs.
  engine->restoreAdaptedWindowsNow();
  EXPECT_EQ(windowFrame(101), (platform::Rect{120, 70, 800, 600}));
  EXPECT_EQ(windowFrame(103), (platform::Rect{520, 220, 480, 320}));
  EXPECT_EQ(windowFrame(102), (platform::Rect{300, 140, 1000, 700}));
  EXPECT_TRUE(geometry().siblingHomes.get().entries().empty());
  EXPECT_TRUE(adapted->book.isEmpty());
}

TEST_F(Homes, ANotedSiblingHomeWinsOverTheAdaptersFrame) {
  buildOnMac();
  const auto& m = mac->platform();
  // Settings was presized as a sibling: the owner's frame is its sibling home.
  geometry().siblingHomes.with(
      [](SiblingHomes& h) { h = h.noting(windowInfo(103, 403, "Settings", {520, 220, 480, 320})); });
  mac->setWindowBounds(103, {600, 300, 400, 300});
  auto sibling = std::make_shared<WindowAdapter>(m.accessibility, m.workspace);
  ASSERT_TRUE(await(sibling->adapt(403, 103, "Settings", {400, 300}, {1600, 64, 400, 300}, {0, 0, 5000, 5000})));
  geometry().rememberAdapted(*sibling, 103, 403);
  auto own = std::make_shared<WindowAdapter>(m.accessibility, m.workspace);
  ASSERT_TRUE(await(own->adapt(401, 101, "Notes.txt", {800, 600}, {1600, 64, 700, 500}, {0, 0, 5000, 5000})));
  geometry().rememberAdapted(*own, 101, 401);
  EXPECT_EQ(engine->adaptedWindows().all(), (std::vector<AdaptedWindow>{{101, 401, 120, 70, 800, 600},
                                                                         {103, 403, 520, 220, 480, 320}}));
  EXPECT_EQ(adapted->book, engine->adaptedWindows());

  // An adapter that saved nothing records nothing; forgetting without an id writes nothing.
  const int saves = adapted->saves;
  geometry().rememberAdapted(WindowAdapter{}, 102, 402);
  geometry().forgetAdapted(std::nullopt);
  EXPECT_EQ(adapted->saves, saves);
  geometry().forgetAdapted(103);
  EXPECT_EQ(engine->adaptedWindows().all().size(), 1u);
  EXPECT_EQ(adapted->saves, saves + 1);
}

TEST_F(Homes, SiblingsGoBackExceptTabsAndReturnedWindowsAreMarked) {
  buildOnMac();
  mac->setWindowBounds(103, {1600, 64, 400, 300});
  addTab(1, std::nullopt, nullptr, windowInfo(101, 401, "TextPad"));
  tabList().windowCache.set({windowInfo(103, 403, "Settings", {1600, 64, 400, 300})});
  geometry().restoreSiblings({AdaptedWindow{101, 401, 0, 0, 10, 10}, AdaptedWindow{103, 403, 520, 220, 480, 320},
                              AdaptedWindow{777, 403, 0, 0, 100, 100}});
  EXPECT_TRUE(hasLine("outras janelas do app de volta ao tamanho de antes: 1 de 2"));
  EXPECT_EQ(windowFrame(103), (platform::Rect{520, 220, 480, 320}));
  EXPECT_EQ(windowFrame(101), (platform::Rect{120, 70, 800, 600})) << "a tab's window is not a sibling to put back";
  ASSERT_EQ(tabList().windowCache.get().size(), 1u);
  EXPECT_EQ(tabList().windowCache.get()[0].x, 520);

  const auto at = HostClock::now();
  geometry().noteReturned(tabList().tabs(), at);
  EXPECT_EQ(tabList().returnedWindows.get(), (std::map<int64_t, HostClock::time_point>{{101, at}}));
}

}  // namespace

}  // namespace corvane::test
