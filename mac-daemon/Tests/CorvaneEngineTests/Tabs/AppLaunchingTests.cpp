#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Access/WindowEvents.h"
#include "TabsLaunchKit.h"
#include "platform/sim/SimMac.h"
#include "../Capture/NoStreamCapturer.h"

using namespace corvane;
using namespace corvane::tabs_launch_kit;
using namespace std::chrono_literals;

namespace app_launching_test {

constexpr ViewerId launchIpad = 7;
constexpr ViewerId launchAgent = 9;

// Lists the stand-in Mac's on-screen windows of layer 0, front to back, and counts the listings.
class SimLister final : public test::NoStreamCapturer {
 public:
  std::shared_ptr<platform::WindowServer> ws;
  int listings = 0;
  std::optional<platform::PlatformError> failing;  // every listing fails with it while set
  Task<CaptureResult<std::vector<WindowInfo>>> listWindows() override {
    ++listings;
    if (failing) co_return *failing;
    std::vector<WindowInfo> out;
    const auto records = ws->copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
    for (const auto& r : records.value_or(std::vector<platform::WindowRecord>{})) {
      if (r.layer() != 0 || !r.number() || !r.ownerPid()) continue;
      WindowInfo w;
      w.id = *r.number();
      w.pid = *r.ownerPid();
      w.title = r.name().value_or("");
      const auto b = r.bounds().value_or(platform::Rect{});
      w.width = int64_t(b.width), w.height = int64_t(b.height);
      out.push_back(w);
    }
    co_return out;
  }
};

const char* kLaunchScene = R"({
  "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                "modes": [{"points": [1920, 1080], "pixels": [1920, 1080], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.example.textpad", "name": "TextPad", "documents": ["txt"],
     "running": {"pid": 100},
     "windows": [{"number": 11, "title": "Old.txt", "bounds": [100, 100, 700, 500]}]},
    {"bundleId": "com.example.viewer", "name": "Viewer", "documents": ["pdf"], "opensDocuments": "sameWindow",
     "running": {"pid": 200},
     "windows": [{"number": 21, "title": "Viewer", "bounds": [100, 100, 700, 500]}]},
    {"bundleId": "com.example.panels", "name": "Panels", "documents": ["pnl"], "launchDelay": 0.2,
     "newWindow": {"subrole": "AXDialog", "bounds": [200, 200, 400, 300]}},
    {"bundleId": "com.example.sleepy", "name": "Sleepy", "launchDelay": 0.2,
     "opensWindowOnLaunch": false, "reopenOpensWindow": false},
    {"bundleId": "com.example.slow", "name": "Slow", "documents": ["slw"], "windowDelay": 1.0,
     "running": {"pid": 400},
     "windows": [{"number": 41, "title": "Old", "bounds": [100, 100, 700, 500], "minimized": true}]}
  ]
})";

class AppLaunchingTest : public TabsLaunchTest {
 public:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<SimLister> sim = std::make_shared<SimLister>();
  std::vector<TabLaunching::Adoption> adoptions;
  std::vector<std::pair<HostClock::time_point, ViewerId>> gateRuns;
  std::filesystem::path dir;

