#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/FilePanelService.h"
#include "CorvaneEngine/Tabs/ActiveWindowLine.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace wq = corvane::WindowQueries;

namespace window_queries_test {

const char* kQueriesScene = R"({
  "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                "modes": [{"points": [1920, 1080], "pixels": [1920, 1080], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.example.one", "name": "Tool", "running": {"pid": 100, "frontmost": true},
     "windows": [{"number": 11, "title": "Front", "bounds": [10, 20, 800, 600]},
                 {"number": 12, "title": "Small", "bounds": [0, 0, 121, 81], "minimized": true},
                 {"number": 13, "title": "Narrow", "bounds": [0, 0, 120, 400], "minimized": true},
                 {"number": 14, "title": "", "bounds": [0, 0, 500, 500], "minimized": true},
                 {"number": 15, "title": "Low", "bounds": [0, 0, 400, 80], "minimized": true},
                 {"number": 16, "title": "Menu", "bounds": [0, 0, 200, 200], "layer": 101}]},
    {"bundleId": "tool", "name": "Other", "running": {"pid": 200},
     "windows": [{"number": 21, "title": "Back", "bounds": [100, 100, 640, 480]}]},
    {"bundleId": "com.example.helper", "name": "Helper", "policy": "accessory",
     "path": "/System/Library/CoreServices/Helper.bundle", "executable": "/System/Library/CoreServices/Helper",
     "running": {"pid": 300}}
  ]
})";

class WindowQueriesTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  void SetUp() override { ASSERT_EQ(mac->loadScene(boost::json::parse(kQueriesScene)), std::nullopt); }
  platform::WindowServer& ws() { return *mac->platform().windowServer; }
  platform::Workspace& workspace() { return *mac->platform().workspace; }
  platform::Accessibility& ax() { return *mac->platform().accessibility; }
};

}  // namespace window_queries_test

using namespace window_queries_test;

TEST_F(WindowQueriesTest, OnscreenQueriesKeepLayerZeroFrontToBack) {
  const auto zero = wq::onscreenLayerZero(ws());
  const std::vector<std::pair<int64_t, int64_t>> expected{{11, 100}, {21, 200}};
  EXPECT_EQ(zero, expected);
  EXPECT_EQ(wq::onscreenWindowIds(ws()), (std::set<int64_t>{11, 21}));
  EXPECT_EQ(wq::onscreenWindowIds(ws(), 200), std::vector<int64_t>{21});
  EXPECT_TRUE(wq::onscreenWindowIds(ws(), int64_t(INT32_MAX) + 1).empty());
  // The depth counts every on-screen record, menus included.
  const auto depth = wq::frontToBackDepth(ws());
  ASSERT_TRUE(depth.count(11) && depth.count(21) && depth.count(16));
  EXPECT_LT(depth.at(16), depth.at(21));
  EXPECT_LT(depth.at(11), depth.at(21));
  EXPECT_FALSE(depth.count(12)) << "a minimised window is not on screen";
}

TEST_F(WindowQueriesTest, WindowRecordsAnswerOnlyForIdsInRange) {
  EXPECT_EQ(wq::systemWindowTitle(ws(), 11), "Front");
  EXPECT_EQ(wq::windowBounds(ws(), 11), (platform::Rect{10, 20, 800, 600}));
  EXPECT_FALSE(wq::windowBounds(ws(), 12)) << "minimised: not on screen";
  ASSERT_TRUE(wq::appForWindow(ws(), workspace(), 21));
  EXPECT_EQ(wq::appForWindow(ws(), workspace(), 21)->processIdentifier, 200);
  // Above 32 bits the low bits would name window 11: the answer is empty all the same.
  const int64_t wide = (int64_t{1} << 32) + 11;
  EXPECT_FALSE(wq::systemWindowTitle(ws(), wide));
  EXPECT_FALSE(wq::windowBounds(ws(), wide));
  EXPECT_FALSE(wq::appForWindow(ws(), workspace(), wide));
  EXPECT_FALSE(wq::restoreMinimizedWindow(ws(), ax(), (int64_t{1} << 32) + 12));
  EXPECT_FALSE(wq::systemWindowTitle(ws(), -1));
}

