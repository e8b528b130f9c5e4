// The assistant's pause while the owner uses the Mac, on the stand-in Mac in
// virtual time; the owner-in-app verdict sent to the assistant; the devices'
// foreground reports; the end of the assistant's hold.
#include "CorvaneEngine/Sessions/PresenceKeeper.h"

#include <gtest/gtest.h>

#include "CorvaneEngine/Sessions/OwnerInputMonitor.h"
#include "SessionFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace {

using Kind = OwnerPresence::Change::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

// ---- The rules, as values ---------------------------------------------------------

TEST(OwnerPresenceRules, StepsFromEachPhase) {
  const auto t0 = HostClock::time_point{} + seconds(1000);
  OwnerPresence idle;
  OwnerPresence acting = idle.agentStarted(t0).first;
  ASSERT_EQ(acting.phase, OwnerPhase::agentActing);
  auto [held, paused] = acting.ownerInput(t0);
  ASSERT_EQ(paused, OwnerPresence::Change::paused());
  EXPECT_EQ(held.epoch, 1);
  EXPECT_EQ(held.heldSince, t0);

  struct Row {
    const char* what;
    OwnerPresence::Step step;
    OwnerPhase phase;
    OwnerPresence::Change change;
  };
  const std::vector<Row> rows{
      {"input while idle only notes the time", idle.ownerInput(t0), OwnerPhase::idle, {}},
      {"input while held does not pause again", held.ownerInput(t0 + seconds(3)), OwnerPhase::ownerHasMac, {}},
      {"a tick before the quiet time", held.tick(t0 + milliseconds(9500), false), OwnerPhase::ownerHasMac, {}},
      {"a tick at the quiet time", held.tick(t0 + seconds(10), false), OwnerPhase::agentActing,
       OwnerPresence::Change::resumed("quiet", 10)},
      {"a password field keeps the pause", held.tick(t0 + seconds(30), true), OwnerPhase::ownerHasMac, {}},
      {"a new turn while held", held.agentStarted(t0 + milliseconds(2600)), OwnerPhase::agentActing,
       OwnerPresence::Change::resumed("message", 3)},
      {"a turn ends while held", held.agentStopped(), OwnerPhase::idle, OwnerPresence::Change::ended()},
      {"a turn ends while acting", acting.agentStopped(), OwnerPhase::idle, {}},
      {"resume while acting", acting.resume("answer", t0, 0), OwnerPhase::agentActing, {}},
      {"an answer while held", held.resume("answer", t0 + milliseconds(400), 0), OwnerPhase::agentActing,
       OwnerPresence::Change::resumed("answer", 0)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.step.first.phase, r.phase) << r.what;
    EXPECT_EQ(r.step.second, r.change) << r.what;
  }
  EXPECT_EQ(idle.ownerInput(t0).first.lastOwnerInput, t0);
  EXPECT_EQ(held.ownerInput(t0 + seconds(3)).first.lastOwnerInput, t0 + seconds(3));

  // The grace after "continue" covers owner input up to its end, not after it.
  auto resumed = held.resume("continue", t0 + seconds(1), OwnerPresence::continueGraceSeconds).first;
  EXPECT_EQ(resumed.ownerInput(t0 + milliseconds(2900)).second.kind, Kind::none);
  EXPECT_EQ(resumed.ownerInput(t0 + seconds(3)).second.kind, Kind::paused);
}