  void SetUp() override {
    TabsLaunchTest::SetUp();
    ASSERT_EQ(mac->loadScene(boost::json::parse(kLaunchScene)), std::nullopt);
    sim->ws = mac->platform().windowServer;
    tabs = WindowTabs::make(*core, sim, [this] {
      WindowTabs::Hooks h;
      h.agentHeldTabIds = [this] { return agentHeld; };
      return h;
    }());
    TabLaunching l;
    l.workspace = mac->platform().workspace;
    l.windowServer = mac->platform().windowServer;
    l.accessibility = mac->platform().accessibility;
    l.adoptLaunchedWindow = [this](TabLaunching::Adoption a) -> boost::asio::awaitable<void> {
      adoptions.push_back(std::move(a));
      co_return;
    };
    tabs->setLaunching(std::move(l));
    channel->authenticate(launchIpad);
    channel->name(launchIpad, "iPad");
    channel->authenticate(launchAgent);
    core->withViewer(launchAgent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
    dir = std::filesystem::temp_directory_path() /
          ("launch-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string file(const std::string& name) {
    const auto p = (dir / name).string();
    std::ofstream(p) << "text";
    return p;
  }
  void open(const std::string& path, ViewerId who = launchIpad, std::optional<std::string> requestId = "r1") {
    boost::asio::co_spawn(ctx, tabs->openItemAndAdopt(path, who, core->identity(who), requestId),
                          boost::asio::detached);
    driver.runUntilIdle();
  }
  void launch(const std::string& bundleId, std::optional<std::string> requestId = "r2") {
    boost::asio::co_spawn(ctx, tabs->launchAndOpen(bundleId, launchIpad, core->identity(launchIpad), true, requestId),
                          boost::asio::detached);
    driver.runUntilIdle();
  }
  std::vector<boost::json::object> failures(ViewerId to) const {
    std::vector<boost::json::object> out;
    for (const auto& o : channel->objectsTo(to))
      if (o.at("type").as_string() == "open_failed") out.push_back(o);
    return out;
  }
  int openingsOf(const std::string& bundleId) {
    return tabs->appOpenings.read([&](const AppOpenings& o) {
      auto it = o.requested.find(bundleId);
      return it == o.requested.end() ? 0 : int(it->second);
    });
  }
};

}  // namespace app_launching_test

using namespace app_launching_test;

TEST_F(AppLaunchingTest, AnItemOpenedInANewWindowOfARunningAppIsAdopted) {
  open(file("Notes.txt"));
  ASSERT_EQ(adoptions.size(), 1u);
  EXPECT_NE(adoptions[0].window.id, 11) << "the window it had is not the item's";
  EXPECT_EQ(adoptions[0].window.title, "Notes.txt");
  EXPECT_EQ(adoptions[0].bundleId, "com.example.textpad");
  EXPECT_EQ(adoptions[0].requestId, "r1");
  EXPECT_TRUE(adoptions[0].adapt);
  EXPECT_FALSE(loggedPart("numa janela que já tinha"));
  EXPECT_EQ(openingsOf("com.example.textpad"), 0) << "the mark is answered";
  const auto sent = channel->objectsTo(launchIpad);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].at("type").as_string(), "app_opening");
  EXPECT_TRUE(logged("'TextPad' abrindo um arquivo · avisado a iPad"));
}

TEST_F(AppLaunchingTest, AnAppWithATabIsNotAnnouncedAgain) {
  tabs->appendTab(windowTab(1, window(11, 100)));
  open(file("Notes.txt"));
  EXPECT_TRUE(channel->objectsTo(launchIpad).empty());
  EXPECT_EQ(adoptions.size(), 1u);
}

TEST_F(AppLaunchingTest, ASingleWindowAppIsAdoptedAfterEightMoreListings) {
  open(file("Paper.pdf"));
  ASSERT_EQ(adoptions.size(), 1u);
  EXPECT_EQ(adoptions[0].window.id, 21);
  EXPECT_TRUE(logged("'com.example.viewer' abriu 'Paper.pdf' numa janela que já tinha"));
  EXPECT_EQ(sim->listings, 1 + 9) << "the before listing, then nine polls";
}

TEST_F(AppLaunchingTest, APanelOnlyAppIsAnsweredAfterThirtyListings) {
  open(file("Board.pnl"));
  EXPECT_TRUE(adoptions.empty());
  const auto failed = failures(launchIpad);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("reason").as_string(), "'com.example.panels' opened no window in time");
  EXPECT_EQ(failed[0].at("bundleId").as_string(), "com.example.panels");
  EXPECT_EQ(sim->listings, 1 + 30);
  EXPECT_TRUE(logged("'com.example.panels' não abriu janela para 'Board.pnl' a tempo"));
  EXPECT_EQ(openingsOf("com.example.panels"), 0);
}

TEST_F(AppLaunchingTest, AWindowThatComesLateIsStillAdopted) {
  open(file("Late.slw"));
  ASSERT_EQ(adoptions.size(), 1u);
  EXPECT_EQ(adoptions[0].window.title, "Late.slw");
}

