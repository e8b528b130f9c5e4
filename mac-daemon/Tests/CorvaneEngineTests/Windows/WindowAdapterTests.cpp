#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
using platform::Rect;
using platform::Size;

namespace {

constexpr platform::Pid kAdapterAppPid = 700;

// One app with two standard windows and a palette.
const char* kAdapterScene = R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                "modes": [{"points": [1512, 982], "pixels": [1512, 982], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.example.notes", "name": "Notes", "path": "/Applications/Notes.app",
     "running": {"pid": 700, "frontmost": true},
       "windows": [
         {"number": 41, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true},
         {"number": 42, "title": "Palette", "bounds": [950, 100, 200, 300], "subrole": "AXFloatingWindow"},
         {"number": 43, "title": "Other", "bounds": [200, 200, 640, 480]}
       ]}
  ]
})";

struct WindowAdapterScenario : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<WindowAdapter> adapter;
  std::vector<std::string> lines;
  HostClock::duration took{};

  void SetUp() override {
    ASSERT_EQ(mac->loadScene(boost::json::parse(kAdapterScene)), std::nullopt);
    adapter = std::make_shared<WindowAdapter>(mac, mac);
    adapter->onLog = [this](const std::string& line) { lines.push_back(line); };
  }

  template <class T>
  T drive(boost::asio::awaitable<T> task) {
    std::optional<T> out;
    const auto began = HostClock::now();
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { out = co_await std::move(task); }, boost::asio::detached);
    driver.runUntilIdle();
    took = HostClock::now() - began;
    EXPECT_TRUE(out.has_value());
    return *out;
  }

  std::optional<Rect> adapt(std::optional<int64_t> id = 41, std::string title = "Doc", Size size = {800, 600},
                            Rect target = {0, 40, 1000, 700}, Rect within = {0, 40, 1512, 942}) {
    return drive(adapter->adapt(kAdapterAppPid, id, std::move(title), size, target, within));
  }

  Rect boundsOf(platform::WindowNumber n) {
    auto list = mac->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow, n);
    return list && !list->empty() ? (*list)[0].bounds().value_or(Rect{}) : Rect{};
  }
  // Accessibility sets of one attribute on a window, from the journal.
  int sets(platform::WindowNumber n, const std::string& attribute) {
    int count = 0;
    for (auto& e : mac->journal("ax.set")) {
      auto* w = e.detail.if_contains("window");
      auto* a = e.detail.if_contains("attribute");
      if (w && a && w->to_number<int64_t>() == int64_t(n) && a->as_string() == attribute) ++count;
    }
    return count;
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST_F(WindowAdapterScenario, AdaptFindsTheNumberedWindowPlacesItAndRestoreGivesItBack) {
  const auto frame = adapt();
  EXPECT_EQ(frame, (Rect{0, 40, 1000, 700}));
  EXPECT_EQ(took, 840ms);  // 0.6 + 0.12 + 0.12: the window agreed at once, no retry rounds
  EXPECT_EQ(sets(41, "AXPosition"), 2);
  EXPECT_EQ(sets(41, "AXSize"), 1);
  EXPECT_EQ(adapter->savedFrame(), (Rect{100, 100, 800, 600}));
  EXPECT_EQ(adapter->processId(), kAdapterAppPid);
  EXPECT_EQ(adapter->homePoint(), (platform::Point{0, 40}));
  EXPECT_TRUE(adapter->trafficLightCluster().has_value());
  EXPECT_FALSE(adapter->keepsOwnShape());
  EXPECT_TRUE(logged("AX set pos=0 size=0 pos2=0 | get pos=0 size=0 (0=ok, -25204=invalid element, -25205=cannot complete)"));
  EXPECT_EQ(adapter->currentFrame(), (Rect{0, 40, 1000, 700}));
  EXPECT_EQ(adapter->currentWidth(), 1000);

  EXPECT_TRUE(adapter->restore());
  EXPECT_EQ(boundsOf(41), (Rect{100, 100, 800, 600}));
  EXPECT_EQ(adapter->savedFrame(), std::nullopt);
  EXPECT_EQ(adapter->adaptedArea(), std::nullopt);
  EXPECT_EQ(adapter->homePoint(), (platform::Point{0, 40}));  // home is not cleared
}

TEST_F(WindowAdapterScenario, AFixedSizeWindowIsOnlyPositioned) {
  mac->setWindowLimits(41, std::nullopt, false, true);
  const auto frame = adapt();
  EXPECT_EQ(frame, (Rect{0, 40, 800, 600}));
  EXPECT_EQ(took, 720ms);  // 0.6 and 0.12, no size wait, no rounds
  EXPECT_TRUE(logged("janela de tamanho fixo 800x600 · só posicionada"));
  EXPECT_EQ(sets(41, "AXSize"), 0);
  EXPECT_FALSE(adapter->isResizable());

  mac->clearJournal();
  EXPECT_EQ(drive(adapter->applyViewport(0.5)), (Rect{0, 40, 800, 600}));
  EXPECT_EQ(drive(adapter->applyWidth(500, 0.5, true)), (Rect{0, 40, 800, 600}));
  EXPECT_EQ(drive(adapter->probeMinimumWidth(300)), std::nullopt);
  EXPECT_TRUE(mac->journal("ax.set").empty());
}

TEST_F(WindowAdapterScenario, AFailedSettableQueryLeavesTheWindowResizable) {
  mac->inject("ax.settable.AXSize", {.code = -25204, .pid = kAdapterAppPid});
  EXPECT_EQ(adapt(), (Rect{0, 40, 1000, 700}));
  EXPECT_TRUE(adapter->isResizable());
  EXPECT_EQ(sets(41, "AXSize"), 1);
}

TEST_F(WindowAdapterScenario, ASizeWithinFourPointsAgreesAndNeedsNoRetry) {
  mac->setWindowLimits(41, Size{803, 60}, true, true);
  mac->setWindowShape(41, Size{2000, 597}, std::nullopt);
  EXPECT_EQ(adapt(41, "Doc", {800, 600}, {0, 40, 800, 600}), (Rect{0, 40, 803, 597}));
  EXPECT_EQ(sets(41, "AXSize"), 1);
  EXPECT_FALSE(adapter->keepsOwnShape());
  EXPECT_EQ(adapter->learnedMinimumWidth(), std::nullopt);
}

TEST_F(WindowAdapterScenario, AWindowThatKeepsItsShapeIsRetriedFourTimesAndRecorded) {
  mac->setWindowShape(41, Size{760, 2000}, std::nullopt);
  EXPECT_EQ(adapt(41, "Doc", {800, 600}, {0, 40, 800, 600}), (Rect{0, 40, 760, 600}));
  EXPECT_EQ(sets(41, "AXSize"), 1 + WindowAdapter::adaptRetryRounds);
  EXPECT_TRUE(logged("AX size retry 4: set=0 now 760x600"));
  EXPECT_TRUE(adapter->keepsOwnShape());
  EXPECT_TRUE(logged("janela ficou com o tamanho dela: pedi 800x600, ficou 760x600"));
  EXPECT_EQ(took, 840ms + 4 * 420ms);
}

TEST_F(WindowAdapterScenario, ALateLandingSizeStopsTheLoopsWhenTheWindowStaysStill) {
  mac->setWindowSizeDelay(41, 2s);
  adapt();
  // Every set restarts the app's slow resize, so it never lands while asked again.
  EXPECT_EQ(sets(41, "AXSize"), 1 + WindowAdapter::adaptRetryRounds);

  mac->clearJournal();
  const auto fitted = drive(adapter->applyViewport(0.5));
  ASSERT_TRUE(fitted);
  // One set, one wait, one more set: the reading did not move, so the loop ends.
  EXPECT_EQ(sets(41, "AXSize"), 2);
  EXPECT_EQ(took, 300ms);
}

TEST_F(WindowAdapterScenario, WidthBelowTheWindowsMinimumIsLearned) {
  adapt();
  mac->setWindowLimits(41, Size{520, 60}, true, true);
  const auto frame = drive(adapter->applyWidth(400, 0.75, false));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 520);
  EXPECT_EQ(frame->height, 300);  // 0.75 × 400
  EXPECT_EQ(adapter->learnedMinimumWidth(), 520);
  EXPECT_TRUE(logged("largura mínima da janela: 520 pt (pedi 400)"));
  EXPECT_TRUE(logged("largura 400 → janela 520x300"));
  EXPECT_EQ(adapter->clamped(300), 520);
  EXPECT_EQ(adapter->clamped(600), 600);

  // A refit of a wider landing settles the height to the landed width.
  mac->clearJournal();
  lines.clear();
  mac->setWindowLimits(41, Size{560, 60}, true, true);
  const auto refit = drive(adapter->applyWidth(540, 0.75, true));
  ASSERT_TRUE(refit);
  EXPECT_EQ(refit->width, 560);
  EXPECT_EQ(refit->height, 420);  // 0.75 × 560
  EXPECT_EQ(adapter->learnedMinimumWidth(), 560);
  EXPECT_FALSE(adapter->keepsOwnShape());
  EXPECT_TRUE(logged("largura 540 → janela 560x405 → altura refeita 560x420"));
}