// Every field after each step: a pause and a grace last only as long as their
// phase, and input swallowed by the grace is not remembered as the owner's.
TEST(OwnerPresenceRules, FieldsAfterEachStep) {
  const auto t = HostClock::time_point{} + seconds(500);
  OwnerPresence acting = OwnerPresence{}.agentStarted(t).first;
  OwnerPresence held = acting.ownerInput(t).first;
  OwnerPresence graced = held.resume("continue", t + seconds(4), OwnerPresence::continueGraceSeconds).first;
  ASSERT_EQ(graced.graceUntil, t + seconds(6));

  struct Row {
    const char* what;
    OwnerPresence::Step step;
    OwnerPresence want;
    OwnerPresence::Change change;
  };
  auto with = [](OwnerPresence p, auto edit) {
    edit(p);
    return p;
  };
  using P = OwnerPresence;
  const std::vector<Row> rows{
      {"input in the grace leaves even the input time", graced.ownerInput(t + milliseconds(5500)), graced, {}},
      {"input at the grace's end pauses and clears it", graced.ownerInput(t + seconds(6)),
       with(graced,
            [&](P& p) {
              p.phase = OwnerPhase::ownerHasMac;
              p.epoch = 2;
              p.lastOwnerInput = p.heldSince = t + seconds(6);
              p.graceUntil.reset();
            }),
       OwnerPresence::Change::paused()},
      {"a turn ending in the grace clears it", graced.agentStopped(),
       with(graced, [](P& p) { p.phase = OwnerPhase::idle, p.graceUntil.reset(); }), {}},
      {"a turn ending while held clears the pause", held.agentStopped(),
       with(held, [](P& p) { p.phase = OwnerPhase::idle, p.heldSince.reset(); }), OwnerPresence::Change::ended()},
      {"a new turn while held clears the pause", held.agentStarted(t + seconds(2)),
       with(held, [](P& p) { p.phase = OwnerPhase::agentActing, p.heldSince.reset(); }),
       OwnerPresence::Change::resumed("message", 2)},
      {"quiet resume clears the pause", held.tick(t + seconds(10), false),
       with(held, [](P& p) { p.phase = OwnerPhase::agentActing, p.heldSince.reset(); }),
       OwnerPresence::Change::resumed("quiet", 10)},
      {"an answer sets no grace", held.resume("answer", t + milliseconds(12500), 0),
       with(held, [](P& p) { p.phase = OwnerPhase::agentActing, p.heldSince.reset(); }),
       OwnerPresence::Change::resumed("answer", 13)},
      {"a turn ending while idle changes nothing", OwnerPresence{}.agentStopped(), OwnerPresence{}, {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.step.first, r.want) << r.what;
    EXPECT_EQ(r.step.second, r.change) << r.what;
  }
  // A later turn starts without the old grace: its first input pauses.
  auto again = graced.agentStopped().first.agentStarted(t + seconds(5)).first;
  EXPECT_EQ(again.ownerInput(t + milliseconds(5100)).second, OwnerPresence::Change::paused());

  EXPECT_EQ(held.resumesAt(), t + seconds(10));
  EXPECT_EQ(held.ownerInput(t + seconds(4)).first.resumesAt(), t + seconds(14));
  EXPECT_EQ(acting.resumesAt(), std::nullopt);
  EXPECT_TRUE(held.isHeld());
  EXPECT_FALSE(graced.isHeld());
}

TEST(OwnerPresenceRules, PhasesReadFromTheirCaseNamesOnly) {
  for (auto phase : {OwnerPhase::idle, OwnerPhase::agentActing, OwnerPhase::ownerHasMac})
    EXPECT_EQ(ownerPhaseFrom(rawValue(phase)), phase);
  EXPECT_EQ(rawValue(OwnerPhase::ownerHasMac), "ownerHasMac");
  for (const char* raw : {"", "Idle", "owner_has_mac", "ownerhasmac", "agentActing "})
    EXPECT_EQ(ownerPhaseFrom(raw), std::nullopt) << raw;
}

TEST(OwnerPresenceRules, OwnerInAppAndCompanionPresence) {
  OwnerInApp app;
  EXPECT_TRUE(app.isAway({}));
  app = app.with(1, false).with(2, true);
  EXPECT_TRUE(app.isAway({1}));
  EXPECT_FALSE(app.isAway({1, 2}));
  EXPECT_FALSE(app.forgetting(1).isAway({1}));

  const auto t0 = HostClock::time_point{} + seconds(5000);
  LocalPresence local;
  local.lastOwnerInput = t0 - seconds(119);
  const auto open = local.with(7, true, t0 - seconds(500));
  struct Row {
    const char* what;
    LocalPresence presence;
    std::vector<ViewerId> locals;
    bool locked;
    bool present;
  };
  auto touched = [](LocalPresence p, seconds ago, HostClock::time_point now) {
    p.lastOwnerInput = now - ago;
    return p;
  };
  auto interacted = [](LocalPresence p, seconds ago, HostClock::time_point now) {
    p.lastInteraction = now - ago;
    return p;
  };
  const std::vector<Row> rows{
      {"chat open, owner touched 119 s ago", open, {7}, false, true},
      {"chat open, owner touched 120 s ago", touched(open, seconds(120), t0), {7}, false, false},
      {"chat open, screen locked", open, {7}, true, false},
      {"no companion connected", open, {}, false, false},
      {"chat open on a companion that left", open, {8}, false, false},
      {"chat closed, interaction 179 s ago", interacted(local, seconds(179), t0), {7}, false, true},
      {"chat closed, interaction 180 s ago", interacted(local, seconds(180), t0), {7}, false, false},
      {"owner never touched the Mac", interacted(LocalPresence{}, seconds(1), t0), {7}, false, false},
  };
  for (const auto& r : rows) EXPECT_EQ(r.presence.isPresent(r.locals, r.locked, t0), r.present) << r.what;
  EXPECT_FALSE(open.forgetting(7).chatOpen.count(7));
  // Opening the panel counts as an interaction; closing it does not.
  EXPECT_EQ(open.lastInteraction, t0 - seconds(500));
  EXPECT_EQ(open.with(7, false, t0).lastInteraction, t0 - seconds(500));
  EXPECT_FALSE(open.with(7, false, t0).chatOpen.count(7));
  EXPECT_EQ(LocalPresence::ownerIdleLimit, seconds(120));
  EXPECT_EQ(LocalPresence::interactionWindow, seconds(180));
}

// ---- The pause on the stand-in Mac ------------------------------------------------------

class PresenceKeeperTest : public SessionTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<PresenceKeeper> keeper;
  std::shared_ptr<OwnerInputMonitor> monitor;
  bool moves = true;
  bool local = false;
  int released = 0;
  int mics = 0;
  std::vector<OwnerPhase> reported;
  std::vector<std::pair<Kind, OwnerPhase>> noted;
  PresenceKeeper::Hooks hooks;

  void SetUp() override {
    SessionTest::SetUp();
    hooks.movesCursor = [this] { return moves; };
    hooks.releasePress = [this] { ++released; };
    hooks.secureInput = [this] { return OwnerInputMonitor::secureInput(*mac); };
    hooks.onOwnerPresence = [this](const OwnerPresence& p) { reported.push_back(p.phase); };
    hooks.noteCopilot = [this](const OwnerPresence::Change& c, const OwnerPresence& previous) {
      noted.emplace_back(c.kind, previous.phase);
    };
    hooks.localIsPresent = [this] { return local; };
    hooks.reviewMic = [this] { ++mics; };
  }

  void build() {
    keeper = PresenceKeeper::make(core(), hooks);
    OwnerInputMonitor::Entries entries;
    entries.ownerInput = [weak = std::weak_ptr(keeper)] {
      if (auto k = weak.lock()) k->ownerInput();
    };
    monitor = OwnerInputMonitor::watch(mac, entries);
  }

  void ownerMoves(double x, double y) {
    platform::Event e;
    e.type = platform::EventType::mouseMoved;
    e.location = {x, y};
    mac->ownerEvent(e);
    driver->poll();
  }
  void ownerClicks(double x, double y) {
    for (auto type : {platform::EventType::leftMouseDown, platform::EventType::leftMouseUp}) {
      platform::Event e;
      e.type = type;
      e.location = {x, y};
      e.setIntegerField(platform::EventField::mouseEventClickState, 1);
      mac->ownerEvent(e);
    }
    driver->poll();
  }

  std::vector<boost::json::object> events(ViewerId id) const { return of(id, "agent_event"); }
};