TEST_F(WindowQueriesTest, HiddenWindowsAreMinimisedTitledAndAbove120By80) {
  const auto hidden = wq::hiddenWindows(ws(), ax());
  ASSERT_EQ(hidden.size(), 1u);
  const std::vector<WindowScan::Hidden> expected{{12, "Small"}};
  EXPECT_EQ(hidden.at(100), expected) << "120 wide, 80 high and untitled windows are left out";
  const auto scan = wq::scanWindows(ws(), ax());
  EXPECT_EQ(scan.hidden, hidden);
  EXPECT_EQ(scan.depth, wq::frontToBackDepth(ws()));
}

TEST_F(WindowQueriesTest, RunningAppQueries) {
  EXPECT_EQ(wq::runningPid(workspace(), "TOOL"), 200) << "a bundle id match beats an earlier name match";
  EXPECT_EQ(wq::runningPid(workspace(), "other"), 200);
  EXPECT_EQ(wq::runningPid(workspace(), "tool "), std::nullopt);
  EXPECT_EQ(wq::appLabel(workspace(), 100, std::nullopt), "'Tool'");
  EXPECT_EQ(wq::appLabel(workspace(), 4242, "com.example.gone"), "'com.example.gone'");
  EXPECT_EQ(wq::appLabel(workspace(), 4242, std::nullopt), "'pid 4242'");
  EXPECT_TRUE(wq::isSystemProcess(workspace(), 300));
  EXPECT_FALSE(wq::isSystemProcess(workspace(), 100));
  EXPECT_FALSE(wq::isSystemProcess(workspace(), 4242));
  EXPECT_TRUE(wq::runsSystemBundle(workspace(), 300, "Helper"));
  EXPECT_FALSE(wq::runsSystemBundle(workspace(), 300, "helper"));
  const auto tool = workspace().runningApplication(100);
  ASSERT_TRUE(tool);
  EXPECT_TRUE(wq::reopens(workspace(), *tool));
  EXPECT_FALSE(wq::reopens(workspace(), *workspace().runningApplication(300)));
}

TEST_F(WindowQueriesTest, RestoringMinimisedWindows) {
  EXPECT_FALSE(wq::restoreMinimizedWindow(ws(), ax(), 11)) << "on screen: nothing to restore";
  EXPECT_TRUE(wq::restoreMinimizedWindow(ws(), ax(), 12));
  EXPECT_TRUE(wq::windowBounds(ws(), 12));
  EXPECT_TRUE(wq::restoreMinimized(ax(), 100)) << "13, 14 and 15 are still minimised";
  EXPECT_FALSE(wq::restoreMinimized(ax(), 100)) << "nothing left";
  EXPECT_FALSE(wq::restoreMinimized(ax(), 200));
}