TEST_F(WindowAdapterScenario, ViewportHeightHasAFloorButTheAreaBottomWins) {
  adapt();
  // aspect 0.1 of 1000: 100, raised to the 160 floor.
  EXPECT_EQ(drive(adapter->applyViewport(0.1)), (Rect{0, 40, 1000, 160}));
  EXPECT_TRUE(logged("viewport proporção 0.100 → janela 1000x160"));
  // A tall aspect stops at the area's bottom (40 + 942 − 40).
  EXPECT_EQ(drive(adapter->applyViewport(2.0)), (Rect{0, 40, 1000, 942}));

  // Near the bottom the room beats the floor.
  ASSERT_TRUE(adapter->place({0, 900, 1000, 60}));
  const auto low = drive(adapter->applyViewport(0.1));
  ASSERT_TRUE(low);
  EXPECT_EQ(low->height, 82);  // 982 − 900

  // Within 4 points of the target: nothing is set, whatever the width.
  ASSERT_TRUE(adapter->place({0, 40, 1000, 502}));
  mac->clearJournal();
  EXPECT_EQ(drive(adapter->applyViewport(0.5)), (Rect{0, 40, 1000, 502}));
  EXPECT_EQ(sets(41, "AXSize"), 0);
}

TEST_F(WindowAdapterScenario, TheSizeCacheSkipsAResizeWhoseOutcomeIsShown) {
  adapt();
  mac->setWindowShape(41, Size{2000, 450}, std::nullopt);
  EXPECT_EQ(drive(adapter->applyViewport(0.5)), (Rect{0, 40, 1000, 450}));
  const int first = sets(41, "AXSize");
  EXPECT_TRUE(adapter->keepsOwnShape());
  EXPECT_EQ(drive(adapter->applyViewport(0.5)), (Rect{0, 40, 1000, 450}));
  EXPECT_EQ(sets(41, "AXSize"), first);  // known landing, shown now: no set
}

