// The viewer record, the roster, the viewer count and a viewer's departure.
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace corvane::test {
namespace {

namespace asio = boost::asio;

TEST(ViewerRecord, MayClaimOnlyWhatNobodyElseHolds) {
  const auto a = ConductorID::device("A");
  const auto b = ConductorID::device("B");
  const auto c = ConductorID::connection(5);
  struct Row {
    std::vector<ConductorID> holders;
    ConductorID requester;
    bool may;
  };
  for (const auto& r : std::vector<Row>{{{}, a, true},
                                        {{a}, a, true},
                                        {{a, a}, a, true},
                                        {{a, c}, a, false},
                                        {{b}, a, false},
                                        {{c}, c, true},
                                        {{ConductorID::connection(6)}, c, false},
                                        {{ConductorID::connection(5)}, ConductorID::device("5"), false}})
    EXPECT_EQ(Viewer::mayClaim(r.holders, r.requester), r.may);
  EXPECT_EQ(Viewer::localRole, "local");
}

TEST(ViewerRecord, RolesAndWallpaper) {
  struct Row {
    std::optional<std::string> role;
    bool agent, personMain, wallpaper;
  };
  for (const auto& r : std::vector<Row>{{std::nullopt, false, true, true},
                                        {"agent", true, false, false},
                                        {"pane", false, false, false},
                                        {"local", false, false, true},
                                        {"watch", false, true, true}}) {
    Viewer v;
    v.role = r.role;
    EXPECT_EQ(v.isAgent(), r.agent) << r.role.value_or("none");
    EXPECT_EQ(v.isPersonMain(), r.personMain) << r.role.value_or("none");
    EXPECT_EQ(Viewer::receivesWallpaper(r.role), r.wallpaper) << r.role.value_or("none");
  }
}

TEST(ViewerRecord, MessageUpdates) {
  Viewer v;
  // A viewport with no usable width keeps the drawing area and gives no new aspect.
  auto [old1, new1] = v.noteViewport(400, 800, 1);
  EXPECT_EQ(old1, std::nullopt);
  EXPECT_EQ(new1, 2.0);
  auto [old2, new2] = v.noteViewport(0, 800, 2);
  EXPECT_EQ(old2, 2.0);
  EXPECT_EQ(new2, std::nullopt);
  EXPECT_EQ(v.areaWidth, 400);
  EXPECT_EQ(v.areaAspect, 2.0);
  EXPECT_EQ(v.pendingViewport->seq, 2);

  v.focusedTab = 3;
  v.noteTabClosed(4);
  EXPECT_EQ(v.focusedTab, 3);
  v.noteTabClosed(3);
  EXPECT_EQ(v.focusedTab, std::nullopt);

  v.noteControlCenter(true, "wifi");
  EXPECT_EQ(v.controlDetail, "wifi");
  v.noteControlCenter(false, "wifi");
  EXPECT_FALSE(v.wantsControlCenter);
  EXPECT_EQ(v.controlDetail, std::nullopt);

  DeviceNetwork wifi;
  wifi.interface = DeviceNetwork::Interface::wifi;
  EXPECT_TRUE(v.noteNetwork(wifi));
  EXPECT_FALSE(v.noteNetwork(wifi));
  wifi.isExpensive = true;
  EXPECT_TRUE(v.noteNetwork(wifi));

  v.notePointerVisible(false);
  EXPECT_TRUE(v.hidingCursor);
}

class Roster : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    build();
  }
};

TEST_F(Roster, ReadingThroughWithViewerLeavesADefaultRecord) {
  auto& core = engine->core();
  EXPECT_EQ(core.viewer(4), std::nullopt);
  auto network = core.withViewer(4, [](Viewer& v) { return v.network; });
  EXPECT_EQ(network, std::nullopt);
  EXPECT_EQ(core.viewer(4), Viewer{});
}

TEST_F(Roster, IdleForFourHoursHandsTheMacBackOnce) {
  std::vector<EngineStatus> statuses;
  engine->callbacks().onStatus = [&](const EngineStatus& s) { statuses.push_back(s); };
  int teardowns = 0;
  engine->core().hooks.clearDesktopShapeRequest = [&] { ++teardowns; };
  engine->core().hooks.viewersAbsent = note("viewersAbsent");
  engine->core().hooks.viewersPresent = note("viewersPresent");

  engine->viewersChanged(1);
  engine->viewersChanged(0);
  driver->runFor(std::chrono::hours(3));
  engine->viewersChanged(1);  // back within 4 hours: no teardown
  driver->runFor(std::chrono::hours(5));
  EXPECT_EQ(teardowns, 0);

  engine->viewersChanged(0);
  driver->runFor(std::chrono::hours(4) - std::chrono::seconds(1));
  EXPECT_EQ(teardowns, 0);
  driver->runUntilIdle();
  EXPECT_EQ(teardowns, 1);
  driver->runFor(std::chrono::hours(12));
  EXPECT_EQ(teardowns, 1);

  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses.back().viewers, 0);
  EXPECT_EQ(statuses[2].viewers, 1);
  EXPECT_EQ(journal.all(), (std::vector<std::string>{"viewersPresent", "viewersAbsent", "viewersPresent",
                                                     "viewersAbsent"}));
}

TEST_F(Roster, StopReplacesThePendingIdleTeardown) {
  int teardowns = 0;
  engine->core().hooks.clearDesktopShapeRequest = [&] { ++teardowns; };
  engine->viewersChanged(0);
  driver->runFor(std::chrono::hours(1));
  engine->stop();
  driver->runFor(std::chrono::hours(8));
  EXPECT_EQ(teardowns, 1);
}