TEST_F(WindowQueriesTest, SheetsAreFoundInAppsWithSeveralListedWindowsOnly) {
  auto sheets = platform::sim::SimMac::make(ctx);
  ASSERT_EQ(sheets->loadScene(boost::json::parse(R"({
    "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                  "modes": [{"points": [1920, 1080], "pixels": [1920, 1080], "refresh": 60, "current": true}]}],
    "apps": [
      {"bundleId": "com.example.doc", "name": "Doc", "running": {"pid": 500},
       "windows": [{"number": 51, "title": "Report", "bounds": [100, 100, 800, 600]},
                   {"number": 52, "title": "", "bounds": [250, 122, 500, 300], "sheetOf": 51}]},
      {"bundleId": "com.example.one", "name": "One", "running": {"pid": 600},
       "windows": [{"number": 61, "title": "Only", "bounds": [0, 0, 400, 300]}]}
    ]
  })")), std::nullopt);
  auto& ax = *sheets->platform().accessibility;
  const auto accessible = wq::accessibleWindows(ax, 500);
  EXPECT_TRUE(accessible.ids.contains(51));
  ASSERT_EQ(accessible.sheetFrames.size(), 1u) << "the sheet is found among its parent's children";
  EXPECT_EQ(accessible.sheetFrames[0], (platform::Rect{250, 122, 500, 300}));
  EXPECT_TRUE(wq::accessibleWindows(ax, 4242).sheetFrames.empty());

  const auto info = [](int64_t id, int64_t pid, int64_t x, int64_t y, int64_t w, int64_t h) {
    WindowInfo out;
    out.id = id, out.pid = pid, out.x = x, out.y = y, out.width = w, out.height = h;
    return out;
  };
  const auto doc = info(51, 500, 100, 100, 800, 600), sheet = info(52, 500, 250, 122, 500, 300);
  EXPECT_EQ(wq::sheetIds(ax, {doc, sheet, info(61, 600, 0, 0, 400, 300)}), std::set<int64_t>{52});
  EXPECT_TRUE(wq::sheetIds(ax, {sheet}).empty()) << "an app with a single listed window is not asked";
}

TEST(SheetPanelOpenTest, OnlyASheetOnThatTabCounts) {
  const auto panel = [](std::optional<int64_t> tab, FilePanel::Shape shape) {
    OpenFilePanel p;
    p.panel.shape = shape;
    p.tab = tab;
    return p;
  };
  using S = FilePanel::Shape;
  const std::map<int64_t, OpenFilePanel> panels{
      {40, panel(3, S::window)}, {41, panel(4, S::sheet)}, {42, panel(std::nullopt, S::sheet)}};
  struct Case {
    std::optional<int64_t> tab;
    std::map<int64_t, OpenFilePanel> panels;
    bool open;
  };
  const Case cases[] = {
      {4, panels, true},                               // a sheet on the tab
      {3, panels, false},                              // the tab's panel is a window of its own
      {5, panels, false},                              // no panel on that tab
      {std::nullopt, panels, false},                   // no tab: a sheet without a tab does not count
      {4, {}, false},                                  // no panels at all
      {3, {{40, panel(3, S::window)}, {43, panel(3, S::sheet)}}, true},  // a second panel on the tab is a sheet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab ? std::to_string(*c.tab) : "none");
    EXPECT_EQ(wq::sheetPanelOpen(c.tab, c.panels), c.open);
  }
}

TEST(ActiveWindowLineTest, EveryOutcomeInBothPlaces) {
  struct Case {
    ActiveWindowCheck check;
    bool opening;
    std::optional<std::string> line;
  };
  using C = ActiveWindowCheck;
  const Case cases[] = {
      {C::madeMain(true), true,
       "a janela da Rodazi em 'Notes' não era a principal do app · levantada e feita principal em 42 ms, ao abrir"},
      {C::madeMain(true), false,
       "a janela da Rodazi em 'Notes' não era a principal do app · levantada e feita principal em 42 ms, antes da "
       "ação"},
      {C::madeMain(false), true,
       "a janela da Rodazi em 'Notes' não era a principal do app e seguiu sem ser (42 ms) · aberta assim mesmo"},
      {C::madeMain(false), false,
       "a janela da Rodazi em 'Notes' não era a principal do app e seguiu sem ser (42 ms) · a ação segue assim "
       "mesmo"},
      {C::broughtForward(true, true), true,
       "'Notes' veio para a frente ao abrir a janela da Rodazi em 42 ms, com a janela dela como principal · o "
       "teclado do dono vai junto"},
      {C::broughtForward(true, false), false,
       "'Notes' veio para a frente antes da ação da Rodazi em 42 ms, mas outra janela do app ficou como principal · "
       "o teclado do dono vai junto"},
      {C::broughtForward(false, true), false,
       "'Notes' não veio para a frente antes da ação da Rodazi (42 ms) · a ação segue assim mesmo"},
      {C::broughtForward(false, false), true,
       "'Notes' não veio para a frente ao abrir a janela da Rodazi (42 ms) · aberta assim mesmo"},
      {C::panelHasFocus(), true,
       "'Notes' está na frente, mas o foco do app está num painel ou diálogo, não na janela da Rodazi (42 ms) · "
       "aberta assim mesmo"},
      {C::panelHasFocus(), false,
       "'Notes' está na frente, mas o foco do app está num painel ou diálogo, não na janela da Rodazi (42 ms) · as "
       "teclas dela vão para o painel"},
      {C::alreadyActive(), true, std::nullopt},
      {C::alreadyActive(), false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(activeWindowLine(c.check, "Notes", 42, c.opening), c.line)
        << int(c.check.kind) << " " << c.check.took << " " << c.opening;
}
