// The precision lab on the stand-in Mac: the engine's lab flows over the lab
// child of the simulated Mac, in virtual time.
#include "CorvaneApp/SimPrecisionLab.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "CorvaneEngine/Input/PrecisionLabs.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace {

constexpr const char* labExecutable = "/opt/vorn/CorvaneApp.app/Contents/MacOS/CorvaneApp";

class SimPrecisionLabTest : public ::testing::Test {
 protected:
  static constexpr ViewerId viewer = 4;

  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  SerialQueue main{ctx, "main"};
  SerialTasks serial{ctx};
  std::shared_ptr<SimPrecisionLab> lab = SimPrecisionLab::make(mac, labExecutable);
  std::shared_ptr<ScreenCapturer> lister = ScreenCapturer::make(ctx, mac->platform());
  std::vector<std::string> logs;
  std::vector<std::pair<ViewerId, boost::json::object>> sent;
  bool present = true;
  std::map<int64_t, int64_t> tabOfWindow;
  std::vector<int64_t> closedTabs;
  std::shared_ptr<PrecisionLabs> labs;

  void SetUp() override {
    PrecisionLabs::Services s;
    s.log = [this](const std::string& line) { logs.push_back(line); };
    s.send = [this](ViewerId to, const ServerMessage& m) { sent.emplace_back(to, m.json()); };
    s.isAgent = [](ViewerId v) { return v == 99; };
    s.present = [this](ViewerId) { return present; };
    s.listWindows = [this]() -> boost::asio::awaitable<std::vector<WindowInfo>> {
      auto listing = co_await lister->listWindows();
      co_return listing ? listing.value() : std::vector<WindowInfo>{};
    };
    s.tabShowing = [this](int64_t windowId) -> std::optional<int64_t> {
      auto it = tabOfWindow.find(windowId);
      return it == tabOfWindow.end() ? std::nullopt : std::optional<int64_t>(it->second);
    };
    s.closeTab = [this](int64_t tabId) -> boost::asio::awaitable<void> {
      closedTabs.push_back(tabId);
      labs->tabClosed(tabId);  // what closing a lab tab does
      co_return;
    };
    labs = PrecisionLabs::make(main, serial, lab, std::move(s));
  }