TEST_F(AppLaunchingTest, ICloudPlaceholdersOpenOnceDownloaded) {
  const auto real = (dir / "Notes.txt").string();
  mac->addCloudItem(real, "text", 3s, true);
  open((dir / ".Notes.txt.icloud").string());
  ASSERT_EQ(adoptions.size(), 1u);
  EXPECT_EQ(adoptions[0].window.title, "Notes.txt");

  // One that never downloads is given up after 40 checks, about 20 s.
  const auto never = (dir / "Far.txt").string();
  mac->addCloudItem(never, "text", 1h, true);
  boost::asio::co_spawn(ctx,
                        tabs->openItemAndAdopt((dir / ".Far.txt.icloud").string(), launchIpad,
                                               core->identity(launchIpad), std::string("r1")),
                        boost::asio::detached);
  driver.runFor(19s);
  EXPECT_TRUE(failures(launchIpad).empty());
  driver.runFor(2s);
  EXPECT_EQ(adoptions.size(), 1u);
  const auto failed = failures(launchIpad);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("reason").as_string(), "'Far.txt' is not on the desk any more");
  EXPECT_FALSE(failed[0].contains("bundleId"));
}

TEST_F(AppLaunchingTest, TheAssistantWithoutAnIdHearsNothing) {
  const auto missing = (dir / "Gone.txt").string();
  open(missing, launchAgent, std::nullopt);
  EXPECT_TRUE(failures(launchAgent).empty());
  open(missing, launchAgent, "a1");
  const auto failed = failures(launchAgent);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("id").as_string(), "a1");
  open(file("Nobody.xyz"));
  ASSERT_EQ(failures(launchIpad).size(), 1u);
  EXPECT_EQ(failures(launchIpad)[0].at("reason").as_string(), "no app on this Mac opens 'Nobody.xyz'");
}

TEST_F(AppLaunchingTest, EachFailureBeforeAWindowIsLoggedAndAnsweredWithItsBundle) {
  // A plain file that is gone: no app asked, no bundle in the answer.
  open((dir / "Gone.txt").string());
  EXPECT_TRUE(logged("'Gone.txt' não está mais na Mesa"));
  ASSERT_EQ(failures(launchIpad).size(), 1u);
  EXPECT_EQ(failures(launchIpad)[0].at("reason").as_string(), "'Gone.txt' is not on the desk any more");
  EXPECT_FALSE(failures(launchIpad)[0].contains("bundleId"));

  open(file("Nobody.xyz"));
  EXPECT_TRUE(logged("nenhum app abre 'Nobody.xyz'"));
  ASSERT_EQ(failures(launchIpad).size(), 2u);
  EXPECT_FALSE(failures(launchIpad)[1].contains("bundleId"));

  // The app refuses the item: the answer names the app and the mark is answered.
  mac->inject("workspace.open", platform::sim::Fault{256, "The file could not be read.", 1});
  open(file("Notes.txt"));
  EXPECT_TRUE(adoptions.empty());
  EXPECT_TRUE(logged("erro ao abrir 'Notes.txt': The file could not be read."));
  const auto failed = failures(launchIpad);
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[2].at("reason").as_string(), "'Notes.txt' did not open: The file could not be read.");
  EXPECT_EQ(failed[2].at("bundleId").as_string(), "com.example.textpad");
  EXPECT_EQ(failed[2].at("id").as_string(), "r1");
  EXPECT_FALSE(failed[2].contains("windowId"));
  EXPECT_EQ(openingsOf("com.example.textpad"), 0) << "the mark is answered";
}

TEST_F(AppLaunchingTest, LaunchByNameLocatesTheAppAndKeepsTheAskedName) {
  launch("Panels");
  EXPECT_TRUE(loggedPart("'Panels' é com.example.panels em /Applications/Panels.app"));
  ASSERT_EQ(adoptions.size(), 1u) << "a panel is adopted when no standard window shows";
  EXPECT_EQ(adoptions[0].bundleId, "Panels");
  launch("com.example.nothing");
  ASSERT_EQ(failures(launchIpad).size(), 1u);
  EXPECT_EQ(failures(launchIpad)[0].at("reason").as_string(), "no app called 'com.example.nothing' on this Mac");
}

TEST_F(AppLaunchingTest, ALaunchThatFailsOrNeverListsAWindowIsAnsweredWithTheNote) {
  mac->inject("workspace.launch", platform::sim::Fault{-10810, "The application could not be launched.", 1});
  launch("com.example.sleepy");
  EXPECT_TRUE(logged("erro ao lançar 'com.example.sleepy': The application could not be launched."));
  auto failed = failures(launchIpad);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("reason").as_string(), "'com.example.sleepy' did not launch: The application could not be launched.");
  EXPECT_EQ(failed[0].at("bundleId").as_string(), "com.example.sleepy");
  EXPECT_EQ(failed[0].at("id").as_string(), "r2");
  EXPECT_TRUE(adoptions.empty());

  // Listings that fail cost polls only; the last one's failure is in the give-up line.
  sim->failing = platform::PlatformError{"CorvaneCapture", 7, "the lister is gone"};
  launch("com.example.textpad");
  EXPECT_TRUE(adoptions.empty()) << "a failed listing counts as an empty one";
  EXPECT_TRUE(loggedPart("'com.example.textpad' não abriu janela a tempo · pid 100 · a lista falhou: "));
  failed = failures(launchIpad);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[1].at("reason").as_string(), "'com.example.textpad' opened no window in time");
}

