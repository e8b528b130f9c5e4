#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneEngine/Bridge/FilePanelDriving.h"
#include "CorvaneEngine/Tabs/CloseOnMac.h"
#include "CorvaneEngine/Tabs/TabClosing.h"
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
 public:
  std::optional<Buttons> reading;
  std::vector<std::string> presses;
  std::vector<std::pair<int64_t, int64_t>> buttonReads;

  void SetUp() override {
    TabsLaunchTest::SetUp();
    TabLaunching services;
    services.buttonsReader = [this](int64_t pid, int64_t windowId) {
      buttonReads.emplace_back(pid, windowId);
      return reading;
    };
    tabs->setLaunching(std::move(services));
    // The closing side as the hub joins it: the decision runs where the close puts it.
    TabClosing closing;
    std::weak_ptr<WindowTabs> weak = tabs;
    closing.closeOnMacDecision = [weak](int64_t pid, int64_t windowId, bool isPrompt, const std::string& app,
                                        const std::string& who) {
      if (auto t = weak.lock()) t->decideCloseOnMac(CloseOnMac::Job{pid, windowId, isPrompt, app, who});
    };
    closing.windowCloser = [this](int64_t pid, int64_t windowId) {
      presses.push_back(std::to_string(windowId) + "/" + std::to_string(pid));
      return WindowCloser::Outcome{WindowCloser::Outcome::notFound};
    };
    tabs->setClosing(std::move(closing));
    channel->name(7, "iPad");
    channel->name(8, "iPhone");
  }

  void runWait(int64_t windowId, platform::Size size) {
    boost::asio::co_spawn(ctx, tabs->waitForWindow(windowId, size), boost::asio::detached);
    driver.runUntilIdle();
  }
};

}  // namespace quit_and_close_test

using namespace quit_and_close_test;

TEST(CloseOnMacTest, DecidesByTheButtonsAndThePromptFlag) {
  struct Case {
    const char* what;
    std::optional<Buttons> reading;
    bool isPrompt;
    CloseOnMac::Decision expected;
  };
  using D = CloseOnMac::Decision;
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
  for (const auto& c : cases) EXPECT_EQ(CloseOnMac::decide(c.reading, c.isPrompt), c.expected) << c.what;
}

TEST(CloseOnMacTest, LinesNameTheAppTheButtonsAndWhatHappens) {
  const CloseOnMac::Job job{42, 901, false, "Notes", "iPad"};
  const auto b = buttons(true, std::nullopt, std::nullopt, std::nullopt, false, true);
  EXPECT_EQ(CloseOnMac::line(job, b, CloseOnMac::Decision::close),
            "janela de 'Notes' fechada no aparelho · " + b.text() + " · fechando no Mac");
  auto prompt = job;
  prompt.isPrompt = true;
  EXPECT_EQ(CloseOnMac::line(prompt, b, CloseOnMac::Decision::close),
            "aviso de 'Notes' fechada no aparelho · " + b.text() + " · fechando no Mac");
  EXPECT_EQ(CloseOnMac::line(job, b, CloseOnMac::Decision::stays),
            "aba de 'Notes' fechada no aparelho · janela 901 fica no Mac · " + b.text());
  EXPECT_EQ(CloseOnMac::line(job, std::nullopt, CloseOnMac::Decision::stays),
            "aba de 'Notes' fechada no aparelho · janela 901 fica no Mac · janela não achada pelo AX");
}

