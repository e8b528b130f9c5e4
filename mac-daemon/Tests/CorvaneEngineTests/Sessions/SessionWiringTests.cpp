// The presence components joined to one engine the way the engine builds
// them, on the stand-in Mac: hellos through the hello desk, the companion's
// chat, the owner's own mouse, and the persons' switches.
#include <gtest/gtest.h>

#include "CorvaneEngine/Sessions/AwakeSwitches.h"
#include "CorvaneEngine/Sessions/CompanionViewer.h"
#include "CorvaneEngine/Sessions/DeviceRequests.h"
#include "CorvaneEngine/Sessions/HelloDesk.h"
#include "CorvaneEngine/Sessions/OwnerInputMonitor.h"
#include "CorvaneEngine/Sessions/OwnerReturn.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "SessionFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace {

using std::chrono::seconds;

class SessionWiringTest : public SessionTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  platform::Platform platform = mac->platform();
  std::shared_ptr<PresenceKeeper> presence;
  std::shared_ptr<CompanionViewer> companion;
  std::shared_ptr<AwakeSwitches> awake;
  std::shared_ptr<DeviceRequests> requests;
  std::shared_ptr<OwnerReturn> ownerReturn;
  std::shared_ptr<OwnerInputMonitor> monitor;
  std::unique_ptr<HelloDesk> desk;
  std::vector<bool> wantedLid;

  void SetUp() override {
    SessionTest::SetUp();
    engine->callbacks().onLidAwakeWanted = [this](bool on) { wantedLid.push_back(on); };
    auto& core = engine->core();
    std::weak_ptr<Engine> weak = engine;

    awake = AwakeSwitches::make(core, engine->sleepGuard(),
                                {.deviceCount = [weak] {
                                   auto e = weak.lock();
                                   return e ? static_cast<int64_t>(e->connectedDevices().size()) : 0;
                                 }});
    presence = PresenceKeeper::make(
        core, {.movesCursor = [] { return true; },
               .secureInput = [ax = platform.accessibility] { return ax && OwnerInputMonitor::secureInput(*ax); },
               .localIsPresent = [this] { return companion && companion->localIsPresent(); }});
    companion = CompanionViewer::make(
        core, {.hostName = "Estúdio",
               .screenLocked = [] { return false; },
               .ownerPresenceChanged = [this](std::optional<ViewerId> n) { presence->ownerPresenceChanged(n); }});
    requests = DeviceRequests::make(core);
    ownerReturn = OwnerReturn::make(core, platform.displays, platform.eventTap, {});
    monitor = OwnerInputMonitor::watch(
        platform.eventTap, {.ownerTouchedMac = [this] { companion->ownerTouchedMac(); },
                            .ownerInput = [this] { presence->ownerInput(); },
                            .ownerMovedMouse = [this](platform::Point p) { ownerReturn->ownerMovedMouse(p); },
                            .ownerAtTheMac = [this](HostClock::time_point at) { ownerReturn->ownerAtTheMac(at); }});
    desk = std::make_unique<HelloDesk>(
        core, HelloDesk::Welcome{.lidAwakeSupported = [this] { return awake->lidAwakeSupported(); },
                                 .helloLocal = [this](ViewerId id, const std::optional<std::string>& device,
                                                      const std::optional<std::string>& deviceId) {
                                   companion->helloLocal(id, device, deviceId);
                                 },
                                 .stayAwakeOption = [this] { return awake->stayAwakeOption(); },
                                 .personMainExtras = [this](ViewerId id) {
                                   awake->refreshDeviceCount();
                                   awake->welcomeExtras(id);
                                 },
                                 .ownerPresenceChanged = [this](ViewerId id) { presence->ownerPresenceChanged(id); }});
  }

  void hello(ViewerId id, std::string host, std::optional<std::string> role, std::string device) {
    client::Hello h;
    h.token = testConfig().token;
    h.device = device;
    h.deviceId = "dev-" + device;
    h.role = std::move(role);
    h.protocolVersion = 4;
    channel->place(id, {ViewerTransport::websocket, std::move(host), std::nullopt});
    say(id, ClientMessage{h});
  }
};

TEST_F(SessionWiringTest, AssistantIsPausedByTheOwnersMouseAndToldWhereTheOwnerIs) {
  awake->setLidAwakeSupported(true);
  awake->setLidAwake(true);
  hello(9, "127.0.0.1", "agent", "Rodazi");
  ASSERT_EQ(of(9, "owner_presence").size(), 1u);
  EXPECT_EQ(of(9, "owner_presence")[0].at("away"), true);

  hello(1, "192.168.1.9", std::nullopt, "iPad");
  EXPECT_EQ(wantedLid, std::vector<bool>{true});
  EXPECT_EQ(of(1, "stay_awake_state").size(), 1u);
  EXPECT_EQ(of(1, "lid_awake_state").size(), 1u);
  EXPECT_EQ(of(9, "owner_presence").back().at("away"), false);
  say(1, ClientMessage{client::Presence{false}});
  EXPECT_EQ(of(9, "owner_presence").back().at("away"), true);

  // The companion's open chat with the owner at the Mac: reachable again.
  hello(5, "::1", "local", "Rodazi no Mac");
  ASSERT_TRUE(channel->isLocal(5));
  platform::Event move;
  move.type = platform::EventType::mouseMoved;
  move.location = {400, 400};
  mac->ownerEvent(move);
  driver->poll();
  say(5, ClientMessage{client::LocalPanels{{}, true}});
  EXPECT_EQ(of(9, "owner_presence").back().at("away"), false);

  // The assistant acts; the owner's mouse pauses it and 10 quiet seconds resume it.
  presence->agentStarted();
  mac->ownerEvent(move);
  driver->poll();
  EXPECT_EQ(textOf(of(1, "agent_event").back(), "kind"), "paused");
  say(9, ClientMessage{client::Key{}});
  EXPECT_EQ(textOf(of(9, "error").back(), "message"), Engine::ownerActiveText);
  driver->runFor(seconds(10));
  EXPECT_EQ(textOf(of(1, "agent_event").back(), "kind"), "resumed");
  EXPECT_EQ(textOf(of(1, "agent_event").back(), "id"), "10");
  EXPECT_TRUE(of(5, "agent_event").empty()) << "the broadcast reaches authenticated viewers";

  // The iPad leaves: the lid hold is let go.
  channel->close(1);
  engine->viewerGone(1);
  EXPECT_EQ(wantedLid, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace corvane::test