TEST_F(WindowAdapterScenario, GuardsReturnNothingAndTouchNothing) {
  EXPECT_EQ(drive(adapter->applyViewport(0.5)), std::nullopt);  // before adapt
  EXPECT_EQ(drive(adapter->applyWidth(500, 0.5, false)), std::nullopt);
  EXPECT_FALSE(adapter->place({0, 0, 500, 500}));
  EXPECT_EQ(adapter->returnHome(), std::nullopt);
  EXPECT_EQ(adapter->currentFrame(), std::nullopt);
  EXPECT_TRUE(adapter->restore());  // nothing saved
  adapt();
  mac->clearJournal();
  for (double aspect : {0.0, -1.0}) {
    EXPECT_EQ(drive(adapter->applyViewport(aspect)), std::nullopt) << aspect;
    EXPECT_EQ(drive(adapter->applyWidth(500, aspect, true)), std::nullopt) << aspect;
  }
  EXPECT_TRUE(mac->journal("ax.set").empty());
  adapter->restore();
  mac->clearJournal();
  EXPECT_EQ(drive(adapter->applyViewport(0.5)), std::nullopt);  // after restore
  EXPECT_TRUE(mac->journal("ax.set").empty());
}

TEST_F(WindowAdapterScenario, AGoneNumberWithNumberedSiblingsMovesNothing) {
  EXPECT_EQ(adapt(99), std::nullopt);
  EXPECT_TRUE(logged("janela 99 não existe mais no AX · nenhuma outra é movida no lugar dela"));
  EXPECT_TRUE(mac->journal("ax.set").empty());
  EXPECT_EQ(adapter->savedFrame(), std::nullopt);
}

TEST_F(WindowAdapterScenario, UnnumberedWindowsAreFoundByTitleAndSizeSkippingAuxiliaryOnes) {
  for (platform::WindowNumber n : {41u, 42u, 43u}) mac->setWindowUnnumbered(n, true);
  // The palette is exactly the asked size, but it is not a standard window.
  EXPECT_TRUE(adapt(41, "", {200, 300}, {0, 40, 640, 480}).has_value());
  EXPECT_EQ(sets(42, "AXPosition"), 0);
  adapter->restore();
  mac->clearJournal();
  EXPECT_TRUE(adapt(41, "", {650, 470}, {0, 40, 640, 480}).has_value());
  EXPECT_TRUE(logged("janela 41 sem id no AX · procurando por título e tamanho"));
  EXPECT_TRUE(logged("1 janela(s) AX auxiliar(es) ignorada(s) (subrole não é AXStandardWindow)"));
  EXPECT_EQ(sets(42, "AXPosition"), 0);
  EXPECT_GT(sets(43, "AXPosition"), 0);  // 20 points off, within the match distance
  EXPECT_EQ(sets(41, "AXPosition"), 0);
}

