// Unlocking the stand-in Mac's screen for an allowed device: the whole road
// from handing over the password to every viewer hearing the new state, the
// refusals, the rounds and the cooldown, the display that sleeps, and the
// password typed only into the lock screen.
#include "UnlockFixture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

ClientMessage unlockMessage() { return ClientMessage{client::UnlockScreen{}}; }

TEST_F(UnlockTest, AnAllowedDeviceUnlocksTheScreenAndEveryViewerHearsIt) {
  mac->setLoginPassword("correct horse");
  ana(1);
  person(2, "iPhone do Rui", "dev-rui", kOtherKey);
  channel->makeLocal(3);

  // The device hands over the password; it becomes an allowed unlocker.
  say(1, ClientMessage{client::UnlockSecretSet{"s1", "correct horse"}});
  driver->runUntilIdle();
  ASSERT_EQ(to(1, "unlock_secret_result").size(), 1u);
  EXPECT_EQ(to(1, "unlock_secret_result")[0].at("ok"), true);
  EXPECT_EQ(grants, (UnlockGrants{{"dev-ana", kAnaKey}}));

  say(2, ClientMessage{client::LockScreen{}});
  driver->runUntilIdle();
  ASSERT_TRUE(mac->isLocked());
  EXPECT_TRUE(logged("iPhone do Rui pediu para bloquear o Mac · bloqueado"));
  EXPECT_TRUE(logged("zuro bloqueada"));

  say(1, unlockMessage());
  EXPECT_TRUE(unlock->unlocking());
  driver->runUntilIdle();

  EXPECT_FALSE(mac->isLocked());
  EXPECT_FALSE(unlock->unlocking());
  EXPECT_FALSE(lockState->locked());
  EXPECT_TRUE(logged("iPad da Ana desbloqueou o Mac na tentativa 1"));
  EXPECT_TRUE(logged("desbloqueio · tentativa 1 de 4 · zuro acesa · destravou · 1600 ms"));
  EXPECT_EQ(unlock->gate(), UnlockGate{});
  // Each viewer heard the lock and the unlock; only the allowed device may unlock.
  ASSERT_GE(lockStates(1).size(), 2u);
  EXPECT_EQ(lockStates(1).back(), std::make_pair(false, true));
  EXPECT_EQ(lockStates(1)[lockStates(1).size() - 2], std::make_pair(true, true));
  // (announced twice when the password was kept: by the keeper, then with the application's new grants)
  const std::vector<std::pair<bool, bool>> others{{false, false}, {false, false}, {true, false}, {false, false}};
  EXPECT_EQ(lockStates(2), others);
  EXPECT_EQ(lockStates(3), others);
  expectNowhere("correct horse");
}

