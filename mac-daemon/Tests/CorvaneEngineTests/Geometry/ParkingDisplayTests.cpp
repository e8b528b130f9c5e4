// The parking display's life on the stand-in Mac, in virtual time.
#include "GeometryFixture.h"

namespace corvane::test {

namespace {

using namespace std::chrono_literals;

class ParkingDisplay : public GeometryOnMac {};

TEST_F(ParkingDisplay, AMacWithoutMonitorGetsItAtStartAndKeepsIt) {
  ASSERT_TRUE(mac->detachDisplay(1));
  buildOnMac();
  engine->start();
  driver->runFor(5s);
  EXPECT_EQ(made(), 1u);
  EXPECT_TRUE(hasLine("sem monitor físico · display virtual mantido"));
  EXPECT_TRUE(hasLine("display virtual 2304x3072 pt · HiDPI 2x · 60 Hz (pedido 60)"));
  ASSERT_TRUE(geometry().virtualBounds());
  EXPECT_EQ(*geometry().virtualBounds(), (platform::Rect{0, 0, 2304, 3072}));
  EXPECT_EQ(geometry().nativeBase.get(), std::nullopt);

  // No real-screen spot: a device asking for the Mac's screen is parked on the display.
  auto real = await(geometry().realScreenSpot());
  ASSERT_TRUE(real);
  EXPECT_FALSE(*real);
  EXPECT_TRUE(hasLine("janelas na tela do Mac · sem monitor físico · vão ao display virtual"));
  auto spot = await(geometry().parkingSpot(WindowPlace::realScreen));
  ASSERT_TRUE(spot && *spot);
  EXPECT_EQ((*spot)->place, WindowPlace::virtualDisplay);
  EXPECT_EQ((*spot)->displayID, *geometry().virtualDisplayID());

  // Unused, yet kept: every removal decision finds no monitor.
  geometry().destroyVirtualDisplayIfUnused(false);
  geometry().destroyVirtualDisplayIfUnused(true);
  driver->runFor(60s);
  EXPECT_EQ(destroyed(), 0u);
  EXPECT_TRUE(geometry().virtualDisplayID());
  EXPECT_FALSE(hasLineStarting("display virtual sem janela"));
}

TEST_F(ParkingDisplay, TheLastParkedTabGoingStartsTheGraceAndAParkedTabWithinItKeepsTheDisplay) {
  buildOnMac();
  engine->start();
  driver->runFor(1s);
  EXPECT_EQ(made(), 0u) << "a Mac with a monitor makes no display at start";
  auto spot = await(geometry().parkingSpot(WindowPlace::virtualDisplay));
  ASSERT_TRUE(spot && *spot);
  EXPECT_EQ((*spot)->bounds, (platform::Rect{1512, 0, 2304, 3072})) << "beside the monitor";
  auto tab = addTab(1, *spot, nullptr, windowInfo(101, 401, "TextPad"));
  driver->runFor(35s);
  EXPECT_EQ(destroyed(), 0u) << "the screen notices of its own making found it parked in time";

  // Parked: the decision keeps it without a word.
  journal.clear();
  geometry().destroyVirtualDisplayIfUnused(false);
  EXPECT_FALSE(hasLineStarting("display virtual sem janela"));

  tabList().removeTab(1);
  geometry().destroyVirtualDisplayIfUnused(false);
  EXPECT_TRUE(hasLine("display virtual sem janela no Vorn · sai em 30 s se nenhuma abrir"));
  driver->runFor(10s);
  addTab(2, *spot, nullptr, windowInfo(102, 402, "Browser"));
  driver->runFor(25s);
  EXPECT_EQ(destroyed(), 0u) << "the removal found a parked tab";
  EXPECT_FALSE(hasLine("display virtual removido"));

  // A second decision within the grace supersedes the first countdown.
  tabList().removeTab(2);
  geometry().destroyVirtualDisplayIfUnused(false);
  driver->runFor(10s);
  geometry().destroyVirtualDisplayIfUnused(false);
  driver->runFor(25s);
  EXPECT_EQ(destroyed(), 0u) << "the first countdown was superseded";
  driver->runFor(10s);
  EXPECT_EQ(destroyed(), 1u);
  EXPECT_EQ(countLines("display virtual removido"), 1u);
  EXPECT_EQ(geometry().virtualBounds(), std::nullopt);
  EXPECT_EQ(geometry().parkingDisplayID(*tab), std::nullopt) << "a parked tab's display is gone with it";
}

// The grace counts a sleep of the Mac: a display whose grace the Mac slept
// through goes at wake, not 30 s of waking time later.
TEST_F(ParkingDisplay, AGraceTheMacSleptThroughEndsAtWake) {
  buildOnMac();
  engine->start();
  ASSERT_TRUE(await(geometry().ensureVirtualDisplay()));
  geometry().destroyVirtualDisplayIfUnused(false);
  driver->runFor(10s);
  driver->sleepMachine(25s);
  driver->runFor(100ms);
  EXPECT_EQ(destroyed(), 1u);
  EXPECT_TRUE(hasLine("display virtual removido"));
}

TEST_F(ParkingDisplay, TheOwnersReturnRemovesAnUnusedDisplayAtOnce) {
  buildOnMac();
  engine->start();
  ASSERT_TRUE(await(geometry().ensureVirtualDisplay()));
  engine->core().hooks.destroyVirtualDisplayIfUnused(true);
  EXPECT_TRUE(hasLine("dono no Mac · display virtual sem janela no Vorn sai agora"));
  EXPECT_TRUE(hasLine("display virtual removido"));
  driver->runFor(100ms);
  EXPECT_EQ(destroyed(), 1u);
}

TEST_F(ParkingDisplay, CreationRefusalsAndFallbacks) {
  struct Case {
    std::string name;
    int64_t fps;
    std::function<void(platform::sim::SimMac&)> arrange;
    std::vector<std::string> lines;
    std::optional<platform::Rect> bounds;
    size_t destroyedDisplays;
  };
  const std::vector<Case> cases{
      {"30 fps still asks 60 Hz", 30, [](auto&) {}, {"display virtual 2304x3072 pt · HiDPI 2x · 60 Hz (pedido 60)"},
       platform::Rect{1512, 0, 2304, 3072}, 0},
      {"120 Hz refused, retried at 60", 120, [](auto& m) { m.setVirtualDisplayLimits(8192, 8192, 60); },
       {"display virtual a 120 Hz recusado · tentando 60", "display virtual 2304x3072 pt · HiDPI 2x · 60 Hz (pedido 60)"},
       platform::Rect{1512, 0, 2304, 3072}, 1},
      {"the tall size refused, the square one taken", 60, [](auto& m) { m.setVirtualDisplayLimits(4608, 4608, 120); },
       {"display virtual 2304x2304 pt · HiDPI 2x · 60 Hz (pedido 60)"}, platform::Rect{1512, 0, 2304, 2304}, 0},
      {"both sizes refused", 60, [](auto& m) { m.inject("displays.createVirtual", {}); },
       {"não consegui criar o display virtual"}, std::nullopt, 0},
      {"never registers", 60, [](auto& m) { m.inject("displays.register", {}); },
       {"display virtual não registrou bounds"}, std::nullopt, 1},
      {"no HiDPI mode", 60, [](auto& m) { m.inject("displays.setMode", {}); },
       {"display virtual 4608x6144 pt · HiDPI indisponível (1x) · 60 Hz (pedido 60)"},
       platform::Rect{1512, 0, 4608, 6144}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    c.arrange(*mac);
    auto config = testConfig();
    config.fps = c.fps;
    buildOnMac(config);
    auto bounds = await(geometry().ensureVirtualDisplay());
    ASSERT_TRUE(bounds);
    EXPECT_EQ(*bounds, c.bounds);
    for (const auto& line : c.lines) EXPECT_TRUE(hasLine(line)) << line;
    EXPECT_EQ(destroyed(), c.destroyedDisplays) << "refused or unregistered display objects are destroyed";
    EXPECT_EQ(geometry().virtualBounds(), c.bounds);
    engine.reset();
    driver->runFor(5s);
  }
}

// How long the first parked window waits for its display, in virtual time.
// Every display is given its 25 width reads (100 ms apart) to reach the 2x
// width, and is taken all the same when it never does.
TEST_F(ParkingDisplay, ADisplayThatNeverReachesTheTwoXWidthIsTakenAfterItsReads) {
  struct Case {
    std::string name;
    std::function<void(platform::sim::SimMac&)> arrange;
    std::string line;
    platform::Rect bounds;
    HostClock::duration least, most;
  };
  // Registration takes 300 ms; a 2x switch another 100 ms; each wait looks every 100 ms.
  const std::vector<Case> cases{
      {"no 2x mode listed (a desktop without HiDPI): 25 looks for one, then the width reads",
       [](auto& m) { m.setVirtualDisplaysHiDPI(false); },
       "display virtual 4608x6144 pt · HiDPI indisponível (1x) · 60 Hz (pedido 60)", {1512, 0, 4608, 6144}, 5100ms,
       5400ms},
      {"2x listed and set", [](auto&) {}, "display virtual 2304x3072 pt · HiDPI 2x · 60 Hz (pedido 60)",
       {1512, 0, 2304, 3072}, 400ms, 700ms},
      {"2x listed but refused: the width wait runs out", [](auto& m) { m.inject("displays.setMode", {}); },
       "display virtual 4608x6144 pt · HiDPI indisponível (1x) · 60 Hz (pedido 60)", {1512, 0, 4608, 6144}, 2800ms,
       3200ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    c.arrange(*mac);
    buildOnMac();
    const auto began = HostClock::now();
    auto spot = await(geometry().parkingSpot(WindowPlace::virtualDisplay));
    const auto took = HostClock::now() - began;
    ASSERT_TRUE(spot && *spot);
    EXPECT_EQ((*spot)->bounds, c.bounds);
    EXPECT_TRUE(hasLine(c.line)) << c.line;
    EXPECT_GE(took, c.least);
    EXPECT_LE(took, c.most);
    engine.reset();
    driver->runFor(5s);
  }
}

// Where no virtual display can be made, a window asked onto one is parked on
// the owner's monitor instead; with no monitor either there is no spot.
TEST_F(ParkingDisplay, WithoutAVirtualDisplayTheWindowIsParkedOnTheOwnersMonitor) {
  struct Case {
    std::string name;
    bool monitor;
    std::optional<ParkingSpot> spot;
  };
  const std::vector<Case> cases{
      {"a monitor", true, ParkingSpot{WindowPlace::realScreen, 1, visible}},
      {"no monitor", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    mac->inject("displays.createVirtual", {});
    if (!c.monitor) ASSERT_TRUE(mac->detachDisplay(1));
    buildOnMac();
    auto spot = await(geometry().parkingSpot(WindowPlace::virtualDisplay));
    ASSERT_TRUE(spot);
    EXPECT_EQ(*spot, c.spot);
    EXPECT_TRUE(hasLine("não consegui criar o display virtual"));
    EXPECT_TRUE(hasLine("sem display virtual · a janela fica no monitor do dono"));
    EXPECT_EQ(made(), 0u);
    engine.reset();
    driver->runFor(5s);
  }
}

TEST_F(ParkingDisplay, TwoFirstCreationsAtOnceMakeOneDisplay) {
  buildOnMac();
  auto first = std::make_shared<std::optional<std::optional<platform::Rect>>>();
  auto second = std::make_shared<std::optional<std::optional<platform::Rect>>>();
  for (auto out : {first, second})
    boost::asio::co_spawn(
        ctx,
        [out, g = engine->component<WindowGeometry>()]() -> boost::asio::awaitable<void> {
          *out = co_await g->ensureVirtualDisplay();
        },
        boost::asio::detached);
  driver->runFor(10s);
  ASSERT_TRUE(*first && *second);
  EXPECT_EQ(made(), 1u);
  EXPECT_EQ(**first, **second);
  EXPECT_EQ(**first, (std::optional<platform::Rect>(platform::Rect{1512, 0, 2304, 3072})));
  EXPECT_EQ(countLines("display virtual 2304x3072 pt · HiDPI 2x · 60 Hz (pedido 60)"), 1u);
}

TEST_F(ParkingDisplay, SpotsSlotsAndTheRealScreen) {
  buildOnMac();
  auto real = await(geometry().parkingSpot(WindowPlace::realScreen));
  ASSERT_TRUE(real && *real);
  EXPECT_EQ(**real, (ParkingSpot{WindowPlace::realScreen, 1, visible}));
  EXPECT_TRUE(hasLine("janelas na tela do Mac · monitor 1 1512x887 pt em (0,25) · sem display virtual"));
  EXPECT_EQ(made(), 0u);

  auto parked = await(geometry().parkingSpot(WindowPlace::virtualDisplay));
  ASSERT_TRUE(parked && *parked);
  addTab(3, *parked, nullptr, windowInfo(101, 401, "TextPad"));
  addTab(4, **real, nullptr, windowInfo(102, 402, "Browser"));
  addTab(5, *parked, nullptr, windowInfo(103, 403, "Settings"));
  EXPECT_EQ(geometry().adaptedSlots(WindowPlace::virtualDisplay), (std::vector<int64_t>{3, 5}));
  EXPECT_EQ(geometry().adaptedSlots(WindowPlace::realScreen), (std::vector<int64_t>{4}));
  EXPECT_EQ(geometry().parkingDisplayID(*tabList().tab(4)), std::optional<platform::DisplayID>(1));
  EXPECT_EQ(geometry().parkingDisplayID(*tabList().tab(3)), geometry().virtualDisplayID());
}

TEST_F(ParkingDisplay, WindowPlacesFollowTheViewersChoiceAndRole) {
  buildOnMac();
  channel->name(7, "iPad");
  engine->core().withViewer(8, [](Viewer& v) { v.role = "local"; });
  const auto& route = engine->core().handler(ClientKind::windowPlace);
  ASSERT_TRUE(route);
  route(7, ClientMessage(client::WindowPlace{WindowPlace::realScreen}));
  route(8, ClientMessage(client::WindowPlace{WindowPlace::realScreen}));
  EXPECT_TRUE(hasLine("lugar das janelas: iPad · zuro do Mac · vale para as próximas janelas"));
  EXPECT_TRUE(hasLine("lugar das janelas ignorado · o papel local não escolhe"));
  EXPECT_EQ(geometry().windowPlace(7), WindowPlace::realScreen);
  EXPECT_EQ(geometry().windowPlace(8), WindowPlace::virtualDisplay) << "the local viewer's windows stay parked";
  EXPECT_EQ(geometry().windowPlace(std::nullopt), WindowPlace::virtualDisplay);
  EXPECT_EQ(geometry().windowPlace(99), WindowPlace::virtualDisplay);
}

}  // namespace

}  // namespace corvane::test
