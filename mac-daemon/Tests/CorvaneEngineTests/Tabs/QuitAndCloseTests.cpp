#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneEngine/Bridge/FilePanelDriving.h"
#include "CorvaneEngine/Tabs/MacClosing.h"
#include "TabsLaunchKit.h"

using namespace corvane;
using namespace corvane::tabs_launch_kit;

namespace quit_and_close_test {

using Buttons = WindowCloser::Buttons;

Buttons buttons(std::optional<bool> close, std::optional<bool> minimize, std::optional<bool> zoom,
                std::optional<bool> fullScreen, bool resizable, bool titled) {
  return Buttons{close, minimize, zoom, fullScreen, resizable, titled};
}

class QuitAndCloseTest : public TabsLaunchTest {
 protected:
  std::map<int64_t, TabCloseVerdict> verdicts;  // by tab id
  std::optional<Buttons> reading;
  std::vector<std::string> presses;
  std::vector<std::pair<int64_t, int64_t>> buttonReads;

  void SetUp() override {
    TabsLaunchTest::SetUp();
    TabLaunching services;
    services.closeVerdict = [this](const Tab& tab, ViewerId) {
      auto it = verdicts.find(tab.id);
      return it == verdicts.end() ? TabCloseVerdict::close : it->second;
    };
    services.closeRefusal = [](TabCloseVerdict v, const Tab& tab, const std::string& who) {
      return "aba " + std::to_string(tab.id) + " de " + who + " (" + std::to_string(int(v)) + ")";
    };
    services.buttonsReader = [this](int64_t pid, int64_t windowId) {
      buttonReads.emplace_back(pid, windowId);
      return reading;
    };
    services.pressClose = [this](int64_t windowId, int64_t pid, std::string who) {
      presses.push_back(std::to_string(windowId) + "/" + std::to_string(pid) + "/" + who);
    };
    tabs->setLaunching(std::move(services));
    channel->name(7, "iPad");
  }

  void runWait(int64_t windowId, platform::Size size) {
    boost::asio::co_spawn(ctx, tabs->waitForWindow(windowId, size), boost::asio::detached);
    driver.runUntilIdle();
  }
};

}  // namespace quit_and_close_test

using namespace quit_and_close_test;

TEST(MacClosingTest, DecidesByTheButtonsAndThePromptFlag) {
  struct Case {
    const char* what;
    std::optional<Buttons> reading;
    bool isPrompt;
    MacClosing::Decision expected;
  };
  using D = MacClosing::Decision;
  const Case cases[] = {
      {"close only", buttons(true, std::nullopt, std::nullopt, std::nullopt, false, true), false, D::close},
      {"minimize and zoom disabled", buttons(true, false, false, true, true, true), false, D::close},
      {"document window", buttons(true, true, true, true, true, true), false, D::stays},
      {"enabled minimize only", buttons(true, true, false, std::nullopt, true, true), false, D::stays},
      {"about-like panel", buttons(true, true, false, std::nullopt, false, false), false, D::close},
      {"close disabled", buttons(false, std::nullopt, std::nullopt, std::nullopt, false, false), false, D::stays},
      {"no close button", buttons(std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false), false,
       D::stays},
      {"not found", std::nullopt, false, D::stays},
      {"prompt with a working close button", buttons(true, true, true, true, true, true), true, D::close},
      {"prompt with a disabled close button", buttons(false, true, true, true, true, true), true, D::stays},
      {"prompt not found", std::nullopt, true, D::stays},
  };
  for (const auto& c : cases) EXPECT_EQ(MacClosing::decide(c.reading, c.isPrompt), c.expected) << c.what;
}

TEST(MacClosingTest, LinesNameTheAppTheButtonsAndWhatHappens) {
  const MacClosing::Job job{42, 901, false, "Notes", "iPad"};
  const auto b = buttons(true, std::nullopt, std::nullopt, std::nullopt, false, true);
  EXPECT_EQ(MacClosing::line(job, b, MacClosing::Decision::close),
            "janela de 'Notes' fechada no aparelho · " + b.text() + " · fechando no Mac");
  auto prompt = job;
  prompt.isPrompt = true;
  EXPECT_EQ(MacClosing::line(prompt, b, MacClosing::Decision::close),
            "aviso de 'Notes' fechada no aparelho · " + b.text() + " · fechando no Mac");
  EXPECT_EQ(MacClosing::line(job, b, MacClosing::Decision::stays),
            "aba de 'Notes' fechada no aparelho · janela 901 fica no Mac · " + b.text());
  EXPECT_EQ(MacClosing::line(job, std::nullopt, MacClosing::Decision::stays),
            "aba de 'Notes' fechada no aparelho · janela 901 fica no Mac · janela não achada pelo AX");
}