TEST_F(Roster, DepartureRunsEveryStepInOrderAndTheRecordGoes) {
  auto& core = engine->core();
  channel->authenticate(1);
  core.withViewer(1, [](Viewer& v) { v.deviceId = "ipad"; });
  core.voiceHolder.set(1);
  std::vector<std::size_t> order;
  for (std::size_t i = 1; i < departureStepCount; ++i) {
    if (i == static_cast<std::size_t>(DepartureStep::voiceHolder)) continue;  // the hub's own
    core.hooks.departure[i] = [&order, i](ViewerId) { order.push_back(i); };
  }
  channel->onViewerGone(1);
  std::vector<std::size_t> expected;
  for (std::size_t i = 1; i < departureStepCount; ++i)
    if (i != static_cast<std::size_t>(DepartureStep::voiceHolder)) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(core.viewer(1), std::nullopt);
  EXPECT_EQ(core.voiceHolder.get(), std::nullopt);
}

TEST_F(Roster, DepartureOfAnotherViewerKeepsTheVoiceHolder) {
  engine->core().voiceHolder.set(2);
  channel->onViewerGone(1);
  EXPECT_EQ(engine->core().voiceHolder.get(), ViewerId{2});
}

TEST_F(Roster, DepartureStopsWhenTheEngineGoesMidway) {
  auto& core = engine->core();
  std::vector<std::string> steps;
  core.hooks.onDeparture(DepartureStep::folders, [&](ViewerId) {
    steps.push_back("folders");
    engine.reset();  // the application lets go of the engine
  });
  core.hooks.onDeparture(DepartureStep::windowShots, [&](ViewerId) { steps.push_back("windowShots"); });
  auto keep = channel;  // the channel outlives the engine
  keep->onViewerGone(1);
  EXPECT_EQ(steps, std::vector<std::string>{"folders"});
  keep->onViewerGone(1);  // a reaction after the engine is gone does nothing
  EXPECT_EQ(steps, std::vector<std::string>{"folders"});
}

TEST_F(Roster, TheSeatStaysWithTheDriversOtherConnection) {
  auto& core = engine->core();
  for (ViewerId id : {1, 2, 3}) channel->authenticate(id);
  core.withViewer(1, [](Viewer& v) { v.deviceId = "phone"; });
  core.withViewer(2, [](Viewer& v) { v.deviceId = "phone"; });
  core.withViewer(3, [](Viewer& v) { v.deviceId = "tablet"; });
  core.activeViewer.set(1);
  engine->viewerGone(1);
  EXPECT_EQ(core.activeViewer.get(), ViewerId{2});
  engine->viewerGone(2);
  EXPECT_EQ(core.activeViewer.get(), std::nullopt);
}

TEST_F(Roster, ConnectedDevicesAndDisconnecting) {
  auto& core = engine->core();
  channel->authenticate(11);
  channel->authenticate(12);
  channel->name(11, "iPhone de Ana");
  core.withViewer(11, [](Viewer& v) { v.deviceId = "phone-ana"; });
  core.activeViewer.set(12);

  auto devices = engine->connectedDevices();
  ASSERT_EQ(devices.size(), 2u);
  auto conductor = std::find_if(devices.begin(), devices.end(), [](auto& d) { return d.isConductor; });
  ASSERT_NE(conductor, devices.end());
  EXPECT_EQ(conductor->identity, "12");  // no device id: named by the connection
  // The route follows the address alone: a device that reported a cable still reads the home network's word.
  core.withViewer(11, [](Viewer& v) {
    DeviceNetwork cable;
    cable.interface = DeviceNetwork::Interface::wired;
    v.network = cable;
  });
  const auto wired = engine->connectedDevices();
  ASSERT_EQ(wired.size(), 2u);
  const auto ana = std::find_if(wired.begin(), wired.end(), [](auto& d) { return d.identity == "phone-ana"; });
  ASSERT_NE(ana, wired.end());
  EXPECT_EQ(ana->route, ConnectedDevice::Route::network);
  EXPECT_EQ(ana->menuTitle(false), "iPhone de Ana \u2014 app open \u00b7 Wi\u2011Fi");
  EXPECT_EQ(engine->conductorName(), std::nullopt);
  core.activeViewer.set(11);
  EXPECT_EQ(engine->conductorName(), "iPhone de Ana");

  engine->disconnectDevice("nobody");
  EXPECT_TRUE(channel->calls().empty());
  EXPECT_TRUE(logs().empty());
  engine->disconnectDevice("phone-ana");
  EXPECT_EQ(channel->calls(), std::vector<std::string>{"disconnect 11"});
  EXPECT_EQ(logs(), std::vector<std::string>{"aparelho removido · 1 conexão(ões) encerrada(s)"});
  engine->disconnect();
  EXPECT_EQ(channel->calls().back(), "disconnectAll");
}

TEST_F(Roster, ServerReportsReachTheirHooks) {
  std::vector<std::string> seen;
  engine->core().hooks.encodeHeldFrame = [&] { seen.push_back("drained"); };
  engine->core().hooks.viewerResumed = [&](ViewerId id) { seen.push_back("resumed " + std::to_string(id)); };
  engine->core().hooks.localGone = [&](ViewerId id) { seen.push_back("local gone " + std::to_string(id)); };
  channel->onDrained();
  channel->onResumed(3);
  channel->onLocalGone(4);
  EXPECT_EQ(seen, (std::vector<std::string>{"drained", "resumed 3", "local gone 4"}));
}

}  // namespace
}  // namespace corvane::test