TEST_F(QuitAndCloseTest, ClosingATabClosesOnlySimpleWindowsOnTheMac) {
  struct Case {
    const char* what;
    std::optional<Buttons> reading;
    bool isPrompt;
    bool pressed;
    std::string line;
  };
  const auto simple = buttons(true, false, std::nullopt, std::nullopt, false, true);
  const auto document = buttons(true, true, true, true, true, true);
  const Case cases[] = {
      {"simple window", simple, false, true,
       "janela de 'Notes' fechada no aparelho · " + simple.text() + " · fechando no Mac"},
      {"document window", document, false, false,
       "aba de 'Notes' fechada no aparelho · janela 901 fica no Mac · " + document.text()},
      {"not found", std::nullopt, false, false,
       "aba de 'Notes' fechada no aparelho · janela 901 fica no Mac · janela não achada pelo AX"},
      {"prompt with a working close button", document, true, true,
       "aviso de 'Notes' fechada no aparelho · " + document.text() + " · fechando no Mac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tabs->removeTab(1);
    tabs->appendTab(windowTab(1, window(901, 42, 800, 600, "Notes"), c.isPrompt));
    reading = c.reading;
    presses.clear();
    buttonReads.clear();
    logs.clear();
    tabs->closeOnMacWithTab(1, 7);
    EXPECT_TRUE(buttonReads.empty()) << "the decision waits for the accessibility queue";
    driver.runUntilIdle();
    ASSERT_EQ(buttonReads.size(), 1u);
    EXPECT_EQ(buttonReads[0], std::make_pair(int64_t{42}, int64_t{901}));
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(presses, c.pressed ? std::vector<std::string>{"901/42"} : std::vector<std::string>{});
  }
}

TEST_F(QuitAndCloseTest, APromptTabsCloseGoesByWhatThePromptIs) {
  constexpr ViewerId agent = 9;
  core->withViewer(agent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  struct Case {
    const char* what;
    ViewerId closer;
    bool panel;
    bool answersOnDevice;
    bool shownToCloser;
    std::vector<std::string> presses;
    int escapes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a file panel closes by its button", 7, true, false, false, {"901/42"}, 0,
       {"painel de 'Notes' fechado no aparelho · fechando no Mac",
        "fechar no Mac · janela 901 a pedido de iPad: notFound"}},
      {"a password prompt the device was shown gets Escape", 7, false, true, true, {}, 1,
       {"pedido de senha de 'Notes' fechado no aparelho · Esc no Mac"}},
      {"a password prompt shown to others is left alone", 7, false, true, false, {}, 0, {}},
      {"the assistant's closes never touch the Mac", agent, true, true, true, {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int escapes = 0;
    TabClosing closing = tabs->closing();
    closing.isPanelWindow = [&](int64_t id) { return c.panel && id == 901; };
    closing.answersOnDevice = [&](const std::string& app) { return c.answersOnDevice && app == "Notes"; };
    closing.promptShownTo = [&](int64_t id, ViewerId v) { return c.shownToCloser && id == 901 && v == c.closer; };
    closing.pressEscape = [&] { ++escapes; };
    tabs->setClosing(std::move(closing));
    tabs->removeTab(1);
    tabs->appendTab(windowTab(1, window(901, 42, 800, 600, "Notes"), /*isPrompt*/ true));
    reading = buttons(true, true, true, true, true, true);
    presses.clear();
    buttonReads.clear();
    logs.clear();
    tabs->closeOnMacWithTab(1, c.closer);
    driver.runUntilIdle();
    EXPECT_EQ(presses, c.presses);
    EXPECT_TRUE(buttonReads.empty()) << "no close decision runs for a prompt answered on the device";
    EXPECT_EQ(escapes, c.escapes);
    EXPECT_EQ(logs, c.lines);
  }
}

TEST_F(QuitAndCloseTest, CloseOnMacDoesNothingOnceTheTabsAreGone) {
  reading = buttons(true, std::nullopt, std::nullopt, std::nullopt, false, true);
  tabs->appendTab(windowTab(1, window(901, 42, 800, 600, "Notes")));
  tabs->closeOnMacWithTab(1, 7);
  tabs.reset();
  driver.runUntilIdle();
  EXPECT_TRUE(buttonReads.empty());
  EXPECT_TRUE(presses.empty());
}

TEST_F(QuitAndCloseTest, QuitGateFoldsTheVerdictsOfTheAppsWindowTabs) {
  struct Case {
    const char* what;
    std::function<void(QuitAndCloseTest&)> setup;
    bool allowed;
    std::string refusal;
  };
  const Case cases[] = {
      {"no tabs held, the requester drives", [](QuitAndCloseTest& t) { t.core->claimIfFree(7); }, true, ""},
      {"held only by the requester", [](QuitAndCloseTest& t) { t.hold(1, 7), t.hold(2, 7); }, true, ""},
      {"nobody holds them and the requester does not drive: not driving does not stop a quit",
       [](QuitAndCloseTest& t) { t.core->claimIfFree(8); }, true, ""},
      {"the assistant holds one", [](QuitAndCloseTest& t) { t.agentHeld = {2}; }, false, "a aba é da Rodazi"},
      {"another device holds one, the assistant the next: the first that stops wins",
       [](QuitAndCloseTest& t) {
         t.hold(1, 8);
         t.agentHeld = {2};
       },
       false, "a aba é de iPhone"},
      {"another app's tab does not count", [](QuitAndCloseTest& t) { t.agentHeld = {3}; }, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tabs->ownership.set(TabOwnership<ViewerId>{});
    agentHeld.clear();
    core->activeViewer.set(std::nullopt);
    tabs->removeTab(1), tabs->removeTab(2), tabs->removeTab(3);
    tabs->appendTab(windowTab(1, window(101, 50)));
    tabs->appendTab(windowTab(2, window(102, 51)));
    tabs->appendTab(windowTab(3, window(103, 99)));
    c.setup(*this);
    logs.clear();
    EXPECT_EQ(tabs->mayQuit({50, 51}, "com.example.notes", 7), c.allowed);
    if (c.allowed) {
      EXPECT_TRUE(logs.empty());
    } else {
      EXPECT_EQ(logs, std::vector<std::string>{"encerrar 'com.example.notes' recusado: pedido por iPad, " + c.refusal});
    }
  }
  EXPECT_TRUE(channel->sent().empty()) << "the gate tells the device nothing";
}

TEST_F(QuitAndCloseTest, QuitGateLeavesTheDesktopTabOut) {
  Tab::Fixed desktop;
  desktop.id = EngineCore::displayTabId;
  tabs->appendTab(std::make_shared<Tab>(std::move(desktop)));
  agentHeld = {EngineCore::displayTabId};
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