TEST_F(QuitAndCloseTest, CloseOnMacRunsOnTheAccessibilityQueueAndPressesOnlySimpleWindows) {
  reading = buttons(true, false, std::nullopt, std::nullopt, false, true);
  tabs->closeOnMac(MacClosing::Job{42, 901, false, "Notes", "iPad"});
  EXPECT_TRUE(presses.empty()) << "the decision waits for its queue";
  driver.runUntilIdle();
  ASSERT_EQ(buttonReads.size(), 1u);
  EXPECT_EQ(buttonReads[0], std::make_pair(int64_t{42}, int64_t{901}));
  EXPECT_EQ(presses, std::vector<std::string>{"901/42/iPad"});
  EXPECT_TRUE(loggedPart("janela de 'Notes' fechada no aparelho · "));

  presses.clear();
  reading = buttons(true, true, true, true, true, true);
  tabs->closeOnMac(MacClosing::Job{42, 902, false, "Notes", "iPad"});
  driver.runUntilIdle();
  EXPECT_TRUE(presses.empty());
  EXPECT_TRUE(loggedPart("janela 902 fica no Mac · "));

  reading.reset();
  tabs->closeOnMac(MacClosing::Job{42, 903, false, "Notes", "iPad"});
  driver.runUntilIdle();
  EXPECT_TRUE(presses.empty());
  EXPECT_TRUE(logged("aba de 'Notes' fechada no aparelho · janela 903 fica no Mac · janela não achada pelo AX"));
}

TEST_F(QuitAndCloseTest, CloseOnMacDoesNothingOnceTheTabsAreGone) {
  reading = buttons(true, std::nullopt, std::nullopt, std::nullopt, false, true);
  tabs->closeOnMac(MacClosing::Job{42, 901, false, "Notes", "iPad"});
  tabs.reset();
  driver.runUntilIdle();
  EXPECT_TRUE(buttonReads.empty());
  EXPECT_TRUE(presses.empty());
}

TEST_F(QuitAndCloseTest, QuitGateFoldsTheVerdictsOfTheAppsWindowTabs) {
  struct Case {
    const char* what;
    std::map<int64_t, TabCloseVerdict> verdicts;
    bool allowed;
    std::string refusalTab;
  };
  const Case cases[] = {
      {"every tab closes", {}, true, ""},
      {"not driving does not stop a quit", {{1, TabCloseVerdict::notDriving}}, true, ""},
      {"the assistant holds one", {{2, TabCloseVerdict::hers}}, false, "aba 2"},
      {"not driving then another viewer", {{1, TabCloseVerdict::notDriving}, {2, TabCloseVerdict::another}}, false,
       "aba 2"},
      {"parked then hers: the first that stops wins", {{1, TabCloseVerdict::parked}, {2, TabCloseVerdict::hers}},
       false, "aba 1"},
      {"another app's tab does not count", {{3, TabCloseVerdict::hers}}, true, ""},
  };
  tabs->appendTab(windowTab(1, window(101, 50)));
  tabs->appendTab(windowTab(2, window(102, 51)));
  tabs->appendTab(windowTab(3, window(103, 99)));
  for (const auto& c : cases) {
    verdicts = c.verdicts;
    logs.clear();
    EXPECT_EQ(tabs->mayQuit({50, 51}, "com.example.notes", 7), c.allowed) << c.what;
    if (c.allowed) {
      EXPECT_TRUE(logs.empty()) << c.what;
    } else {
      ASSERT_EQ(logs.size(), 1u) << c.what;
      EXPECT_TRUE(logs[0].starts_with("encerrar 'com.example.notes' recusado: pedido por iPad, " + c.refusalTab +
                                      " de iPad"))
          << c.what << ": " << logs[0];
    }
  }
  EXPECT_TRUE(channel->sent().empty()) << "the gate tells the device nothing";
}

TEST_F(QuitAndCloseTest, QuitGateLeavesTheDesktopTabOut) {
  Tab::Fixed desktop;
  desktop.id = EngineCore::displayTabId;
  tabs->appendTab(std::make_shared<Tab>(std::move(desktop)));
  verdicts = {{EngineCore::displayTabId, TabCloseVerdict::hers}};
  EXPECT_TRUE(tabs->mayQuit({0, 50}, "com.example.notes", 7));
}

