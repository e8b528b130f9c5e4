// The engine's one input injector and its default probes over the stand-in Mac.
#include <algorithm>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "EngineFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

namespace {

class EngineInput : public EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  void buildOnMac() {
    build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
  }
};

TEST_F(EngineInput, TheEngineMakesOneInjectorAndPressesKeysThroughIt) {
  buildOnMac();
  ASSERT_TRUE(engine->input());
  EXPECT_TRUE(engine->keyStroke("return", {KeyModifier::command}));
  EXPECT_FALSE(engine->keyStroke("nokey", {}));
  driver->runUntilIdle();
  auto posted = mac->postedEvents();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].event.integerField(platform::EventField::keyboardEventKeycode), 36);
  EXPECT_EQ(posted[0].event.flags, platform::EventFlags::command);
  EXPECT_EQ(posted[0].event.integerField(platform::EventField::eventSourceUserData), syntheticMarker);

  // The injector's log lines reach the engine's log.
  mac->inject("events.create.blank", {});
  engine->input()->magnify({10, 10}, 0.1, ScrollPhase::changed);
  driver->runUntilIdle();
  const auto lines = logs();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "gesto magnify nativo indisponível; usando Cmd+scroll"), lines.end());
}

TEST_F(EngineInput, DefaultProbesReadTheMac) {
  buildOnMac();
  const auto& c = engine->collaborators();
  ASSERT_TRUE(c.viewerInput.frontmostApp && c.viewerInput.focusReader && c.viewerInput.selectionReader &&
              c.viewerInput.precisionReader);
  auto front = c.viewerInput.frontmostApp();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleId, std::optional<std::string>("com.qorm.sim.TextPad"));
  EXPECT_EQ(c.viewerInput.precisionProbeLimit, 0.18);
  // The given readers are kept.
  auto given = collaborators();
  given.platform = mac->platform();
  given.viewerInput.frontmostApp = [] { return std::optional<FrontmostApp>(FrontmostApp{7, std::nullopt}); };
  auto other = Engine::make(ctx, testConfig(), std::move(given));
  EXPECT_EQ(other->collaborators().viewerInput.frontmostApp()->pid, 7);
}

// A device's keys queued behind a wait are its own: at most two seconds of
// them are kept, and none is posted once another device holds the seat; the
// new driver's key comes right after the wait.
TEST_F(EngineInput, ADevicesQueuedKeysAreBoundedAndDiscardedWhenTheSeatPasses) {
  buildOnMac();
  constexpr ViewerId phone = 1, tablet = 2;
  for (auto id : {phone, tablet}) channel->authenticate(id);
  engine->start();
  auto wait = []() -> boost::asio::awaitable<void> { co_await after(std::chrono::seconds(1)); };
  auto codes = [this] {
    std::vector<int64_t> out;
    for (const auto& p : mac->postedEvents())
      if (p.event.type == platform::EventType::keyDown)
        out.push_back(p.event.integerField(platform::EventField::keyboardEventKeycode));
    return out;
  };
  auto has = [this](std::string_view part) {
    const auto lines = logs();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };

  // Still driving: the oldest are dropped to the bound.
  engine->core().activeViewer.set(phone);
  engine->input()->hold(wait);
  for (int i = 0; i < 300; ++i) engine->handle(phone, ClientMessage{client::Key{"a", {}}});
  driver->runUntilIdle();
  EXPECT_EQ(codes().size(), InputInjector::maxPendingPerOwner);
  EXPECT_TRUE(has("entrada · 180 eventos antigos da conexão 1 descartados (fila cheia)"));

  // The seat passes while the keys wait: none of them reaches the Mac.
  mac->clearPostedEvents();
  engine->input()->hold(wait);
  for (int i = 0; i < 50; ++i) engine->handle(phone, ClientMessage{client::Key{"a", {}}});
  engine->core().activeViewer.set(tablet);
  const auto passed = HostClock::now();
  engine->handle(tablet, ClientMessage{client::Key{"b", {}}});
  driver->runUntilIdle();
  EXPECT_EQ(codes(), (std::vector<int64_t>{11}));
  ASSERT_FALSE(mac->postedEvents().empty());
  EXPECT_LE(mac->postedEvents().front().at - passed, std::chrono::milliseconds(1100));
  EXPECT_TRUE(has("entrada · 50 eventos pendentes da conexão 1 descartados: já não conduz o Mac"));
  engine->stop();
  driver->runFor(std::chrono::seconds(3));
}