TEST_F(PresenceKeeperTest, OwnersMousePausesTheAssistantAndTenQuietSecondsResumeIt) {
  connect(1, "iPad da Ana");
  connectAgent(9);
  build();
  keeper->agentStarted();
  EXPECT_EQ(core().presence.get(), OwnerPhase::agentActing);

  ownerMoves(300, 300);
  EXPECT_EQ(core().presence.get(), OwnerPhase::ownerHasMac);
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(keeper->tickerRunning());
  EXPECT_TRUE(logged("dono no mouse/teclado · Rodazi em espera"));
  for (ViewerId id : {1, 9}) {
    auto got = events(id);
    ASSERT_EQ(got.size(), 1u) << id;
    EXPECT_EQ(textOf(got[0], "kind"), "paused");
    EXPECT_FALSE(got[0].contains("text") || got[0].contains("id") || got[0].contains("image"));
  }

  // While held, the assistant's acting messages are refused at the gate.
  say(9, ClientMessage{client::Tap{10, 10}});
  ASSERT_FALSE(of(9, "error").empty());
  EXPECT_EQ(textOf(of(9, "error").back(), "message"), Engine::ownerActiveText);

  // More input 4 s later moves the resume time; nothing is sent for it.
  driver->runFor(seconds(4));
  ownerMoves(310, 300);
  driver->runFor(milliseconds(9500));
  EXPECT_EQ(core().presence.get(), OwnerPhase::ownerHasMac) << "13.5 s after the first move, 9.5 s of quiet";
  EXPECT_EQ(events(1).size(), 1u);

  driver->runFor(milliseconds(500));
  EXPECT_EQ(core().presence.get(), OwnerPhase::agentActing);
  for (ViewerId id : {1, 9}) {
    auto got = events(id);
    ASSERT_EQ(got.size(), 2u) << id;
    EXPECT_EQ(textOf(got[1], "kind"), "resumed");
    EXPECT_EQ(textOf(got[1], "text"), "quiet");
    EXPECT_EQ(textOf(got[1], "id"), "14");
  }
  EXPECT_TRUE(logged("Rodazi retoma após 14 s (quiet)"));
  EXPECT_FALSE(keeper->tickerRunning());
  EXPECT_EQ(reported, (std::vector<OwnerPhase>{OwnerPhase::ownerHasMac, OwnerPhase::agentActing}));
  EXPECT_EQ(noted.back(), std::make_pair(Kind::resumed, OwnerPhase::ownerHasMac));

  // The ticker is gone: time passes without another event.
  driver->runFor(seconds(60));
  EXPECT_EQ(events(1).size(), 2u);
}