TEST_F(WindowAdapterScenario, FarCandidatesFallBackToTheTitleThenToTheFirstWindow) {
  struct Row {
    std::string title;
    platform::WindowNumber moved;
  };
  for (const auto& row : {Row{"Other", 43}, Row{"Nothing", 41}}) {
    mac->clearJournal();
    lines.clear();
    EXPECT_TRUE(adapt(std::nullopt, row.title, {3000, 3000}).has_value()) << row.title;
    EXPECT_GT(sets(row.moved, "AXPosition"), 0) << row.title;
    EXPECT_TRUE(logged("nenhuma janela AX com tamanho 3000x3000; candidatas: 800x600 640x480")) << row.title;
    adapter->restore();
  }
}

TEST_F(WindowAdapterScenario, AnAppWithoutWindowsFailsAfterEightReads) {
  mac->inject("ax.AXWindows", {.code = -25204, .pid = kAdapterAppPid});
  EXPECT_EQ(adapt(), std::nullopt);
  EXPECT_EQ(took, 7 * 250ms);
  EXPECT_TRUE(logged("AX não listou janelas do pid 700 (erro -25204)"));
}

TEST_F(WindowAdapterScenario, RestoreOfAClosedWindowFailsAndForgetsIt) {
  adapt();
  mac->forceTerminate(kAdapterAppPid);
  driver.runUntilIdle();
  EXPECT_FALSE(adapter->restore());
  EXPECT_EQ(adapter->savedFrame(), std::nullopt);
  EXPECT_TRUE(adapter->restore());
}

TEST_F(WindowAdapterScenario, ReturnHomeMovesOnlyXAndOnlyBeyondFourPoints) {
  adapt();
  struct Row {
    double x;
    std::optional<double> moved;
  };
  for (const auto& row : {Row{4, std::nullopt}, Row{-4, std::nullopt}, Row{30, 30.0}, Row{-12.5, -12.5}}) {
    ASSERT_TRUE(adapter->place({row.x, 300, 1000, 700}));
    mac->clearJournal();
    EXPECT_EQ(adapter->returnHome(), row.moved) << row.x;
    EXPECT_EQ(sets(41, "AXPosition"), row.moved ? 1 : 0) << row.x;
    EXPECT_EQ(boundsOf(41).y, 300) << row.x;
  }
  adapter->shiftHome(100, 5);
  EXPECT_EQ(adapter->homePoint(), (platform::Point{100, 45}));
  EXPECT_EQ(adapter->adaptedArea(), (Rect{100, 45, 1512, 942}));
}

TEST_F(WindowAdapterScenario, ProbeMeasuresAndPutsTheWindowBack) {
  adapt();
  mac->setWindowLimits(41, Size{450, 60}, true, true);
  EXPECT_EQ(drive(adapter->probeMinimumWidth(300)), 450);
  EXPECT_EQ(boundsOf(41).size(), (Size{1000, 700}));
  EXPECT_EQ(adapter->learnedMinimumWidth(), std::nullopt);  // the probe stores nothing
  EXPECT_TRUE(lines.empty() || lines.back().rfind("medição", 0) != 0);

  // A window that will not grow back is left as it is and logged.
  mac->setWindowShape(41, Size{900, 2000}, std::nullopt);
  EXPECT_EQ(drive(adapter->probeMinimumWidth(300)), 450);
  EXPECT_EQ(boundsOf(41).size(), (Size{900, 700}));
  EXPECT_TRUE(logged("medição da largura: a janela não voltou a 1000x700, ficou 900x700"));
}

TEST_F(WindowAdapterScenario, RaiseBringsTheWindowAndItsAppForward) {
  adapt(43, "Other", {640, 480});
  adapter->raise();
  driver.runUntilIdle();
  auto front = mac->copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
  ASSERT_TRUE(front);
  for (auto& r : *front)
    if (r.ownerPid() == kAdapterAppPid) {
      EXPECT_EQ(r.number(), 43);
      break;
    }
}