// Keys and text a driver sent just before its link ended were the driver's
// when they arrived: they are posted after it left, unless another device
// holds the seat by then, the host itself sent it away, or it had lost the
// seat before it went. Each case queues behind one wait, so the departure
// comes first. Posted keys read as "#" and their code, typed text as itself.
TEST_F(EngineInput, ALeavingDriversQueuedKeysAndTextArePostedUnlessTheSeatMovedOn) {
  constexpr ViewerId phone = 1, tablet = 2, phoneAgain = 3;
  const std::string phoneSent = "#0hi#0", tabletSent = "#11";
  struct Case {
    const char* name;
    // Runs after the phone queued a key, a text and a key behind the wait.
    std::function<void(Engine&)> then;
    std::string posted;
  };
  const auto leave = [this](Engine& e, ViewerId id) {
    channel->leave(id);
    e.viewerGone(id);
  };
  const std::vector<Case> cases{
      {"left, seat free", [&](Engine& e) { leave(e, phone); }, phoneSent},
      // A key of a device that does not drive is refused as it arrives, before and after.
      {"left, another device's key", [&](Engine& e) {
         e.handle(tablet, ClientMessage{client::Key{"b", {}}});
         leave(e, phone);
         e.handle(tablet, ClientMessage{client::Key{"b", {}}});
       }, phoneSent},
      // A device's next command comes on a link of its own, which takes the seat.
      {"left, seat passed to the same device's other connection", [&](Engine& e) {
         e.core().withViewer(phoneAgain, [](Viewer& v) { v.deviceId = "phone"; });
         leave(e, phone);
         EXPECT_EQ(e.core().activeViewer.get(), std::optional<ViewerId>(phoneAgain));
       }, phoneSent},
      {"left, seat freed, then the same device's next link took it", [&](Engine& e) {
         leave(e, phone);
         e.core().withViewer(phoneAgain, [](Viewer& v) { v.deviceId = "phone"; });
         e.core().claimIfFree(phoneAgain);
         e.handle(phoneAgain, ClientMessage{client::Key{"return", {}}});
       }, phoneSent + "#36"},
      {"left, then another device took the free seat", [&](Engine& e) {
         leave(e, phone);
         e.core().claimIfFree(tablet);
         e.handle(tablet, ClientMessage{client::Key{"b", {}}});
       }, tabletSent},
      {"lost the seat, then left", [&](Engine& e) {
         e.core().activeViewer.set(tablet);
         leave(e, phone);
         e.handle(tablet, ClientMessage{client::Key{"b", {}}});
       }, tabletSent},
      {"sent away by the owner", [&](Engine& e) {
         e.disconnectDevice("phone");
         leave(e, phone);
       }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    channel = std::make_shared<RecordingChannel>();
    buildOnMac();
    for (auto id : {phone, tablet, phoneAgain}) channel->authenticate(id);
    engine->start();
    engine->core().withViewer(phone, [](Viewer& v) { v.deviceId = "phone"; });
    engine->core().activeViewer.set(phone);
    engine->input()->hold([]() -> boost::asio::awaitable<void> { co_await after(std::chrono::seconds(1)); });
    engine->handle(phone, ClientMessage{client::Key{"a", {}}});
    engine->handle(phone, ClientMessage{client::TypeText{"hi"}});
    engine->handle(phone, ClientMessage{client::Key{"a", {}}});
    c.then(*engine);
    driver->runUntilIdle();
    std::string posted;
    for (const auto& p : mac->postedEvents())
      if (p.event.type == platform::EventType::keyDown) {
        if (p.event.unicode.empty() || p.event.integerField(platform::EventField::keyboardEventKeycode) != 0)
          posted += "#" + std::to_string(p.event.integerField(platform::EventField::keyboardEventKeycode));
        else
          posted += std::string(p.event.unicode.begin(), p.event.unicode.end());
      }
    EXPECT_EQ(posted, c.posted);
    engine->stop();
    driver->runFor(std::chrono::seconds(3));
  }
}

// A departure may be handled on another thread (the heartbeat's sweep) while
// the driver's last message is between the request gate and its input: what
// that message queues is still the leaving driver's, typed with the seat free.
TEST_F(EngineInput, ADepartureHandledWhileTheDriversMessageIsUnderWayKeepsWhatItQueues) {
  constexpr ViewerId phone = 1;
  buildOnMac();
  channel->authenticate(phone);
  engine->start();
  engine->core().withViewer(phone, [](Viewer& v) { v.deviceId = "phone"; });
  engine->core().activeViewer.set(phone);
  // Runs after the gate let the message through and before its handler queues input.
  auto settle = engine->core().hooks.settlePrecision;
  bool left = false;
  engine->core().hooks.settlePrecision = [&, settle](ViewerId viewer, std::string_view reason) {
    if (settle) settle(viewer, reason);
    if (std::exchange(left, true)) return;
    channel->leave(phone);
    engine->viewerGone(phone);
  };
  engine->handle(phone, ClientMessage{client::TypeText{"hi"}});
  ASSERT_TRUE(left);
  EXPECT_EQ(engine->core().activeViewer.get(), std::nullopt);
  driver->runUntilIdle();
  std::string typed;
  for (const auto& p : mac->postedEvents())
    if (p.event.type == platform::EventType::keyDown) typed += std::string(p.event.unicode.begin(), p.event.unicode.end());
  EXPECT_EQ(typed, "hi");
  engine->stop();
  driver->runFor(std::chrono::seconds(3));
}

}  // namespace

}  // namespace corvane::test