TEST_F(PresenceKeeperTest, OwnerInputWhileIdleOrWithoutThePointerChangesNothingButTheTime) {
  connect(1, "iPad da Ana");
  build();
  ownerMoves(300, 300);
  EXPECT_EQ(keeper->state().phase, OwnerPhase::idle);
  EXPECT_TRUE(keeper->state().lastOwnerInput);
  EXPECT_TRUE(events(1).empty());
  EXPECT_FALSE(keeper->tickerRunning());
  EXPECT_TRUE(reported.empty());

  // Where the assistant's input does not move the real pointer, the owner never pauses it.
  moves = false;
  keeper->agentStarted();
  ownerMoves(320, 300);
  EXPECT_EQ(keeper->state().phase, OwnerPhase::agentActing);
  EXPECT_TRUE(events(1).empty());
  EXPECT_EQ(released, 0);
}

TEST_F(PresenceKeeperTest, HostsOwnEventsAreNotTheOwners) {
  connect(1, "iPad da Ana");
  build();
  keeper->agentStarted();
  auto e = mac->createMouseEvent(platform::EventType::mouseMoved, {200, 200}, platform::MouseButton::left);
  ASSERT_TRUE(e);
  mac->post(platform::TapLocation::hid, *e);
  driver->poll();
  EXPECT_EQ(keeper->state().phase, OwnerPhase::agentActing);
  EXPECT_TRUE(events(1).empty());
}

TEST_F(PresenceKeeperTest, APasswordFieldWithTheKeyboardKeepsThePause) {
  // A login sheet with a password field on top of the default Mac.
  auto scene = boost::json::parse(platform::sim::SimMac::defaultSceneText()).as_object();
  boost::json::object field{{"role", "AXTextField"}, {"subrole", "AXSecureTextField"}, {"frame", {20, 60, 200, 24}}};
  boost::json::object window{{"number", 700}, {"title", "Sign in"}, {"bounds", {400, 300, 300, 160}},
                             {"key", true}, {"elements", boost::json::array{field}}};
  boost::json::object app{{"bundleId", "com.example.vault"}, {"name", "Vault"}, {"path", "/Applications/Vault.app"},
                          {"running", {{"pid", 777}, {"frontmost", true}}}, {"windows", boost::json::array{window}}};
  auto& apps = scene["apps"].as_array();
  apps.insert(apps.begin(), app);
  ASSERT_FALSE(mac->loadScene(scene));
  connect(1, "iPad da Ana");
  build();
  keeper->agentStarted();

  ownerClicks(500, 370);  // into the password field
  ASSERT_TRUE(OwnerInputMonitor::secureInput(*mac));
  EXPECT_EQ(keeper->state().phase, OwnerPhase::ownerHasMac);
  driver->runFor(seconds(30));
  EXPECT_EQ(keeper->state().phase, OwnerPhase::ownerHasMac);
  EXPECT_TRUE(keeper->tickerRunning());

  ownerClicks(200, 300);  // out of it, into the text editor's document
  ASSERT_FALSE(OwnerInputMonitor::secureInput(*mac));
  driver->runFor(seconds(10));
  EXPECT_EQ(keeper->state().phase, OwnerPhase::agentActing);
  EXPECT_EQ(textOf(events(1).back(), "text"), "quiet");
}