TEST(WindowAdapterRules, ShapeVerdictTable) {
  struct Row {
    Size wanted, landed;
    WindowAdapter::ShapeVerdict verdict;
  };
  const Row rows[] = {
      {{800, 600}, {803, 597}, {false, std::nullopt}},
      {{400, 300}, {520, 300}, {false, 520.0}},
      {{800, 600}, {760, 600}, {true, std::nullopt}},
      {{800, 600}, {800, 610}, {true, std::nullopt}},
      {{800, 600}, {804, 604}, {false, std::nullopt}},
      {{800, 600}, {805, 700}, {false, 805.0}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(WindowAdapter::shapeVerdict(row.wanted, row.landed), row.verdict)
        << row.landed.width << "x" << row.landed.height;
}

TEST(WindowAdapterRules, SeedSetsTheMinimumOnlyWellAboveTheFloor) {
  struct Row {
    std::optional<double> minimum;
    bool fixed;
    double above;
    std::optional<double> learned;
  };
  for (const auto& row : {Row{500, true, 498, std::nullopt}, Row{503, false, 498, 503.0},
                          Row{std::nullopt, true, 0, std::nullopt}}) {
    WindowAdapter a;
    a.seed(row.minimum, row.fixed, row.above);
    EXPECT_EQ(a.learnedMinimumWidth(), row.learned);
    EXPECT_EQ(a.hasFixedWidth(), row.fixed);
  }
}

TEST(WindowAdapterRules, TheSizeCacheKeepsTheNewestEntryLast) {
  WindowAdapter::WindowSizeCache cache;
  cache.note({800, 600}, {760, 600});
  cache.note({500, 400}, {520, 400});
  cache.note({800, 600}, {780, 600});
  ASSERT_EQ(cache.accepted.size(), 2u);
  EXPECT_EQ(cache.accepted[1].asked, (Size{800, 600}));
  EXPECT_EQ(cache.accepted[1].landed, (Size{780, 600}));
  EXPECT_EQ(cache.landing({800, 600}, {780, 600}), (Size{780, 600}));
  EXPECT_EQ(cache.landing({800, 600}, {760, 600}), std::nullopt);  // shown size differs
  EXPECT_EQ(cache.landing({801, 600}, {780, 600}), std::nullopt);  // exact asked sizes only
}

TEST(WindowAdapterRules, ClosestPrefersLowDistanceThenATitleMatchThenTheEarlier) {
  using C = WindowAdapter::Candidate;
  struct Row {
    std::vector<C> candidates;
    uint64_t winner;
  };
  const Row rows[] = {
      {{C{{1, 1}, 10, false}, C{{1, 2}, 10, true}}, 2},
      {{C{{1, 1}, 10, true}, C{{1, 2}, 10, true}}, 1},
      {{C{{1, 1}, 10, false}, C{{1, 2}, 10, false}}, 1},
      {{C{{1, 1}, 20, true}, C{{1, 2}, 5, false}}, 2},
  };
  for (const auto& row : rows) EXPECT_EQ(WindowAdapter::closest(row.candidates)->element.id, row.winner);
  EXPECT_EQ(WindowAdapter::closest({}), std::nullopt);
}

TEST_F(WindowAdapterScenario, MinimizedStandardWindowQueries) {
  const auto windows = WindowAdapter::windowsNow(*mac, kAdapterAppPid);
  for (auto& w : windows)
    if (mac->windowNumber(w) == 43) ASSERT_EQ(mac->setAttributeValue(w, "AXMinimized", true), platform::AXError::success);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_TRUE(WindowAdapter::isMinimizedStandardWindow(*mac, windows, int64_t(43)));
  EXPECT_FALSE(WindowAdapter::isMinimizedStandardWindow(*mac, windows, int64_t(41)));
  EXPECT_FALSE(WindowAdapter::isMinimizedStandardWindow(*mac, windows, int64_t(77)));
  EXPECT_TRUE(WindowAdapter::isMinimizedStandardWindow(*mac, kAdapterAppPid, "Other", {640, 480}));
  EXPECT_FALSE(WindowAdapter::isMinimizedStandardWindow(*mac, kAdapterAppPid, "Palette", {200, 300}));
  EXPECT_TRUE(drive(WindowAdapter::isStandardWindow(*mac, kAdapterAppPid, "Doc", {800, 600})));
  EXPECT_FALSE(drive(WindowAdapter::isStandardWindow(*mac, kAdapterAppPid, "Palette", {200, 300})));
  EXPECT_EQ(WindowAdapter::windowsNow(*mac, 9999).size(), 0u);
}

}  // namespace