  std::vector<platform::Pid> labApps() {
    std::vector<platform::Pid> out;
    for (const auto& app : mac->runningApplications())
      if (app.executablePath == labExecutable) out.push_back(app.processIdentifier);
    return out;
  }
  std::size_t windowsSent() const {
    return std::count_if(sent.begin(), sent.end(), [](const auto& s) { return s.second.at("type") == "windows"; });
  }
  bool logged(std::string_view part) const {
    return std::any_of(logs.begin(), logs.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }
};

TEST_F(SimPrecisionLabTest, OpeningShowsTheLabWindowAndTellsTheViewer) {
  labs->open(viewer);
  driver->runUntilIdle();
  const auto apps = labApps();
  ASSERT_EQ(apps.size(), 1u);
  const auto window = mac->windowNamed("Precision Zoom Lab");
  ASSERT_TRUE(window);
  EXPECT_EQ(labs->window(viewer), std::optional<int64_t>(*window));
  EXPECT_EQ(labs->process(viewer), std::optional<int32_t>(apps[0]));
  EXPECT_EQ(lab->windowIds(), (std::map<int32_t, int64_t>{{apps[0], *window}}));
  ASSERT_EQ(windowsSent(), 1u);
  bool listed = false;
  for (const auto& item : sent[0].second.at("items").as_array())
    listed |= item.at("id").as_int64() == int64_t(*window) && item.at("width").as_int64() == 900 &&
              item.at("height").as_int64() == 640;
  EXPECT_TRUE(listed);
  EXPECT_TRUE(logged("precisão · abrir laboratório"));
  EXPECT_TRUE(logged("precisão · laboratório janela " + std::to_string(*window) + " · processo " +
                     std::to_string(apps[0])));
}

TEST_F(SimPrecisionLabTest, TwoOpensLeaveOneChildAndTellTheWindowTwice) {
  labs->open(viewer);
  driver->runUntilIdle();
  labs->open(viewer);
  driver->runUntilIdle();
  EXPECT_EQ(labApps().size(), 1u);
  EXPECT_EQ(windowsSent(), 2u);
}

TEST_F(SimPrecisionLabTest, QuittingTheLabAppClosesItsTab) {
  labs->open(viewer);
  driver->runUntilIdle();
  const auto window = labs->window(viewer);
  ASSERT_TRUE(window);
  tabOfWindow[*window] = 6;
  labs->noteTab(viewer, 6);
  ASSERT_TRUE(mac->terminate(labApps().at(0)));
  driver->runUntilIdle();
  EXPECT_EQ(closedTabs, std::vector<int64_t>{6});
  EXPECT_FALSE(labs->window(viewer));
  EXPECT_FALSE(labs->process(viewer));
  EXPECT_TRUE(labs->labTabs().empty());
}

TEST_F(SimPrecisionLabTest, ClosingTheLabTabEndsTheChildAndALaterOpenStartsANewOne) {
  labs->open(viewer);
  driver->runUntilIdle();
  const auto first = labApps();
  ASSERT_EQ(first.size(), 1u);
  tabOfWindow[*labs->window(viewer)] = 8;
  labs->noteTab(viewer, 8);
  labs->close(viewer);  // the viewer asks to close: the tab goes, and with it the child
  driver->runUntilIdle();
  EXPECT_EQ(closedTabs, std::vector<int64_t>{8});
  EXPECT_TRUE(labApps().empty());
  tabOfWindow.clear();
  labs->open(viewer);
  driver->runUntilIdle();
  const auto second = labApps();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
}

TEST_F(SimPrecisionLabTest, AViewerThatLeavesWhileItsLabOpensLeavesNoChild) {
  // Gone before the child started.
  labs->open(viewer);
  present = false;
  labs->close(viewer);
  driver->runUntilIdle();
  EXPECT_TRUE(labApps().empty());
  EXPECT_FALSE(labs->process(viewer));

  // Gone while its window was being looked for.
  present = true;
  mac->inject("capture.content", platform::sim::Fault{});
  labs->open(viewer);
  driver->poll();
  ASSERT_EQ(labApps().size(), 1u);
  mac->clearFaults();
  present = false;
  labs->close(viewer);
  driver->runUntilIdle();
  EXPECT_TRUE(labApps().empty());
  EXPECT_FALSE(labs->window(viewer));
  EXPECT_EQ(windowsSent(), 0u);
}

TEST_F(SimPrecisionLabTest, AChildWhoseWindowNeverShowsIsEndedAfterFiveListings) {
  mac->inject("capture.content", platform::sim::Fault{});
  const auto start = HostClock::now();
  labs->open(viewer);
  driver->runUntilIdle();
  EXPECT_TRUE(labApps().empty());
  EXPECT_FALSE(labs->process(viewer));
  EXPECT_EQ(windowsSent(), 0u);
  EXPECT_GE(HostClock::now() - start, std::chrono::milliseconds(1000));
  // The device hears nothing: it only ever opens a lab whose window it was sent.
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(logged("precisão · laboratório sem janela após 5 listagens"));
}

// A lab whose child reports its exit from its own thread just as the engine stops: the chain the
// report goes to is gone while the labs are still held, and the report is dropped.
TEST_F(SimPrecisionLabTest, AnExitReportedAsTheEngineStopsReachesNoFreedChain) {
  struct HeldExitLab final : PrecisionLabWindow {
    std::function<void(int32_t)> onExit;
    int32_t spawn(std::function<void(int32_t)> exit) override {
      onExit = std::move(exit);
      return 4242;
    }
    void closeProcess(int32_t) override {}
    void close(int64_t) override {}
    void remember(int64_t, int32_t) override {}
    std::map<int32_t, int64_t> windowIds() const override { return {}; }
    void closeAll() override {}
  };
  auto held = std::make_shared<HeldExitLab>();
  auto chain = std::make_unique<SerialTasks>(ctx);
  PrecisionLabs::Services s;
  s.present = [](ViewerId) { return true; };
  auto stopping = PrecisionLabs::make(main, *chain, held, std::move(s));
  stopping->open(viewer);
  driver->runUntilIdle();
  ASSERT_TRUE(held->onExit);
  chain.reset();  // the engine's chain ends first; the labs are still held by a job in flight
  held->onExit(4242);
  driver->runUntilIdle();
  EXPECT_EQ(stopping->process(viewer), std::nullopt) << "the lab gave up on its window and forgot the child";
}

TEST_F(SimPrecisionLabTest, TheAssistantOpensNoLabAndClosingWithoutALabDoesNothing) {
  labs->open(99);
  labs->close(viewer);
  driver->runUntilIdle();
  EXPECT_TRUE(labApps().empty());
  EXPECT_TRUE(logs.empty());
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace corvane::test