TEST_F(QuitAndCloseTest, SizeWaitEndsOnTheFirstListingWithinThreePoints) {
  const std::pair<int64_t, int64_t> sizes[] = {{800, 600}, {803, 597}, {797, 603}};
  for (auto [w, h] : sizes) {
    lister->listings = 0;
    lister->answer = [w, h](int) { return std::optional(std::vector<WindowInfo>{window(9, 1, w, h)}); };
    const auto start = HostClock::now();
    runWait(9, platform::Size{800, 600});
    EXPECT_EQ(lister->listings, 1) << w << "x" << h;
    EXPECT_EQ(HostClock::now(), start);
  }
  EXPECT_FALSE(loggedPart("captura não refletiu"));
}

TEST_F(QuitAndCloseTest, SizeWaitFollowsALaggingListingAndGivesUpAfterFifteenTries) {
  // The listing shows the new size from its fourth reading on; a failed listing costs a try.
  lister->answer = [](int n) -> std::optional<std::vector<WindowInfo>> {
    if (n == 2) return std::nullopt;
    return std::vector<WindowInfo>{window(9, 1, n >= 4 ? 1000 : 800, 700)};
  };
  runWait(9, platform::Size{1000, 700});
  EXPECT_EQ(lister->listings, 4);
  EXPECT_FALSE(loggedPart("captura não refletiu"));

  lister->listings = 0;
  lister->answer = [](int) { return std::optional(std::vector<WindowInfo>{window(9, 1, 804, 600)}); };
  const auto start = HostClock::now();
  runWait(9, platform::Size{800, 600});
  EXPECT_EQ(lister->listings, 15);
  EXPECT_EQ(HostClock::now() - start, 15 * WindowTabs::sizeWaitStep);
  EXPECT_TRUE(logged("captura não refletiu 800x600 a tempo"));
}

TEST_F(QuitAndCloseTest, WindowScansRunOnTheirOwnSerialQueue) {
  EXPECT_EQ(tabs->windowScanQueue().name(), "com.qorm.vorn.window-scan");
  EXPECT_EQ(&tabs->windowScanQueue(), &tabs->windowScanQueue());
  std::atomic<bool> onQueue{false};
  std::optional<WindowScan> got;
  auto body = [&]() -> boost::asio::awaitable<void> {
    got = co_await onWindowScanQueue(tabs->windowScanQueue(), [&] {
      onQueue = tabs->windowScanQueue().executor().running_in_this_thread();
      WindowScan scan;
      scan.depth[5] = 0;
      return scan;
    });
  };
  boost::asio::co_spawn(ctx, body(), boost::asio::detached);
  driver.runUntilIdle();
  EXPECT_TRUE(onQueue);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->depth.at(5), 0);

  // The engine's own scan, when given, takes its place.
  tabs->setWindowScan([]() -> boost::asio::awaitable<WindowScan> {
    WindowScan scan;
    scan.hidden[3] = {WindowScan::Hidden{8, "Mail"}};
    co_return scan;
  });
  got.reset();
  auto viaEngine = [&]() -> boost::asio::awaitable<void> { got = co_await tabs->windowScan(); };
  boost::asio::co_spawn(ctx, viaEngine(), boost::asio::detached);
  driver.runUntilIdle();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->hidden.at(3).at(0).title, "Mail");
}

TEST(FilePanelDrivingTest, StandardTimingHoldsTheSevenValues) {
  using namespace std::chrono;
  const auto t = FilePanelTiming::standard();
  EXPECT_EQ(t.settle, milliseconds(900));
  EXPECT_EQ(t.poll, milliseconds(100));
  EXPECT_EQ(t.gone, seconds(4));
  EXPECT_EQ(t.detailsAttempts, 6);
  EXPECT_EQ(t.detailsDelay, milliseconds(250));
  EXPECT_EQ(t.approvalWindow, seconds(300));
  EXPECT_EQ(t.watch, seconds(1));
}

TEST(FilePanelDrivingTest, ReadingsDifferingOnlyInSelectionOrderAreNotEqual) {
  FilePanelReading a;
  a.prompt = "Open";
  a.selected = {"a.txt", "b.txt"};
  auto b = a;
  b.selected = {"b.txt", "a.txt"};
  EXPECT_NE(a, b);
  b.selected = a.selected;
  EXPECT_EQ(a, b);
}