TEST_F(UnlockTest, RefusedRequestsTypeNothing) {
  mac->setLoginPassword("pw");
  ASSERT_EQ(secret->store("pw"), std::nullopt);
  mac->lockScreen();
  driver->runUntilIdle();
  struct Row {
    std::string what;
    std::optional<std::string> deviceId, key;
    UnlockGrants grants;
    std::string line;
  };
  const std::vector<Row> rows{
      {"no device id", std::nullopt, kAnaKey, {{"dev-ana", kAnaKey}}, "iPad pediu o desbloqueio · sem id de aparelho · recusado"},
      {"no grant", "dev-ana", kAnaKey, {{"dev-rui", kAnaKey}},
       "iPad pediu o desbloqueio · aparelho não autorizado no painel · recusado"},
      {"key not proven", "dev-ana", std::nullopt, {{"dev-ana", kAnaKey}},
       "iPad pediu o desbloqueio · a chave do aparelho não foi provada nesta conexão · recusado"},
      {"another key", "dev-ana", kAnaKey, {{"dev-ana", kOtherKey}},
       "iPad pediu o desbloqueio · a chave deste aparelho não é a que o dono autorizou · recusado"},
  };
  ViewerId id = 0;
  for (const auto& r : rows) {
    lines.clear();
    person(++id, "iPad", r.deviceId, r.key);
    grants = r.grants;
    say(id, unlockMessage());
    driver->runUntilIdle();
    EXPECT_EQ(lines, std::vector<std::string>{r.line}) << r.what;
    EXPECT_TRUE(mac->isLocked()) << r.what;
    EXPECT_EQ(typedCharacters(), 0) << r.what;
    EXPECT_EQ(unlock->gate(), UnlockGate{}) << r.what;
  }

  // No password kept.
  ana(10);
  grants = {{"dev-ana", kAnaKey}};
  ASSERT_EQ(secret->clear(), std::nullopt);
  say(10, unlockMessage());
  driver->runUntilIdle();
  EXPECT_TRUE(logged("iPad da Ana pediu o desbloqueio · sem senha guardada no Mac"));
  EXPECT_EQ(typedCharacters(), 0);

  // A free screen.
  ownerTypes(u"pw\r");
  driver->runUntilIdle();
  ASSERT_FALSE(mac->isLocked());
  ASSERT_EQ(secret->store("pw"), std::nullopt);
  mac->clearJournal();
  say(10, unlockMessage());
  driver->runUntilIdle();
  EXPECT_TRUE(logged("iPad da Ana pediu o desbloqueio · a tela já está livre"));
  EXPECT_EQ(typedCharacters(), 0);
}

TEST_F(UnlockTest, AWrongKeptPasswordTriesFourRoundsThenCoolsDown) {
  mac->setLoginPassword("the real one");
  keychain->write(platform::HostUnlockSecret::service, platform::HostUnlockSecret::account, "stale one");
  ana();
  grants = {{"dev-ana", kAnaKey}};
  mac->lockScreen();
  driver->runUntilIdle();
  mac->clearJournal();

  const auto began = HostClock::now();
  say(1, unlockMessage());
  driver->runUntilIdle();
  EXPECT_TRUE(mac->isLocked());
  EXPECT_EQ(mac->journal("unlock.refused").size(), 4u);
  EXPECT_EQ(hostKeys(36), 4);                                // Return after each round
  EXPECT_EQ(hostKeys(0, platform::EventFlags::command), 3);  // the field cleared before rounds 2 to 4
  EXPECT_EQ(hostKeys(51), 3);
  EXPECT_EQ(HostClock::now() - began, 4 * (400ms + 1200ms));
  for (int attempt = 1; attempt <= 4; ++attempt)
    EXPECT_TRUE(logged("desbloqueio · tentativa " + std::to_string(attempt) +
                       " de 4 · zuro acesa · travado antes e depois · 1600 ms"))
        << attempt;
  EXPECT_TRUE(logged("iPad da Ana pediu o desbloqueio · a senha não passou em 4 tentativas · 30 s de espera"));
  EXPECT_FALSE(unlock->unlocking());
  EXPECT_EQ(unlock->gate().lastFailure, HostClock::now());

  // Ten seconds later: twenty to wait, nothing typed.
  driver->runFor(10s);
  mac->clearJournal();
  say(1, unlockMessage());
  driver->runUntilIdle();
  EXPECT_TRUE(logged("iPad da Ana pediu o desbloqueio · esperando 20 s depois da última falha"));
  EXPECT_EQ(typedCharacters(), 0);

  // After the cooldown, with the right password kept, it unlocks and the gate clears.
  driver->runFor(20s);
  keychain->write(platform::HostUnlockSecret::service, platform::HostUnlockSecret::account, "the real one");
  say(1, unlockMessage());
  driver->runUntilIdle();
  EXPECT_FALSE(mac->isLocked());
  EXPECT_EQ(unlock->gate(), UnlockGate{});
  expectNowhere("stale one");
  expectNowhere("the real one");
}

