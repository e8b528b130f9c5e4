// A tab's window fitted to a device's area, scale requests and the app's
// other windows presized, on the stand-in Mac in virtual time.
#include <unistd.h>

#include <filesystem>

#include "CorvaneCore/Policies/ViewportGeometry.h"
#include "CorvaneCore/Policies/VirtualLayout.h"
#include "GeometryFixture.h"
#include "../Capture/NoStreamCapturer.h"

namespace corvane::test {

namespace {

using namespace std::chrono_literals;

class Fitting : public GeometryOnMac {
 protected:
  std::shared_ptr<WindowAdapter> adaptedTextPad(platform::Rect to = {100, 100, 640, 480}) {
    const auto& m = mac->platform();
    auto adapter = std::make_shared<WindowAdapter>(m.accessibility, m.workspace);
    EXPECT_TRUE(await(adapter->adapt(401, 101, "Notes.txt", {800, 600}, to, visible)));
    return adapter;
  }
  // The parking display's area, with TextPad's second window opened on it once the intruder
  // sweeps are past (they would move it away).
  std::pair<platform::Rect, platform::WindowNumber> parkingWithASecondTextPadWindow() {
    buildOnMac();
    const auto bounds = await(geometry().ensureVirtualDisplay());
    EXPECT_TRUE(bounds && *bounds);
    const auto second = mac->openWindow(401, "Second");
    EXPECT_TRUE(second);
    driver->runFor(std::chrono::seconds(4));
    return {bounds && *bounds ? **bounds : platform::Rect{}, second.value_or(0)};
  }
  std::shared_ptr<WindowCapturer> startedCapturer() {
    auto capturer = engine->collaborators().tabs.makeCapturer();
    auto started = await(capturer->startWindow(101, 600, 30));
    EXPECT_TRUE(started && started->ok());
    return capturer;
  }
  void focus(ViewerId id, int64_t tab, std::optional<int64_t> area, std::optional<double> aspect,
             std::optional<std::string> role = std::nullopt) {
    engine->core().withViewer(id, [&](Viewer& v) {
      v.focusedTab = tab;
      v.areaWidth = area;
      v.areaAspect = aspect;
      v.role = role;
    });
  }
  bool hasLineContaining(const std::string& part) const {
    for (const auto& l : logs())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

// A capturer whose resize always fails.
class RefusingCapturer final : public test::NoStreamCapturer {
 public:
  int mutes = 0;
  void mute() override { ++mutes; }
};

TEST(FitArithmetic, WidthFromAreaDividesByTheScaleClampedToOneToFour) {
  struct Case {
    double area;
    int64_t scale;
    double width;
  };
  const platform::Rect noLimit{};  // the slot limit is 0 there
  for (const auto& c : std::vector<Case>{{1179, 3, 393}, {1179, 0, 1179}, {1179, 1, 1179}, {1179, 9, 295},
                                         {1179, 6, 295}, {1, 4, 1}, {2, 4, 1}, {590, 4, 148}}) {
    EXPECT_EQ(WindowGeometry::widthFromArea(c.area, c.scale, noLimit, 0, std::nullopt, 2.0), c.width)
        << c.area << " at " << c.scale;
  }
  // A smaller slot limit above 0 caps the width; a wider one leaves it.
  const platform::Rect narrow{2000, 0, 600, 2000};
  const double limit = VirtualLayout::maxWindowWidth(narrow, 0);
  ASSERT_GT(limit, 0);
  ASSERT_LT(limit, 1179);
  EXPECT_EQ(WindowGeometry::widthFromArea(1179, 1, narrow, 0, std::nullopt, 2.0), limit);
  EXPECT_EQ(WindowGeometry::widthFromArea(100, 1, narrow, 0, std::nullopt, 2.0), 100);
}

TEST(FitArithmetic, NominalWidthIsTheSmallerOfAreaAndTwiceTheWindowEven) {
  EXPECT_EQ(WindowGeometry::nominalWidthFor(1179, 393), 786);
  EXPECT_EQ(WindowGeometry::nominalWidthFor(700, 393), 700);
  EXPECT_EQ(WindowGeometry::nominalWidthFor(1179, 393.9), 786) << "whole points";
  EXPECT_EQ(WindowGeometry::nominalWidthFor(701, 393), 700) << "even";
  // On a display of one pixel a point the window is taken at its own pixels, never blown up.
  EXPECT_EQ(WindowGeometry::nominalWidthFor(1206, 480, 1), 480);
  EXPECT_EQ(WindowGeometry::nominalWidthFor(1206, 393, 1), 392) << "even";
}

TEST_F(Fitting, AreaWidthsWithoutViewersAndOfTheDesktopViewers) {
  buildOnMac();
  EXPECT_EQ(geometry().currentAreaWidth(), 1206);
  EXPECT_EQ(geometry().driverAreaWidth(), std::nullopt);
  focus(1, 0, 1179, 2.0);
  focus(2, 0, 2048, 2.0);
  focus(3, 0, 0, 2.0);
  focus(4, 0, 4000, 2.0, "agent");
  focus(5, 1, 3000, 2.0);
  EXPECT_EQ(geometry().desktopAreaPixels(), 2048);
  engine->core().activeViewer.set(ViewerId{1});
  EXPECT_EQ(geometry().currentAreaWidth(), 1179);
  EXPECT_EQ(geometry().driverAreaWidth(), std::optional<int64_t>(1179));
}

TEST_F(Fitting, KeepsWholeLocksOnceBeyondTwoPercent) {
  buildOnMac();
  auto tab = addTab(1, std::nullopt, nullptr, std::nullopt);
  EXPECT_FALSE(geometry().keepsWhole(*tab, {400, 800}, 2.03, "teste")) << "1.5 % off";
  EXPECT_FALSE(tab->state.get().fixed);
  EXPECT_FALSE(geometry().keepsWhole(*tab, {400, 800}, std::nullopt, "teste"));
  EXPECT_FALSE(geometry().keepsWhole(*tab, {0, 800}, 2.1, "teste"));
  EXPECT_TRUE(geometry().keepsWhole(*tab, {400, 800}, 2.1, "teste"));
  EXPECT_TRUE(tab->state.get().fixed);
  EXPECT_TRUE(hasLine("aspecto não fecha · aba 1 'Zuro' · janela 400x800 (2.000) · área 2.100 · travada, inteira no "
                      "aparelho · teste"));
  EXPECT_FALSE(geometry().keepsWhole(*tab, {400, 800}, 2.1, "teste")) << "already locked";
}

TEST_F(Fitting, ActivationFitsForExactlyOneDeviceViewer) {
  buildOnMac();
  auto tab = addTab(1, std::nullopt, std::make_shared<WindowAdapter>(), windowInfo(101, 401, "TextPad"));
  focus(1, 1, 1179, 2.1);
  focus(2, 1, 800, 1.5);
  EXPECT_EQ(geometry().activationFit(*tab), std::nullopt) << "two viewers: the window keeps its shape";
  focus(2, 1, 800, 1.5, "agent");
  const auto target = geometry().activationFit(*tab);
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, (FitTarget{1179, 2.1, tab->state.get().scale, std::nullopt}));
  tab->fitted.set(Tab::Fitted{target, HostClock::now()});
  EXPECT_EQ(geometry().activationFit(*tab), std::nullopt) << "already fitted to it";
  focus(1, 1, std::nullopt, 2.1);
  EXPECT_EQ(geometry().activationFit(*tab), std::nullopt) << "no area width";
  auto bare = addTab(2, std::nullopt, nullptr, std::nullopt);
  focus(1, 2, 1179, 2.1);
  EXPECT_EQ(geometry().activationFit(*bare), std::nullopt) << "not adapted";
}

TEST_F(Fitting, AWindowWithAMinimumGetsItsMinimumAndTheCaptureFollows) {
  buildOnMac();
  auto adapter = adaptedTextPad();
  mac->setWindowLimits(101, platform::Size{500, 100}, true, true);
  adapter->seed(500, false, 0);
  auto tab = addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad"), startedCapturer(), true);
  tab->state.with([](Tab::State& s) { s.scale = 3; });
  auto fitted = await(geometry().fitToArea(tab, adapter, 101, 1179, 1.2, 7, false, std::nullopt));
  ASSERT_TRUE(fitted);
  EXPECT_TRUE(*fitted);
  EXPECT_TRUE(hasLine("viewport 7: 393 pt fica em 500 pt, o mínimo da janela"));
  ASSERT_TRUE(windowFrame(101));
  EXPECT_EQ(windowFrame(101)->width, 500);
  const auto state = tab->state.get();
  EXPECT_EQ(state.nominalWidth, 1000);
  EXPECT_GT(state.fullWidth, 0);
  EXPECT_EQ(tab->fitted.get().target, (FitTarget{1179, 1.2, state.scale, std::nullopt}));
  EXPECT_TRUE(hasLineStarting("viewport 7 pronto em "));
}

TEST_F(Fitting, AWindowWithinFourPointsIsOnlyReshaped) {
  buildOnMac();
  auto adapter = adaptedTextPad();
  auto tab = addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad"), startedCapturer(), true);
  tab->state.with([](Tab::State& s) { s.scale = 2; });
  // 1286 / 2 = 643: within 4 points of the 640 the window has.
  auto fitted = await(geometry().fitToArea(tab, adapter, 101, 1286, 1.0, std::nullopt, false, std::nullopt));
  ASSERT_TRUE(fitted && *fitted);
  ASSERT_TRUE(windowFrame(101));
  EXPECT_EQ(windowFrame(101)->width, 640) << "the width was not set";
  EXPECT_FALSE(hasLineContaining("o mínimo da janela"));
  EXPECT_TRUE(hasLineStarting("ajuste da aba 1 na ativação pronto em "));
}

TEST_F(Fitting, AWindowThatNeverSettlesIsTakenAtTheTarget) {
  buildOnMac();
  const auto began = HostClock::now();
  auto landed = await(geometry().waitForWindowBounds(9999, {0, 0, 393, 700}));
  ASSERT_TRUE(landed);
  EXPECT_EQ(*landed, (platform::Rect{0, 0, 393, 700}));
  EXPECT_GE(HostClock::now() - began, 870ms);
  EXPECT_TRUE(hasLine("janela não chegou a 393x700 a tempo (leitura: nenhuma)"));
}

TEST_F(Fitting, AFailedCaptureResizeLeavesTheFitDueAndTheCaptureMuted) {
  buildOnMac();
  auto adapter = adaptedTextPad();
  auto capturer = std::make_shared<RefusingCapturer>();
  auto tab = addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad"), capturer, true);
  focus(1, 1, 1179, 1.2);
  const auto due = geometry().activationFit(*tab);
  ASSERT_TRUE(due);
  auto fitted = await(geometry().fitToArea(tab, adapter, 101, due->areaWidth, due->aspect, std::nullopt, false,
                                           due->base));
  ASSERT_TRUE(fitted);
  EXPECT_FALSE(*fitted);
  EXPECT_EQ(capturer->mutes, 1);
  EXPECT_TRUE(hasLineStarting("erro ao redimensionar a captura: "));
  EXPECT_EQ(tab->fitted.get().target, std::nullopt);
  EXPECT_EQ(geometry().activationFit(*tab), due) << "the next activation fits again";
}

TEST_F(Fitting, AnAbsentAreaStillFitsButRecordsNoTarget) {
  buildOnMac();
  auto adapter = adaptedTextPad();
  auto tab = addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad"), startedCapturer(), true);
  auto fitted = await(geometry().fitToArea(tab, adapter, 101, 0, 1.2, 3, false, std::nullopt));
  ASSERT_TRUE(fitted && *fitted);
  EXPECT_TRUE(tab->fitted.get().at);
  EXPECT_EQ(tab->fitted.get().target, std::nullopt);
}

TEST_F(Fitting, AWindowOfFixedSizeIsOnlyConfirmed) {
  buildOnMac();
  mac->setWindowLimits(101, std::nullopt, false, true);
  auto adapter = adaptedTextPad();
  ASSERT_FALSE(adapter->isResizable());
  auto capturer = std::make_shared<RefusingCapturer>();
  auto tab = addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad"), capturer, true);
  const auto before = windowFrame(101);
  auto fitted = await(geometry().fitToArea(tab, adapter, 101, 1179, 1.2, 7, true, std::nullopt));
  ASSERT_TRUE(fitted);
  EXPECT_FALSE(*fitted);
  EXPECT_TRUE(hasLine("viewport 7: janela de tamanho fixo · só confirmado"));
  EXPECT_EQ(capturer->mutes, 0) << "the picture keeps flowing";
  EXPECT_EQ(windowFrame(101), before);
  EXPECT_EQ(tab->fitted.get().at, std::nullopt);
}

// What the window allows is learned once, right after its first resize on opening.
class WidthLimits : public Fitting {
 protected:
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("width-limits-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::path file = folder / "width-ledger.json";
  void SetUp() override {
    Fitting::SetUp();
    std::filesystem::remove_all(folder);
    build([&](Engine::Collaborators& c) {
      c.platform = mac->platform();
      c.geometry.strandedPlacer = nullptr;
      c.geometry.widthLedgerFile = file;
    });
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  static WindowInfo textPad() {
    auto info = windowInfo(101, 401, "TextPad");
    info.bundleId = "com.qorm.sim.TextPad";
    return info;
  }
  std::optional<int64_t> stored() const {
    auto loaded = WidthLedger::load(file);
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded.ok() ? loaded.value().minimum(std::string("com.qorm.sim.TextPad")) : std::nullopt;
  }
};

TEST_F(WidthLimits, AMeasuredMinimumIsKeptAndWrittenForTheApp) {
  mac->setWindowLimits(101, platform::Size{500, 100}, true, true);
  auto adapter = adaptedTextPad();
  // The window took the 640 asked; its narrowest is measured from a tenth of the base.
  awaitDone(geometry().noteWidthLimits(adapter, textPad(), 640, 640, 3024));
  EXPECT_EQ(adapter->learnedMinimumWidth(), std::optional<double>(500));
  EXPECT_FALSE(adapter->hasFixedWidth());
  EXPECT_TRUE(hasLineStarting("largura de 'TextPad' medida na abertura · mínima 500 pt · "));
  EXPECT_EQ(stored(), std::optional<int64_t>(500));
}

TEST_F(WidthLimits, AWindowThatRefusedToNarrowIsFixedAndNotWritten) {
  mac->setWindowLimits(101, platform::Size{500, 100}, true, true);
  auto adapter = adaptedTextPad({100, 100, 500, 480});
  awaitDone(geometry().noteWidthLimits(adapter, textPad(), 393, 500, 3024));
  EXPECT_EQ(adapter->learnedMinimumWidth(), std::optional<double>(500));
  EXPECT_TRUE(adapter->hasFixedWidth());
  EXPECT_TRUE(hasLineStarting("largura de 'TextPad' medida na abertura · mínima 500 pt · fixa nesta janela · "));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(WidthLimits, TheAppsKnownMinimumIsTakenWithoutMeasuring) {
  ASSERT_FALSE(WidthLedger{}.noting(450, std::string("com.qorm.sim.TextPad")).save(file));
  build([&](Engine::Collaborators& c) {
    c.platform = mac->platform();
    c.geometry.strandedPlacer = nullptr;
    c.geometry.widthLedgerFile = file;
  });
  auto adapter = adaptedTextPad();
  awaitDone(geometry().noteWidthLimits(adapter, textPad(), 640, 642, 3024));
  EXPECT_EQ(adapter->learnedMinimumWidth(), std::optional<double>(450));
  EXPECT_FALSE(adapter->hasFixedWidth());
  EXPECT_FALSE(hasLineStarting("largura de 'TextPad' medida"));
  ASSERT_TRUE(windowFrame(101));
  EXPECT_EQ(windowFrame(101)->width, 640) << "no probe moved the window";
}

TEST_F(WidthLimits, AWindowOfFixedSizeIsFixedAtTheWidthItHasWithoutMeasuring) {
  mac->setWindowLimits(101, std::nullopt, false, true);
  auto adapter = adaptedTextPad();
  ASSERT_FALSE(adapter->hasFixedWidth());
  awaitDone(geometry().noteWidthLimits(adapter, textPad(), 393, 800, 2960));
  EXPECT_EQ(adapter->learnedMinimumWidth(), std::optional<double>(800));
  EXPECT_TRUE(adapter->hasFixedWidth());
  EXPECT_FALSE(hasLineStarting("largura de ")) << "nothing is measured";
  EXPECT_FALSE(std::filesystem::exists(file)) << "a fixed width is not the app's";
}

TEST_F(Fitting, ScaleZeroWithoutABaseTakesTheWholeAreaAndARefusalKeepsTheScale) {
  buildOnMac();
  auto adapter = adaptedTextPad();
  auto tab = addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad"), startedCapturer(), true);
  ASSERT_FALSE(tab->keptFrameMayBeStale());
  awaitDone(geometry().setScale(1, 0, 5, std::nullopt));
  ASSERT_TRUE(windowFrame(101));
  EXPECT_EQ(windowFrame(101)->width, 1206) << "the whole current area";
  EXPECT_EQ(tab->state.get().scale, 0);
  EXPECT_TRUE(hasLineStarting("aba 1 em 0x → janela 1206x"));
  // The picture kept from before shows the window at its old scale: the next keyframe takes it anew.
  EXPECT_TRUE(tab->keptFrameMayBeStale());

  // A window the adapter cannot reach refuses: the scale stays.
  auto lost = addTab(2, std::nullopt, std::make_shared<WindowAdapter>(), windowInfo(555, 401, "TextPad"));
  const auto before = lost->state.get().scale;
  awaitDone(geometry().setScale(2, 3, 6, std::nullopt));
  EXPECT_TRUE(hasLine("escala ignorada: aba 2 não aceitou 3x"));
  EXPECT_EQ(lost->state.get().scale, before);
  awaitDone(geometry().setScale(9, 3, 6, std::nullopt));
  EXPECT_TRUE(hasLine("escala ignorada: aba 9 não é adaptada"));
}

TEST_F(Fitting, TheDesktopsScaleChangesOnlyItsCaptureWidth) {
  buildOnMac();
  size_t told = 0;
  engine->callbacks().onTabs = [&](int64_t, const std::vector<TabInfo>&) { ++told; };
  awaitDone(geometry().setScale(0, 2, 4, std::nullopt));
  EXPECT_TRUE(hasLine("escala ignorada: aba 0 não é adaptada"));
  EXPECT_EQ(told, 0u);

  // Before its capture started: the scale is kept and announced, nothing else.
  auto refusing = std::make_shared<RefusingCapturer>();
  auto desktop = addTab(0, std::nullopt, nullptr, std::nullopt, refusing, false, true);
  awaitDone(geometry().setScale(0, 2, 5, std::nullopt));
  EXPECT_EQ(desktop->state.get().scale, 2);
  EXPECT_EQ(refusing->mutes, 0);
  EXPECT_EQ(told, 1u);

  // A capture that cannot change: told, and no announcement.
  desktop->state.with([](Tab::State& s) { s.started = true; });
  awaitDone(geometry().setScale(0, 3, 6, std::nullopt));
  EXPECT_EQ(refusing->mutes, 1);
  EXPECT_EQ(desktop->state.get().scale, 3);
  EXPECT_EQ(desktop->state.get().nominalWidth, geometry().desktopCaptureWidth(3));
  EXPECT_TRUE(hasLineStarting("erro ao escalar o desktop: "));
  EXPECT_EQ(told, 1u);

  // A running capture takes the new width.
  tabList().removeTab(0);
  auto capturer = engine->collaborators().tabs.makeCapturer();
  ASSERT_TRUE(await(capturer->startDisplay(std::nullopt, 1512, 30)));
  auto running = addTab(0, std::nullopt, nullptr, std::nullopt, capturer, true, true);
  awaitDone(geometry().setScale(0, 1, 7, std::nullopt));
  const auto state = running->state.get();
  EXPECT_GT(state.fullWidth, 0);
  EXPECT_TRUE(hasLine("desktop em 1x → captura " + std::to_string(state.fullWidth) + "x" +
                      std::to_string(state.fullHeight)));
  EXPECT_EQ(told, 2u);
}

TEST_F(Fitting, OnlyAnAdaptedWindowWithABaseMovesByScaleSteps) {
  buildOnMac();
  geometry().nativeBase.set(3024);
  auto adapter = adaptedTextPad();
  const ParkingSpot onScreen{WindowPlace::realScreen, 1, visible};
  auto fitted = addTab(1, onScreen, adapter, windowInfo(101, 401, "TextPad"), startedCapturer(), true, true);
  auto unadapted = addTab(2, onScreen, nullptr, windowInfo(102, 402, "Browser"));
  auto desktop = addTab(0, std::nullopt, nullptr, std::nullopt, nullptr, true);
  focus(1, 1, 1179, 2.16);
  engine->core().withViewer(1, [](Viewer& v) { v.protocolVersion = 4; });
  // A first area, or a shape that changes the widths, moves the steps; one within 0.001 does not.
  EXPECT_TRUE(geometry().scaleStepsMoved(1, std::nullopt, 2.16));
  EXPECT_FALSE(geometry().scaleStepsMoved(1, 2.16, 2.1605));
  EXPECT_FALSE(geometry().scaleStepsMoved(1, 2.16, std::nullopt));
  // A viewer without a base.
  engine->core().withViewer(1, [](Viewer& v) { v.protocolVersion = 3; });
  EXPECT_FALSE(geometry().scaleStepsMoved(1, std::nullopt, 2.16));
  engine->core().withViewer(1, [](Viewer& v) { v.protocolVersion = 4; });
  // An unadapted tab, the desktop, no tab in focus (and none active).
  const auto setActive = [](const std::shared_ptr<Tab>& tab, bool active) {
    tab->state.with([&](Tab::State& s) { s.isActive = active; });
  };
  setActive(fitted, false);
  for (std::optional<int64_t> focused : {std::optional<int64_t>(2), std::optional<int64_t>(0), std::optional<int64_t>()}) {
    engine->core().withViewer(1, [&](Viewer& v) { v.focusedTab = focused; });
    setActive(unadapted, focused == 2);
    setActive(desktop, focused == 0);
    EXPECT_FALSE(geometry().scaleStepsMoved(1, std::nullopt, 2.16)) << focused.value_or(-1);
  }
  setActive(unadapted, false);
  setActive(desktop, false);
  setActive(fitted, true);
  // A width fixed in this window.
  engine->core().withViewer(1, [](Viewer& v) { v.focusedTab = 1; });
  adapter->seed(500, true, 0);
  EXPECT_FALSE(geometry().scaleStepsMoved(1, std::nullopt, 2.16));
}

TEST_F(Fitting, ScaleStepsAreJudgedOnTheTabTheViewerLooksAt) {
  buildOnMac();
  geometry().nativeBase.set(3024);
  auto adapter = adaptedTextPad();
  const ParkingSpot onScreen{WindowPlace::realScreen, 1, visible};
  // Tab 1, adapted, is the active tab; tab 2 shows a window without adapting it.
  addTab(1, onScreen, adapter, windowInfo(101, 401, "TextPad"), startedCapturer(), true, true);
  addTab(2, onScreen, nullptr, windowInfo(102, 402, "Browser"));
  struct Case {
    std::optional<int64_t> own;    // viewer 1's focused tab
    std::optional<int64_t> other;  // viewer 2's focused tab
    bool moves;
    const char* what;
  };
  const Case cases[] = {
      {1, std::nullopt, true, "its own focused tab, active"},
      {std::nullopt, std::nullopt, true, "no focused tab: the active tab nobody else looks at"},
      {2, std::nullopt, true, "a focused tab that is not active: the active tab"},
      {std::nullopt, 1, false, "the active tab that only another viewer looks at"},
  };
  for (const auto& c : cases) {
    focus(1, 0, 1179, 2.16);
    engine->core().withViewer(1, [&](Viewer& v) {
      v.focusedTab = c.own;
      v.protocolVersion = 4;
    });
    engine->core().withViewer(2, [&](Viewer& v) { v.focusedTab = c.other; });
    EXPECT_EQ(geometry().scaleStepsMoved(1, std::nullopt, 2.16), c.moves) << c.what;
  }
}

TEST_F(Fitting, ScaleRequestsRunOneByOneOnTheSerialChain) {
  buildOnMac();
  auto adapter = adaptedTextPad();
  auto tab = addTab(1, std::nullopt, adapter, windowInfo(101, 401, "TextPad"), startedCapturer(), true);
  const auto& route = engine->core().handler(ClientKind::tabScale);
  ASSERT_TRUE(route);
  route(1, ClientMessage{client::TabScale{1, 3, 11}});
  route(1, ClientMessage{client::TabScale{1, 2, 12}});
  driver->runFor(5s);
  std::vector<std::string> done;
  for (const auto& l : logs())
    if (l.rfind("aba 1 em ", 0) == 0) done.push_back(l.substr(0, 11));
  EXPECT_EQ(done, (std::vector<std::string>{"aba 1 em 3x", "aba 1 em 2x"}));
  EXPECT_EQ(tab->state.get().scale, 2);
  ASSERT_TRUE(windowFrame(101));
  EXPECT_EQ(windowFrame(101)->width, 603) << "1206 / 2";
}

TEST_F(Fitting, TheTabListingOffersTenScaleWidthsOverTheBase) {
  buildOnMac();
  engine->start();
  driver->runFor(1s);
  ASSERT_TRUE(geometry().nativeBase.get());
  auto adapter = adaptedTextPad();
  addTab(1, ParkingSpot{WindowPlace::realScreen, 1, visible}, adapter, windowInfo(101, 401, "TextPad"));
  engine->core().withViewer(1, [](Viewer& v) {
    v.protocolVersion = 4;
    v.areaAspect = 2.0;
  });
  tabList().ownership.with([](TabOwnership<ViewerId>& o) { o.claim(1, ViewerId{1}); });
  const auto listing = tabList().viewerTabs(1);
  const auto item = std::find_if(listing.items.begin(), listing.items.end(), [](const TabInfo& t) { return t.id == 1; });
  ASSERT_NE(item, listing.items.end());
  ASSERT_TRUE(item->scaleWidths);
  const auto widths = ViewportGeometry::landedWidths(static_cast<double>(*geometry().nativeBase.get()), visible, 1, 2.0,
                                                     std::nullopt);
  EXPECT_EQ(*item->scaleWidths, std::vector<int64_t>(widths.begin(), widths.end())) << "shaped by the viewer's area";
}

TEST_F(Fitting, SiblingsAreTuckedAtTheParkingDisplaysCornerAndTabsAreSkipped) {
  const auto [area, second] = parkingWithASecondTextPadWindow();
  ASSERT_NE(second, 0u);
  auto adapter = adaptedTextPad();
  addTab(1, virtualSpot(), adapter, windowInfo(101, 401, "TextPad"));
  const auto secondFrame = windowFrame(second);
  ASSERT_TRUE(secondFrame);
  tabList().windowCache.set({windowInfo(101, 401, "TextPad", {100, 100, 640, 480}),
                             windowInfo(second, 401, "TextPad", *secondFrame),
                             windowInfo(102, 402, "Browser", {0, 0, 1000, 700})});
  geometry().presizeSiblings(401, {400, 700}, 101, {100, 100, 400, 700}, virtualSpot());
  driver->runFor(1s);
  const auto moved = windowFrame(second);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (platform::Rect{area.maxX() - 400, area.maxY() - 700, 400, 700}));
  EXPECT_TRUE(geometry().siblingHomes.get().home(int64_t(second)));
  EXPECT_TRUE(hasLine("outras janelas do app no tamanho da do Vorn: 1 de 1 em 400x700 · no display virtual"));

  // An app with one window: nothing, not even a line.
  journal.clear();
  geometry().presizeSiblings(402, {400, 700}, 102, {0, 0, 400, 700}, virtualSpot());
  driver->runFor(1s);
  EXPECT_FALSE(hasLineContaining("outras janelas do app"));
}

// The windows a sibling is kept off are this tab's and those of the other
// adapted tabs: another tab's window the host did not adapt does not count.
TEST_F(Fitting, ASiblingIsKeptOffAdaptedTabsWindowsOnly) {
  for (const bool adapted : {true, false}) {
    SCOPED_TRACE(adapted ? "the other tab adapted" : "the other tab not adapted");
    journal.clear();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    const auto [area, second] = parkingWithASecondTextPadWindow();
    ASSERT_NE(second, 0u);
    addTab(1, virtualSpot(), adaptedTextPad(), windowInfo(101, 401, "TextPad"));
    // Another app's tab whose window lies in the display's corner.
    addTab(3, std::nullopt, adapted ? adaptedTextPad() : nullptr, windowInfo(103, 403, "Viewer"));
    const auto secondFrame = windowFrame(second);
    ASSERT_TRUE(secondFrame);
    tabList().windowCache.set({windowInfo(101, 401, "TextPad", {100, 100, 640, 480}),
                               windowInfo(second, 401, "TextPad", *secondFrame),
                               windowInfo(103, 403, "Viewer", {area.maxX() - 300, area.maxY() - 300, 300, 300})});
    geometry().presizeSiblings(401, {400, 700}, 101, {100, 100, 400, 700}, virtualSpot());
    driver->runFor(1s);
    const auto moved = windowFrame(second);
    ASSERT_TRUE(moved);
    if (adapted) {
      EXPECT_EQ(*moved, (platform::Rect{secondFrame->x, secondFrame->y, 400, 700})) << "resized where it stands";
      EXPECT_TRUE(hasLineStarting("outras janelas do app no tamanho da do Vorn: 1 de 1 em 400x700"));
    } else {
      EXPECT_EQ(*moved, (platform::Rect{area.maxX() - 400, area.maxY() - 700, 400, 700})) << "tucked at the corner";
      EXPECT_TRUE(hasLine("outras janelas do app no tamanho da do Vorn: 1 de 1 em 400x700 · no display virtual"));
    }
    engine.reset();
    driver->runFor(5s);
  }
}

TEST_F(Fitting, OnTheRealScreenSiblingsOnlyResizeAndAWiderOneIsRefitted) {
  // An app that keeps its windows at least 600 points wide, and says it moved them.
  std::vector<platform::Rect> asked;
  build([&](Engine::Collaborators& c) {
    c.platform = mac->platform();
    c.geometry.windowPlacer = [&](int64_t, int64_t window, const platform::Rect& f) {
      asked.push_back(f);
      mac->setWindowBounds(static_cast<platform::WindowNumber>(window), {f.x, f.y, std::max(600.0, f.width), f.height});
      return true;
    };
  });
  const auto second = mac->openWindow(401, "Second");
  ASSERT_TRUE(second);
  mac->setWindowBounds(*second, {50, 60, 700, 500});
  tabList().windowCache.set({windowInfo(101, 401, "TextPad", {100, 100, 640, 480}),
                             windowInfo(*second, 401, "TextPad", {50, 60, 700, 500})});
  geometry().presizeSiblings(401, {400, 800}, 101, {100, 100, 400, 800}, ParkingSpot{WindowPlace::realScreen, 1, visible});
  driver->runFor(1s);
  EXPECT_TRUE(hasLine("janela " + std::to_string(*second) + " não aceita 400 pt de largura · fica 600x1200, a mesma proporção"));
  EXPECT_TRUE(hasLineStarting("outras janelas do app no tamanho da do Vorn: 1 de 1 em 400x800"));
  EXPECT_FALSE(hasLineContaining("no display virtual"));

  const auto frame = windowFrame(*second);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (platform::Rect{50, 60, 600, 1200})) << "kept its origin and the planned proportion";
  EXPECT_EQ(asked, (std::vector<platform::Rect>{{50, 60, 400, 800}, {50, 60, 600, 1200}}));
}

TEST_F(Fitting, ASiblingThatBecameATabIsSkipped) {
  buildOnMac();
  const auto second = mac->openWindow(401, "Second");
  ASSERT_TRUE(second);
  mac->setWindowBounds(*second, {50, 60, 700, 500});
  tabList().windowCache.set({windowInfo(101, 401, "TextPad", {100, 100, 640, 480}),
                             windowInfo(*second, 401, "TextPad", {50, 60, 700, 500})});
  geometry().presizeSiblings(401, {400, 800}, 101, {100, 100, 400, 800}, ParkingSpot{WindowPlace::realScreen, 1, visible});
  // It becomes a tab before the placing task runs.
  addTab(2, std::nullopt, nullptr, windowInfo(*second, 401, "TextPad"));
  driver->runFor(1s);
  EXPECT_EQ(windowFrame(*second), (platform::Rect{50, 60, 700, 500}));
  EXPECT_TRUE(hasLineStarting("outras janelas do app no tamanho da do Vorn: 0 de 1 em 400x800"));
}

}  // namespace

}  // namespace corvane::test