TEST_F(AppLaunchingTest, LaunchOfARunningApp) {
  // Only minimised windows: brought back and adopted on the first poll.
  launch("com.example.slow");
  EXPECT_TRUE(logged("'com.example.slow' já rodava · desminimizando janela"));
  ASSERT_EQ(adoptions.size(), 1u);
  EXPECT_EQ(adoptions[0].window.id, 41);
  // A visible window without a tab: reopened, its window adopted.
  launch("com.example.textpad");
  EXPECT_TRUE(logged("'com.example.textpad' já rodava sem janela · reabrindo"));
  ASSERT_EQ(adoptions.size(), 2u);
  EXPECT_EQ(adoptions[1].window.id, 11);
  // Already a tab: a silent stop.
  tabs->appendTab(windowTab(1, window(11, 100)));
  launch("com.example.textpad");
  EXPECT_TRUE(logged("'com.example.textpad': o app já tem aba · parei de esperar a janela"));
  EXPECT_EQ(adoptions.size(), 2u);
  EXPECT_TRUE(failures(launchIpad).empty());
}

TEST_F(AppLaunchingTest, ACancelStopsTheWaitForThirtySeconds) {
  tabs->cancelledLaunches.with([](CancelledLaunches& c) { c = c.marking("com.example.sleepy", HostClock::now()); });
  launch("com.example.sleepy");
  ASSERT_EQ(failures(launchIpad).size(), 1u);
  EXPECT_EQ(failures(launchIpad)[0].at("reason").as_string(), "the launch was cancelled");

  // A mark older than 30 s no longer stops a run: the windowless app is nudged once and given up.
  tabs->cancelledLaunches.with(
      [](CancelledLaunches& c) { c = c.marking("com.example.sleepy", HostClock::now() - 31s); });
  // The cancelled run left the app running without a window: it is quit, so the next run launches it afresh.
  for (const auto& app : mac->platform().workspace->runningApplications())
    if (app.bundleIdentifier == "com.example.sleepy") mac->platform().workspace->terminate(app.processIdentifier);
  driver.runUntilIdle();
  sim->listings = 0;
  launch("com.example.sleepy");
  EXPECT_EQ(failures(launchIpad).size(), 2u);
  EXPECT_EQ(failures(launchIpad)[1].at("reason").as_string(), "'com.example.sleepy' opened no window in time");
  EXPECT_EQ(sim->listings, 60);
  int nudges = 0;
  for (const auto& l : logs) nudges += l == "'com.example.sleepy' abriu sem janela · trazendo para a frente para abrir uma";
  EXPECT_EQ(nudges, 1);
  EXPECT_TRUE(loggedPart("'com.example.sleepy' não abriu janela a tempo · pid "));
  EXPECT_TRUE(loggedPart(" · janelas do pid na tela: []"));
}

TEST_F(AppLaunchingTest, TheGateDelaysOnlyWindowsOfAppsADeviceHolds) {
  AppWindow w;
  w.id = 77;
  w.pid = 100;
  auto run = [&] {
    const auto start = HostClock::now();
    std::optional<HostClock::duration> ranAfter;
    tabs->whenTabbable(w, [&] { ranAfter = HostClock::now() - start; });
    driver.runUntilIdle();
    return ranAfter;
  };
  EXPECT_EQ(run(), HostClock::duration::zero()) << "no tab of the app";
  tabs->appendTab(windowTab(1, window(11, 100)));
  hold(1, launchAgent);
  EXPECT_EQ(run(), HostClock::duration::zero()) << "held only by the assistant";
  hold(1, launchIpad);
  EXPECT_EQ(run(), WindowTabs::verdictWait) << "held by a device: until the verdict, at most 2.5 s";
  core->claimIfFree(launchAgent);
  EXPECT_EQ(run(), HostClock::duration::zero()) << "the assistant drives";
}