TEST_F(UnlockTest, ASecondRequestWhileOneRunsIsTurnedAway) {
  mac->setLoginPassword("pw");
  ASSERT_EQ(secret->store("pw"), std::nullopt);
  ana();
  grants = {{"dev-ana", kAnaKey}};
  mac->lockScreen();
  driver->runUntilIdle();

  say(1, unlockMessage());
  say(1, unlockMessage());
  std::optional<bool> third;
  unlock->startUnlock("Rodazi", "pw", [&](bool ok) { third = ok; });
  EXPECT_EQ(count("iPad da Ana pediu o desbloqueio · já estou tentando"), 1);
  EXPECT_TRUE(logged("Rodazi pediu o desbloqueio · já estou tentando"));
  EXPECT_EQ(third, false);
  driver->runUntilIdle();
  EXPECT_FALSE(mac->isLocked());
  EXPECT_EQ(hostKeys(36), 1);  // one unlock typed once
  EXPECT_EQ(unlock->gate(), UnlockGate{});
}

TEST_F(UnlockTest, TheOwnerUnlockingByHandEndsTheUnlockWithoutTyping) {
  mac->setLoginPassword("pw");
  mac->lockScreen();
  driver->runUntilIdle();
  unlock->startUnlock("iPad da Ana", "pw");
  driver->runFor(200ms);
  ownerTypes(u"pw\r");
  driver->runUntilIdle();
  EXPECT_FALSE(mac->isLocked());
  EXPECT_EQ(hostKeys(36), 0);
  for (const auto& e : mac->journal("event")) EXPECT_NE(e.detail.at("tap").as_string(), "hid");
  EXPECT_FALSE(lockState->locked());
  EXPECT_EQ(unlock->gate(), UnlockGate{});
  EXPECT_FALSE(unlock->unlocking());
}

// The loop's sleeps count a sleep of the Mac: a wake delay or a settle the Mac slept through is over at wake.
TEST_F(UnlockTest, TheRoundsWaitsCountASleepOfTheMac) {
  mac->setLoginPassword("pw");
  mac->lockScreen();
  driver->runUntilIdle();
  unlock->startUnlock("iPad da Ana", "pw");
  driver->runFor(100ms);
  EXPECT_EQ(hostKeys(36), 0);
  driver->sleepMachine(1s);  // the 0.4 s wake delay passes asleep
  driver->runFor(200ms);
  EXPECT_EQ(hostKeys(36), 1) << "typed at wake, 300 ms of waking time after the start";
  EXPECT_TRUE(unlock->unlocking());
  driver->sleepMachine(2s);  // and the 1.2 s settle
  driver->runFor(100ms);
  EXPECT_FALSE(unlock->unlocking());
  EXPECT_FALSE(mac->isLocked());
  EXPECT_TRUE(logged("iPad da Ana desbloqueou o Mac na tentativa 1"));
}

TEST_F(UnlockTest, ASleepingDisplayIsWokenBeforeTyping) {
  mac->setLoginPassword("pw");
  mac->lockScreen();
  driver->runUntilIdle();
  const auto main = mac->mainDisplay();

  // The display lights at the fifth wake request, a second in.
  mac->setDisplayAsleep(main, true);
  mac->inject("displays.declareActivity", platform::sim::Fault{-1, "", 4});
  std::optional<bool> ok;
  unlock->startUnlock("iPad da Ana", "pw", [&](bool r) { ok = r; });
  driver->runUntilIdle();
  // (seen lit at the next look, a quarter second later)
  EXPECT_TRUE(logged("desbloqueio · tela dormindo · acendeu em 1250 ms · agora digito"));
  EXPECT_TRUE(logged("desbloqueio · tentativa 1 de 4 · zuro acesa · destravou · 1600 ms"));
  EXPECT_EQ(ok, true);
  EXPECT_FALSE(mac->isLocked());

  // A display that never lights: twenty seconds of requests, then typing all the same.
  mac->lockScreen();
  mac->setDisplayAsleep(main, true);
  mac->clearFaults();
  mac->inject("displays.declareActivity", platform::sim::Fault{-1, "", -1});
  driver->runUntilIdle();
  ok.reset();
  const auto began = HostClock::now();
  unlock->startUnlock("iPad da Ana", "pw", [&](bool r) { ok = r; });
  driver->runUntilIdle();
  EXPECT_TRUE(logged("desbloqueio · tela dormindo · não acendeu em 20000 ms · digito assim mesmo"));
  EXPECT_EQ(HostClock::now() - began, 20s + 400ms + 1200ms);
  EXPECT_EQ(ok, true);
  EXPECT_TRUE(logged("desbloqueio · tentativa 1 de 4 · zuro dormindo · destravou · 1600 ms"));
}

