// The screen lock as the engine follows and announces it, locking at a
// device's request, and waking the display for remote input.
#include "UnlockFixture.h"

namespace corvane::test {
namespace {

TEST_F(UnlockTest, TheSystemsAnswerReadsOnlyABooleanLockFlag) {
  struct Row {
    std::string what;
    std::optional<platform::PropertyValue> value;  // none: the key as the Mac keeps it
    bool lock;
    bool locked;
  };
  const std::vector<Row> rows{
      {"unlocked, no key", std::nullopt, false, false},
      {"locked", std::nullopt, true, true},
      {"key missing while locked", platform::PropertyValue{}, true, false},
      {"a number", platform::PropertyValue{int64_t(1)}, true, false},
      {"a text", platform::PropertyValue{std::string("true")}, true, false},
      {"false", platform::PropertyValue{false}, true, false},
  };
  for (const auto& r : rows) {
    auto m = platform::sim::SimMac::withDefaultScene(ctx);
    if (r.lock) m->lockScreen();
    if (r.value) m->overrideSessionLockValue(*r.value);
    EXPECT_EQ(LockState::readScreenLocked(m.get()), r.locked) << r.what;
  }
  mac->lockScreen();
  mac->inject("lock.session", {});
  EXPECT_FALSE(lockState->readScreenLocked());  // no session at all
  EXPECT_FALSE(LockState::readScreenLocked(nullptr));
}

TEST_F(UnlockTest, StartTakesTheSystemsStateWithoutAnnouncing) {
  ana();
  mac->lockScreen();
  driver->runUntilIdle();
  auto sentBefore = to(1, "lock_state").size();
  ASSERT_EQ(sentBefore, 1u);
  LockState::Services ls;
  ls.screenLock = mac->platform().screenLock;
  LockState fresh(engine->core(), std::move(ls));
  EXPECT_FALSE(fresh.locked());
  fresh.observeLockState();
  EXPECT_TRUE(fresh.locked());
  EXPECT_EQ(to(1, "lock_state").size(), sentBefore);
}

TEST_F(UnlockTest, OnlyAChangeIsLoggedAndAnnounced) {
  ana(1);
  lines.clear();
  presenceChecks = 0;
  lockState->setLocked(true);
  lockState->setLocked(true);
  EXPECT_EQ(count("zuro bloqueada"), 1);
  EXPECT_EQ(lockStates(1), (std::vector<std::pair<bool, bool>>{{true, false}}));
  EXPECT_EQ(presenceChecks, 1);

  // The system's notices reach the state.
  mac->lockScreen();
  driver->runUntilIdle();
  EXPECT_EQ(lockStates(1).size(), 1u);
  ownerTypes(u"x\r");  // wrong: stays locked
  driver->runUntilIdle();
  mac->setLoginPassword("pw");
  ownerTypes(u"pw\r");
  driver->runUntilIdle();
  EXPECT_FALSE(lockState->locked());
  EXPECT_EQ(count("zuro desbloqueada"), 1);
  EXPECT_EQ(lockStates(1), (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
}

TEST_F(UnlockTest, EachViewerIsToldWhetherItMayUnlock) {
  int storedLookups = 0;
  bool stored = false;
  LockState::Services ls;
  ls.holdsUnlockKey = [this](ViewerId id) { return holdsUnlockKey(id); };
  ls.secretStored = [&] {
    ++storedLookups;
    return stored;
  };
  LockState state(engine->core(), std::move(ls));

  ana(1);                                                 // allowed, proven
  person(2, "iPad velho", "dev-ana", kOtherKey);          // same device, another key
  person(3, "iPhone do Rui", "dev-rui", std::nullopt);    // no proven key
  person(4, "Companheiro", "dev-ana", kAnaKey);           // the companion on the Mac
  channel->makeLocal(4);
  channel->makeAccountless(5);                            // no lock state at all
  grants = {{"dev-ana", kAnaKey}};

  state.announceLockState();
  EXPECT_EQ(storedLookups, 1);  // asked only for the viewer that holds the key
  stored = true;
  state.announceLockState();
  std::vector<std::pair<bool, bool>> expect1{{false, false}, {false, true}};
  std::vector<std::pair<bool, bool>> never{{false, false}, {false, false}};
  EXPECT_EQ(lockStates(1), expect1);
  EXPECT_EQ(lockStates(2), never);
  EXPECT_EQ(lockStates(3), never);
  EXPECT_EQ(lockStates(4), never);
  EXPECT_TRUE(to(5, "lock_state").empty());
  EXPECT_EQ(state.stateFor(1).canUnlock, true);
  EXPECT_EQ(state.stateFor(4).canUnlock, false);

  // With no grants left, the allowed device is told at once.
  grants.clear();
  state.announceLockState();
  EXPECT_EQ(lockStates(1).back(), std::make_pair(false, false));
}

TEST_F(UnlockTest, RemoteInputWakesTheDisplayOnlyWhileLocked) {
  lockState->wakeDisplayIfLocked();
  EXPECT_TRUE(mac->journal("display.activity").empty());

  mac->lockScreen();
  driver->runUntilIdle();
  mac->setDisplayAsleep(mac->mainDisplay(), true);
  lockState->wakeDisplayIfLocked();
  auto activity = mac->journal("display.activity");
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].detail.at("name"), "Vorn: entrada remota");
  EXPECT_FALSE(mac->isAsleep(mac->mainDisplay()));

  mac->inject("displays.declareActivity", {});
  lockState->wakeDisplayIfLocked();
  EXPECT_TRUE(logged("não consegui declarar atividade para acordar o display"));
}

TEST_F(UnlockTest, ADeviceLocksTheScreen) {
  person(1, "Rodazi", "dev-mac", std::nullopt, std::string(Viewer::agentRole));
  say(1, ClientMessage{client::LockScreen{}});
  driver->runUntilIdle();
  EXPECT_TRUE(mac->isLocked());
  EXPECT_TRUE(logged("Rodazi pediu para bloquear o Mac · bloqueado"));
  EXPECT_TRUE(lockState->locked());

  ownerTypes(u"\r");
  mac->setLoginPassword("pw");
  ownerTypes(u"pw\r");
  driver->runUntilIdle();
  ASSERT_FALSE(mac->isLocked());
  mac->inject("lock.now", platform::sim::Fault{-1});
  channel->authenticate(2);
  say(2, ClientMessage{client::LockScreen{}});
  driver->runUntilIdle();
  EXPECT_FALSE(mac->isLocked());
  EXPECT_TRUE(logged("dispositivo pediu para bloquear o Mac · não consegui"));
}

}  // namespace
}  // namespace corvane::test
