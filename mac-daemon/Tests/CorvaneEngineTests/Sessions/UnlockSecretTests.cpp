// Keeping the unlock password a device hands over: who may, the limit on
// wrong passwords (which a restart does not lift), one check at a time, the
// answers, the device's own grant, and the password never leaving the check.
#include <pthread.h>

#include <cstdio>
#include <future>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/ThreadPriority.h"
#include "UnlockFixture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

ClientMessage handOver(std::string id, std::string password) {
  return ClientMessage{client::UnlockSecretSet{std::move(id), std::move(password)}};
}

struct Answer {
  bool ok = false;
  std::string error;  // empty when absent
  std::optional<int64_t> retryIn;
  bool operator==(const Answer&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << (a.ok ? "ok" : "failed") << " " << a.error << " " << (a.retryIn ? std::to_string(*a.retryIn) : "-");
}

class UnlockSecretTest : public UnlockTest {
 protected:
  std::shared_ptr<platform::MemoryAccountPassword> account =
      std::make_shared<platform::MemoryAccountPassword>("correct horse");

  void SetUp() override {
    UnlockTest::SetUp();
    secret = std::make_shared<platform::HostUnlockSecret>(keychain, account);
  }

  std::vector<Answer> answers(ViewerId id) const {
    std::vector<Answer> out;
    for (const auto& o : to(id, "unlock_secret_result")) {
      Answer a;
      a.ok = o.at("ok").as_bool();
      if (auto* e = o.if_contains("error")) a.error = std::string(e->as_string());
      if (auto* r = o.if_contains("retryIn")) a.retryIn = r->to_number<int64_t>();
      out.push_back(a);
    }
    return out;
  }
  Answer lastAnswer(ViewerId id) const {
    auto all = answers(id);
    EXPECT_FALSE(all.empty());
    return all.empty() ? Answer{} : all.back();
  }
};

TEST_F(UnlockSecretTest, OnlyAPersonsProvenConnectionMayHandItOver) {
  struct Row {
    std::string what;
    std::optional<std::string> deviceId, key, role;
    UnlockGrants grants;
    std::string reason;
  };
  const std::vector<Row> rows{
      {"the assistant", "dev-mac", kAnaKey, std::string(Viewer::agentRole), {}, "não é a conexão principal de uma pessoa"},
      {"a pane", "dev-ana", kAnaKey, std::string(Viewer::paneRole), {}, "não é a conexão principal de uma pessoa"},
      {"no device id", std::nullopt, kAnaKey, std::nullopt, {}, "sem id de aparelho"},
      {"key not proven", "dev-ana", std::nullopt, std::nullopt, {}, "a chave do aparelho não foi provada nesta conexão"},
      {"granted another key", "dev-ana", kAnaKey, std::nullopt, {{"dev-ana", kOtherKey}},
       "a chave deste aparelho não é a que o dono autorizou"},
  };
  ViewerId id = 0;
  for (const auto& r : rows) {
    lines.clear();
    person(++id, "iPad", r.deviceId, r.key, r.role);
    grants = r.grants;
    say(id, handOver("r" + std::to_string(id), "correct horse"));
    driver->runUntilIdle();
    EXPECT_EQ(answers(id), (std::vector<Answer>{Answer{false, "not_allowed", {}}})) << r.what;
    EXPECT_EQ(to(id, "unlock_secret_result")[0].at("id").as_string(), "r" + std::to_string(id)) << r.what;
    EXPECT_EQ(lines, std::vector<std::string>{"senha do desbloqueio · iPad · recusada · " + r.reason}) << r.what;
  }
  // Refusals neither check the password nor count as failures.
  EXPECT_EQ(account->checks(), 0);
  EXPECT_TRUE(keeper->attempts().failures.empty());
  EXPECT_FALSE(secret->isStored());
}

TEST_F(UnlockSecretTest, TheRightPasswordIsKeptAndTheDeviceMayThenUnlock) {
  ana();
  mac->lockScreen();
  driver->runUntilIdle();
  ASSERT_EQ(lockStates(1).back(), std::make_pair(true, false));

  say(1, handOver("s1", "correct horse"));
  driver->runUntilIdle();
  EXPECT_EQ(answers(1), (std::vector<Answer>{Answer{true, "", {}}}));
  EXPECT_EQ(secret->read(), "correct horse");
  EXPECT_TRUE(logged("senha do desbloqueio · iPad da Ana · conferindo na conta do Mac"));
  EXPECT_TRUE(logged("senha do desbloqueio · iPad da Ana · conferida e guardada no chaveiro do Mac"));
  EXPECT_TRUE(logged("Can unlock · iPad da Ana · ligado pelo aparelho depois da senha conferida"));
  EXPECT_EQ(storedGrants, (std::vector<std::optional<UnlockGrant>>{UnlockGrant{"dev-ana", kAnaKey}}));
  EXPECT_EQ(lockStates(1).back(), std::make_pair(true, true));
  EXPECT_FALSE(keeper->storing());

  // Again later: already allowed, nothing new for the application.
  lines.clear();
  say(1, handOver("s2", "correct horse"));
  driver->runUntilIdle();
  EXPECT_EQ(lastAnswer(1), (Answer{true, "", {}}));
  EXPECT_TRUE(logged("Can unlock · iPad da Ana · já estava ligado"));
  EXPECT_EQ(storedGrants.back(), std::nullopt);
  expectNowhere("correct horse");
}

TEST_F(UnlockSecretTest, FailuresAreAnsweredAndLogged) {
  struct Row {
    std::string what;
    UnlockSecret::Store store;
    Answer answer;
    std::string line;
  };
  using F = UnlockSecret::Failure;
  auto failing = [](F f) { return UnlockSecret::Store([f](std::string_view) { return std::optional<F>(f); }); };
  const std::vector<Row> rows{
      {"wrong password", failing({F::Kind::wrongPassword, 0, {}}), {false, "wrong_password", {}},
       "não é a da conta do Mac · nada guardado"},
      {"another copy's item", failing({F::Kind::keptByAnotherCopy, -25299, {}}), {false, "not_saved", {}},
       "não guardada · item de outra cópia do host: -25299"},
      {"keychain", failing({F::Kind::keychain, -36, {}}), {false, "not_saved", {}}, "não guardada · chaveiro: -36"},
      {"directory", failing({F::Kind::directory, 0, "node unreachable"}), {false, "not_saved", {}},
       "não guardada · diretório: node unreachable"},
      {"anything else", [](std::string_view) -> std::optional<F> { throw std::runtime_error("boom"); },
       {false, "not_saved", {}}, "não guardada · std::runtime_error"},
  };
  for (const auto& r : rows) {
    auto [error, detail] = UnlockSecret::storeUnlockSecret("pw", r.store);
    ASSERT_TRUE(error) << r.what;
    EXPECT_EQ(text(*error), r.answer.error) << r.what;
  }
  // Through the engine: each failure answered, logged and counted.
  ViewerId id = 0;
  for (const auto& r : rows) {
    UnlockSecret::Services us;
    us.store = r.store;
    us.lockState = lockState;
    us.runBlocking = [](std::function<void()> job) { job(); };
    keeper = UnlockSecret::make(engine->core(), std::move(us));
    lines.clear();
    person(++id, "iPad da Ana", "dev-ana", kAnaKey);
    say(id, handOver("x", "pw"));
    driver->runUntilIdle();
    EXPECT_EQ(answers(id), std::vector<Answer>{r.answer}) << r.what;
    EXPECT_TRUE(logged("senha do desbloqueio · iPad da Ana · " + r.line)) << r.what;
    EXPECT_EQ(keeper->attempts().failures.size(), 1u) << r.what;
    EXPECT_TRUE(storedGrants.empty()) << r.what;
  }
}

TEST_F(UnlockSecretTest, FiveWrongPasswordsWaitWithoutChecking) {
  ana();
  const auto first = HostClock::now();
  for (int i = 0; i < 5; ++i) {
    say(1, handOver("w" + std::to_string(i), "wrong " + std::to_string(i)));
    driver->runUntilIdle();
    EXPECT_EQ(lastAnswer(1), (Answer{false, "wrong_password", {}})) << i;
    driver->runFor(10s);
  }
  EXPECT_EQ(account->checks(), 5);
  // The sixth waits until the oldest of the five is fifteen minutes old.
  lines.clear();
  say(1, handOver("w5", "correct horse"));
  driver->runUntilIdle();
  const int64_t wait = 900 - std::chrono::duration_cast<std::chrono::seconds>(HostClock::now() - first).count();
  EXPECT_EQ(wait, 850);
  EXPECT_EQ(lastAnswer(1), (Answer{false, "too_many_tries", wait}));
  EXPECT_EQ(lines, std::vector<std::string>{"senha do desbloqueio · iPad da Ana · 5 erradas em 15 min · esperar 850 s"});
  EXPECT_EQ(account->checks(), 5);
  EXPECT_FALSE(secret->isStored());

  // Once the oldest is fifteen minutes old, the right password goes through and the count is clear.
  driver->runFor(850s);
  say(1, handOver("w6", "correct horse"));
  driver->runUntilIdle();
  EXPECT_EQ(lastAnswer(1), (Answer{true, "", {}}));
  EXPECT_TRUE(keeper->attempts().failures.empty());
  EXPECT_TRUE(attemptsFile->empty());
}

TEST_F(UnlockSecretTest, ARestartDoesNotLiftTheLimit) {
  ana();
  for (int i = 0; i < 5; ++i) {
    say(1, handOver("w", "wrong"));
    driver->runUntilIdle();
  }
  ASSERT_EQ(attemptsFile->size(), 5u);
  driver->runFor(60s);

  // A new engine over the same saved failures.
  keeper = makeKeeper();
  say(1, handOver("again", "correct horse"));
  driver->runUntilIdle();
  EXPECT_EQ(lastAnswer(1), (Answer{false, "too_many_tries", 840}));
  EXPECT_EQ(account->checks(), 5);
}

TEST_F(UnlockSecretTest, TheSavedFailuresLiveInAnOwnerOnlyFile) {
  auto folder = std::filesystem::temp_directory_path() / ("vorn-unlock-attempts-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  auto file = UnlockSecret::AttemptsFile::at(folder / "unlock-attempts.json");
  EXPECT_TRUE(file.load().empty());  // none yet

  const auto now = HostClock::wallNow();
  std::vector<HostClock::WallTime> failures{now - 100s, now - 10s};
  file.save(failures);
  auto back = file.load();
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_LT(std::chrono::abs(back[i] - failures[i]), std::chrono::milliseconds(1)) << i;
  auto perms = std::filesystem::status(folder / "unlock-attempts.json").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);

  // A damaged file reads as no failures rather than failing the engine.
  ASSERT_FALSE(Files::writeAtomically(folder / "unlock-attempts.json", "{not json"));
  EXPECT_TRUE(file.load().empty());
  std::filesystem::remove_all(folder);
}

TEST_F(UnlockSecretTest, ACorrectPasswordForgetsEarlierFailures) {
  ana();
  for (int i = 0; i < 3; ++i) {
    say(1, handOver("w", "wrong"));
    driver->runUntilIdle();
  }
  EXPECT_EQ(keeper->attempts().failures.size(), 3u);
  say(1, handOver("ok", "correct horse"));
  driver->runUntilIdle();
  EXPECT_EQ(lastAnswer(1), (Answer{true, "", {}}));
  EXPECT_TRUE(keeper->attempts().failures.empty());
}

TEST_F(UnlockSecretTest, OneCheckAtATime) {
  // The check runs away from the engine's thread; hold it until the second request came.
  std::vector<std::function<void()>> held;
  UnlockSecret::Services us;
  us.store = [this](std::string_view password) { return secret->store(password); };
  us.lockState = lockState;
  us.runBlocking = [&](std::function<void()> job) { held.push_back(std::move(job)); };
  keeper = UnlockSecret::make(engine->core(), std::move(us));
  ana();
  say(1, handOver("a", "correct horse"));
  say(1, handOver("b", "correct horse"));
  driver->runUntilIdle();
  EXPECT_EQ(answers(1), (std::vector<Answer>{Answer{false, "busy", {}}}));
  EXPECT_TRUE(logged("senha do desbloqueio · iPad da Ana · outra conferência em curso"));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(keeper->storing());
  held[0]();
  driver->runUntilIdle();
  EXPECT_EQ(answers(1).back(), (Answer{true, "", {}}));
  EXPECT_EQ(to(1, "unlock_secret_result").back().at("id"), "a");
  EXPECT_FALSE(keeper->storing());
  // A busy answer is not a failure.
  EXPECT_TRUE(keeper->attempts().failures.empty());
}

TEST_F(UnlockSecretTest, AnEngineGoneBeforeTheCheckEndsAnswersNothing) {
  std::vector<std::function<void()>> held;
  UnlockSecret::Services us;
  us.store = [this](std::string_view password) { return secret->store(password); };
  us.runBlocking = [&](std::function<void()> job) { held.push_back(std::move(job)); };
  keeper = UnlockSecret::make(engine->core(), std::move(us));
  ana();
  say(1, handOver("a", "correct horse"));
  keeper.reset();
  ASSERT_EQ(held.size(), 1u);
  held[0]();
  driver->runUntilIdle();
  // The password was still checked and kept; nobody was answered.
  EXPECT_EQ(secret->read(), "correct horse");
  EXPECT_TRUE(answers(1).empty());
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST_F(UnlockSecretTest, SavedFailuresFromAClockSetBackStillCount) {
  // Saved while the calendar read an hour later than it does now.
  const auto later = HostClock::wallNow() + std::chrono::hours(1);
  *attemptsFile = std::vector<HostClock::WallTime>(5, later);
  keeper = makeKeeper();
  ana();
  say(1, ClientMessage{client::UnlockSecretSet{"a", "correct horse"}});
  driver->runUntilIdle();
  auto all = to(1, "unlock_secret_result");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].at("error").as_string(), "too_many_tries");
  EXPECT_EQ(all[0].at("retryIn").to_number<int64_t>(), 900);
  EXPECT_EQ(account->checks(), 0);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// In real time: the person waits on the password's check, so it runs on a thread of its own at
// the user-initiated level, away from the engine's threads.
class UnlockStoreLevel : public UnlockSecretTest {
 protected:
  UnlockStoreLevel() { driver.reset(); }
};

TEST_F(UnlockStoreLevel, TheCheckRunsOnAThreadAtTheUserInitiatedLevel) {
  ASSERT_FALSE(HostClock::isVirtual());
  struct Seen {
    std::string name;
    int nice = 99;
  };
  auto checked = std::make_shared<std::promise<Seen>>();
  UnlockSecret::Services us;
  us.store = [this, checked](std::string_view password) {
    char buf[16] = {};
    ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
    checked->set_value(Seen{buf, ThreadPriority::currentNice()});
    return secret->store(password);
  };
  us.lockState = lockState;
  keeper = UnlockSecret::make(engine->core(), std::move(us));
  ana();
  say(1, handOver("a", "correct horse"));
  auto seen = checked->get_future();
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto s = seen.get();
  EXPECT_EQ(s.name, "vorn.unlock-sto");  // a thread name holds 15 bytes
  EXPECT_EQ(s.nice, ThreadPriority::niceFor(QueuePriority::userInitiated));
  // The answer comes back on the engine's context.
  for (int i = 0; i < 3000 && answers(1).empty(); ++i) ctx.run_for(std::chrono::milliseconds(10));
  EXPECT_EQ(answers(1), (std::vector<Answer>{Answer{true, "", {}}}));
}

}  // namespace
}  // namespace corvane::test