TEST_F(UnlockTest, ASleepingDisplayOnAFreeScreenNeedsNoTyping) {
  mac->setDisplayAsleep(mac->mainDisplay(), true);
  std::optional<bool> ok;
  unlock->startUnlock("iPad da Ana", "pw", [&](bool r) { ok = r; });
  driver->runUntilIdle();
  EXPECT_TRUE(logged("desbloqueio · tela dormindo · não acendeu em 0 ms · digito assim mesmo"));
  EXPECT_TRUE(logged("desbloqueio · tentativa 1 de 4 · zuro dormindo · já estava livre · 0 ms"));
  EXPECT_EQ(ok, true);
  EXPECT_EQ(typedCharacters(), 0);
}

TEST_F(UnlockTest, ThePasswordIsTypedOnlyIntoTheLockScreen) {
  // The system reports a locked screen, but the lock screen is not up: the
  // notes window has the keyboard.
  mac->setLoginPassword("pw");
  mac->overrideSessionLockValue(true);
  const auto notes = *mac->windowNamed("Notes.txt");
  const auto before = mac->textOf(notes);
  ASSERT_TRUE(before);
  std::optional<bool> ok;
  unlock->startUnlock("iPad da Ana", "pw", [&](bool r) { ok = r; });
  driver->runUntilIdle();

  EXPECT_EQ(ok, false);
  EXPECT_EQ(mac->textOf(notes), before);  // neither typed into nor erased
  EXPECT_EQ(typedCharacters(), 0);
  EXPECT_EQ(hostKeys(0, platform::EventFlags::command), 0);
  EXPECT_EQ(count("desbloqueio · a senha da tela de bloqueio não está com o foco · nada digitado"), 4);
  expectNowhere("\"pw\"");
}

TEST_F(UnlockTest, TheAssistantsRequestTakesItsOwnPath) {
  mac->setLoginPassword("pw");
  ASSERT_EQ(secret->store("pw"), std::nullopt);
  person(7, "Rodazi", "dev-mac", kAnaKey, std::string(Viewer::agentRole));
  grants = {{"dev-mac", kAnaKey}};
  mac->lockScreen();
  driver->runUntilIdle();
  say(7, unlockMessage());
  driver->runUntilIdle();
  EXPECT_TRUE(logged("agent unlock path 7"));
  EXPECT_TRUE(mac->isLocked());
  EXPECT_EQ(typedCharacters(), 0);
}

TEST_F(UnlockTest, TheEngineGoingAwayEndsTheUnlockSilently) {
  mac->setLoginPassword("pw");
  mac->lockScreen();
  driver->runUntilIdle();
  bool called = false;
  unlock->startUnlock("iPad da Ana", "pw", [&](bool) { called = true; });
  driver->runFor(100ms);
  unlock.reset();
  driver->runUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_TRUE(mac->isLocked());
  EXPECT_EQ(typedCharacters(), 0);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST_F(UnlockTest, PasswordsBeyondAsciiAreTypedWhole) {
  const std::string password = "pão de açúcar 🔑";
  mac->setLoginPassword(password);
  mac->lockScreen();
  driver->runUntilIdle();
  std::optional<bool> ok;
  unlock->startUnlock("iPad da Ana", password, [&](bool r) { ok = r; });
  driver->runUntilIdle();
  EXPECT_EQ(ok, true);
  EXPECT_FALSE(mac->isLocked());
  expectNowhere("açúcar");
}

}  // namespace
}  // namespace corvane::test