TEST_F(PresenceKeeperTest, GraceAfterContinueThenPauseAgain) {
  connect(1, "iPad da Ana");
  build();
  keeper->agentStarted();
  ownerMoves(300, 300);
  driver->runFor(seconds(1));
  keeper->continueNow();
  EXPECT_EQ(textOf(events(1).back(), "text"), "continue");
  EXPECT_EQ(textOf(events(1).back(), "id"), "1");
  EXPECT_FALSE(keeper->tickerRunning());

  driver->runFor(milliseconds(1500));
  ownerMoves(305, 300);
  EXPECT_EQ(keeper->state().phase, OwnerPhase::agentActing) << "inside the 2 s grace";
  driver->runFor(milliseconds(600));
  ownerMoves(310, 300);
  EXPECT_EQ(keeper->state().phase, OwnerPhase::ownerHasMac);
  EXPECT_EQ(keeper->state().epoch, 2);
  EXPECT_EQ(events(1).size(), 3u);
}

TEST_F(PresenceKeeperTest, TurnEndOrNewTurnWhileHeld) {
  connect(1, "iPad da Ana");
  build();

  // A turn that ends while held: logged, nothing sent, the ticker stops.
  keeper->agentStarted();
  ownerMoves(300, 300);
  keeper->agentStopped();
  EXPECT_TRUE(logged("espera da Rodazi encerrada"));
  EXPECT_EQ(events(1).size(), 1u);
  EXPECT_FALSE(keeper->tickerRunning());
  EXPECT_EQ(core().presence.get(), OwnerPhase::idle);
  EXPECT_EQ(reported.back(), OwnerPhase::idle);

  // A new turn while held resumes with "message".
  keeper->agentStarted();
  ownerMoves(300, 310);
  driver->runFor(seconds(3));
  keeper->agentStarted();
  EXPECT_EQ(textOf(events(1).back(), "kind"), "resumed");
  EXPECT_EQ(textOf(events(1).back(), "text"), "message");
  EXPECT_EQ(textOf(events(1).back(), "id"), "3");
  EXPECT_FALSE(keeper->tickerRunning());
}

TEST_F(PresenceKeeperTest, ReleasedKeeperStopsItsTicker) {
  connect(1, "iPad da Ana");
  build();
  keeper->agentStarted();
  ownerMoves(300, 300);
  keeper.reset();
  monitor.reset();
  driver->runFor(seconds(20));
  EXPECT_EQ(events(1).size(), 1u);
  EXPECT_EQ(core().presence.get(), OwnerPhase::ownerHasMac);
}

// ---- The owner-in-app verdict ------------------------------------------------------------

TEST_F(PresenceKeeperTest, VerdictIsSentWhenItChangesAndToANewcomer) {
  build();
  connectAgent(9);
  keeper->ownerPresenceChanged(9);  // no humans, no companion: away
  ASSERT_EQ(of(9, "owner_presence").size(), 1u);
  EXPECT_EQ(of(9, "owner_presence")[0].at("away"), true);
  EXPECT_TRUE(logged("dono fora do app · ela acompanha pela tela de bloqueio"));

  keeper->ownerPresenceChanged(std::nullopt);  // nothing changed: nothing sent
  EXPECT_EQ(of(9, "owner_presence").size(), 1u);

  connect(1, "iPad da Ana");
  keeper->ownerPresenceChanged(1);  // a human in the foreground
  ASSERT_EQ(of(9, "owner_presence").size(), 2u);
  EXPECT_EQ(of(9, "owner_presence")[1].at("away"), false);
  EXPECT_TRUE(logged("dono no app"));
  EXPECT_TRUE(of(1, "owner_presence").empty()) << "only the assistant's connections are told";

  say(1, ClientMessage{client::Presence{false}});  // the app went to the background
  ASSERT_EQ(of(9, "owner_presence").size(), 3u);
  EXPECT_EQ(of(9, "owner_presence")[2].at("away"), true);

  local = true;  // the companion sees the owner at the Mac
  keeper->ownerPresenceChanged(std::nullopt);
  EXPECT_EQ(of(9, "owner_presence")[3].at("away"), false);
  EXPECT_EQ(mics, 5);
}

TEST_F(PresenceKeeperTest, PresenceFromAViewerThatLeftLeavesNoTrace) {
  build();
  connectAgent(9);
  connect(1, "iPad da Ana");
  connect(2, "iPhone da Ana");
  say(2, ClientMessage{client::Presence{false}});
  EXPECT_EQ(keeper->ownerInApp().background, (std::set<ViewerId>{2}));
  EXPECT_EQ(keeper->lastVerdict(), false);

  channel->close(1);
  engine->viewerGone(1);
  EXPECT_EQ(keeper->lastVerdict(), true) << "the one human left is in the background";
  // Its background report arrives after it left.
  keeper->presence(1, false);
  EXPECT_EQ(keeper->ownerInApp().background, (std::set<ViewerId>{2}));

  // A departure forgets the flag; the assistant's own reports are not a person's.
  say(9, ClientMessage{client::Presence{false}});
  EXPECT_EQ(keeper->ownerInApp().background, (std::set<ViewerId>{2}));
  channel->close(2);
  engine->viewerGone(2);
  EXPECT_TRUE(keeper->ownerInApp().background.empty());
}

// ---- The end of the assistant's hold ----------------------------------------------------------

class HoldTest : public PresenceKeeperTest {
 protected:
  std::vector<std::string> calls;
  void SetUp() override {
    PresenceKeeperTest::SetUp();
    hooks.tab = [](int64_t tab) -> std::optional<PresenceKeeper::FoundTab> {
      if (tab == 4) return PresenceKeeper::FoundTab{std::string("Safari")};
      if (tab == 5) return PresenceKeeper::FoundTab{};
      return std::nullopt;
    };
    hooks.setFocus = [this](ViewerId id, int64_t tab) {
      calls.push_back("focus " + std::to_string(id) + " " + std::to_string(tab));
    };
    hooks.activate = [this](int64_t tab) -> boost::asio::awaitable<void> {
      calls.push_back("activate " + std::to_string(tab));
      co_return;
    };
    hooks.broadcastHolding = [this] { calls.push_back("holding"); };
    build();
    connectAgent(9);
  }
  void hold(std::optional<int64_t> lastFocus) {
    keeper->agentHold().with([&](PresenceKeeper::AgentHold& h) {
      h.isHolding = true;
      h.lastFocus = lastFocus;
      h.cancelTimer = [this] { calls.push_back("cancel"); };
    });
  }
};

TEST_F(HoldTest, WorkMessageEndsTheHoldAndGivesTheFocusBack) {
  hold(4);
  say(9, ClientMessage{client::Keyframe{}});
  driver->runUntilIdle();
  EXPECT_EQ(calls, (std::vector<std::string>{"cancel", "focus 9 4", "holding", "activate 4"}));
  EXPECT_TRUE(logged("Rodazi voltou a 'Safari'"));
  EXPECT_EQ(core().activeViewer.get(), ViewerId(9));
  EXPECT_FALSE(keeper->agentHold().get().isHolding);

  // No longer holding: another work message changes nothing.
  calls.clear();
  say(9, ClientMessage{client::Keyframe{}});
  driver->runUntilIdle();
  EXPECT_TRUE(calls.empty());
}

TEST_F(HoldTest, WithoutAFocusToGiveBackTheAssistantSimplyGoesOn) {
  struct Row {
    const char* what;
    std::optional<int64_t> lastFocus;
    std::optional<int64_t> focused;  // the assistant's record already has a tab
    std::string line;
    std::vector<std::string> calls;
  };
  const std::vector<Row> rows{
      {"no last focus", std::nullopt, std::nullopt, "Rodazi voltou ao trabalho", {"cancel", "holding"}},
      {"the tab is gone", 11, std::nullopt, "Rodazi voltou ao trabalho", {"cancel", "holding"}},
      {"already focused", 4, 6, "Rodazi voltou ao trabalho", {"cancel", "holding"}},
      {"a tab without an app", 5, std::nullopt, "Rodazi voltou a 'Zuro'", {"cancel", "focus 9 5", "holding", "activate 5"}},
  };
  for (const auto& r : rows) {
    calls.clear();
    lines.clear();
    core().withViewer(9, [&](Viewer& v) { v.focusedTab = r.focused; });
    hold(r.lastFocus);
    keeper->resumeFromHold(9);
    driver->runUntilIdle();
    EXPECT_EQ(calls, r.calls) << r.what;
    EXPECT_TRUE(logged(r.line)) << r.what;
  }
}

}  // namespace
}  // namespace corvane::test
