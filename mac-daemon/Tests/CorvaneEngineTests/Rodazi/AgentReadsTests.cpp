// Her reads through the engine in virtual time: calendar and reminder
// requests over a fake store, her questions to a judge whose answers the test
// scripts, and the skills service's reports and rescans over a fake service.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "../Agent/AgentRunnerFixture.h"
#include "../Agent/FakeAgentWorker.h"
#include "../Sessions/SessionFixture.h"
#include "CorvaneCore/Support/SkillsReport.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/JudgeShadow.h"
#include "CorvaneEngine/Rodazi/PersonalData/PersonalDataStore.h"
#include "CorvaneEngine/Rodazi/ProviderKeyStore.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"
#include "JudgeTestKit.h"
#include "platform/SecretStore.h"
#include "platform/SystemVersion.h"

namespace corvane::test {
namespace agent_reads_test {

using namespace std::chrono_literals;
constexpr ViewerId phone = 1, unnamed = 2, her = 3;

// Answers every request with the next scripted result, after a virtual delay.
class ScriptedStore final : public PersonalDataStore {
 public:
  std::vector<std::pair<PersonalResult, HostClock::duration>> script;
  std::vector<PersonalRequest> asked;
  boost::asio::awaitable<PersonalResult> perform(PersonalRequest request) override {
    asked.push_back(request);
    auto [result, delay] = script.at(asked.size() - 1);
    if (delay > HostClock::duration::zero()) co_await after(delay);
    co_return result;
  }
};

// A judge whose yes-or-no answers take a virtual while; verdicts come from the script kit.
class SlowNoulJudge final : public Judging {
 public:
  HostClock::duration takes = 812ms;
  JudgeOutcome<NoulAnswer> answer = NoulAnswer{true, 0.75};
  std::optional<std::string> unavailable;
  std::shared_ptr<judge_test::ScriptedJudge> verdicts = std::make_shared<judge_test::ScriptedJudge>();

  std::string_view sourceName() const override { return "slow"; }
  std::optional<std::string> unavailability() const override { return unavailable; }
  boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> judge(std::string text, std::vector<JudgeOption> o) override {
    co_return co_await verdicts->judge(std::move(text), std::move(o));
  }
  boost::asio::awaitable<JudgeOutcome<NoulAnswer>> noul(std::string, std::string) override {
    co_await after(takes);
    co_return answer;
  }
};

// The skills service as far as the engine sees it: new apps noticed, reports and installs told.
class FakeSkills final : public SkillsService {
 public:
  std::vector<HostClock::time_point> noticed;
  std::vector<std::vector<SkillApp>> apps;
  boost::asio::awaitable<std::optional<SkillsReport>> noticeNewApps(std::vector<SkillApp> seen) override {
    noticed.push_back(HostClock::now());
    apps.push_back(std::move(seen));
    co_return std::nullopt;
  }
  void publish(const SkillsReport& report) const { changed(report); }
  void installs() const { installedChanged(); }
};

class AgentReadsTest : public SessionTest {
 protected:
  judge_test::Scratch scratch;
  std::shared_ptr<FakeAgentWorker> worker = std::make_shared<FakeAgentWorker>();
  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
  std::shared_ptr<SlowNoulJudge> judge = std::make_shared<SlowNoulJudge>();
  std::shared_ptr<JudgeShadow> shadow;
  std::vector<SkillsReport> reports;

  void SetUp() override { build(true); }

  void build(bool withShadow, bool withStore = true) {
    Engine::Collaborators c;
    channel = std::make_shared<SessionChannel>();
    c.server = channel;
    c.sleepAssertions = assertions;
    c.assistant.agentWorker = worker;
    if (withStore) c.assistant.personalData = store;
    shadow = withShadow ? JudgeShadow::make(
                              ctx.get_executor(), judge, [] { return JudgeOptions::fixed(); },
                              scratch.dir / "judge.jsonl", std::nullopt,
                              [] { return std::optional<std::string>(); })
                        : nullptr;
    c.assistant.judgeShadow = shadow;
    engine.reset();
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().onSkillsReport = [this](const SkillsReport& r) { reports.push_back(r); };
    connect(phone, "iPhone", std::nullopt, "phone-1");
    channel->markAuthed(unnamed, 4);
    connectAgent(her);
  }

  void askPersonal(ViewerId from, std::string id, PersonalRequest request) {
    say(from, client::Personal{std::move(id), std::move(request)});
  }
  std::vector<boost::json::object> judgeAnswers(ViewerId id) const { return of(id, "judge"); }
  void askJudge(ViewerId from, JudgeRequest request, std::string id = "j1") {
    say(from, client::Judge{std::move(id), std::move(request)});
  }
};

// ---- Calendars and reminders --------------------------------------------------------------

TEST_F(AgentReadsTest, AFailureIsLoggedCutAndSentWhole) {
  const std::string message(150, 'x');
  store->script.emplace_back(PersonalResult::failure(message), 0s);
  askPersonal(phone, "p1", PersonalRequest{PersonalRequest::Calendars{}});
  EXPECT_TRUE(logged("dados pessoais · calendars · iPhone"));
  driver->runFor(1s);
  EXPECT_TRUE(logged("dados pessoais · calendars falhou · " + std::string(120, 'x')));
  auto answers = of(phone, "personal");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("id"), "p1");

  // Characters as a person counts them: 119 plain ones then an "e" with its combining accent make
  // 120, kept whole, and nothing after them.
  const std::string accented = "e\xcc\x81";
  store->script.emplace_back(PersonalResult::failure(std::string(119, 'y') + accented + "zz"), 0s);
  askPersonal(phone, "p2", PersonalRequest{PersonalRequest::Calendars{}});
  driver->runFor(1s);
  EXPECT_TRUE(logged("dados pessoais · calendars falhou · " + std::string(119, 'y') + accented));
  EXPECT_EQ(answers[0].at("error").as_string(), message) << boost::json::serialize(answers[0]);
}

TEST_F(AgentReadsTest, AnUnnamedViewerIsADeviceAndOneIdAskedTwiceIsAnsweredTwice) {
  store->script.emplace_back(PersonalResult{PersonalResult::Removed{"r-1"}}, 2s);
  store->script.emplace_back(PersonalResult{PersonalResult::Calendars{}}, 0s);
  askPersonal(unnamed, "same", PersonalRequest{PersonalRequest::DeleteReminder{"r-1"}});
  askPersonal(unnamed, "same", PersonalRequest{PersonalRequest::ReminderLists{}});
  EXPECT_TRUE(logged("dados pessoais · delete reminder · dispositivo"));
  EXPECT_TRUE(logged("dados pessoais · reminder lists · dispositivo"));
  driver->runFor(5s);
  auto answers = of(unnamed, "personal");
  ASSERT_EQ(answers.size(), 2u);
  // Each is answered when its own call returns: the quick one first.
  auto expected = [](const PersonalResult& result) {
    auto o = result.json();
    o["type"] = "personal";
    o["id"] = "same";
    return o;
  };
  EXPECT_EQ(answers[0], expected(PersonalResult{PersonalResult::Calendars{}}));
  EXPECT_EQ(answers[1], expected(PersonalResult{PersonalResult::Removed{"r-1"}}));
  EXPECT_EQ(store->asked.size(), 2u);
}

TEST_F(AgentReadsTest, WithoutAStoreTheRequestIsStillAnsweredOnce) {
  build(true, false);
  askPersonal(phone, "p1", PersonalRequest{PersonalRequest::Reminders{}});
  driver->runFor(1s);
  auto answers = of(phone, "personal");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("error").as_string(), "calendars and reminders are not available on this Mac");
  EXPECT_TRUE(logged("dados pessoais · reminders falhou · calendars and reminders are not available on this Mac"));
}

TEST_F(AgentReadsTest, ARequestWhoseEngineGoesIsNotAnswered) {
  store->script.emplace_back(PersonalResult{PersonalResult::Calendars{}}, 5s);
  askPersonal(phone, "p1", PersonalRequest{PersonalRequest::Calendars{}});
  driver->runFor(1s);
  const auto sent = sentCount();
  engine.reset();
  driver->runFor(10s);
  EXPECT_EQ(sentCount(), sent);
}

// ---- The judge ----------------------------------------------------------------------------

TEST_F(AgentReadsTest, WithoutAJudgeSheHearsSoAndADeviceHearsNothing) {
  build(false);
  askJudge(her, JudgeRequest{JudgeRequest::Status{}}, "s");
  askJudge(her, JudgeRequest{JudgeRequest::Turn{}}, "t");
  askJudge(her, JudgeRequest{JudgeRequest::Noul{"state", "question?"}}, "n");
  askJudge(phone, JudgeRequest{JudgeRequest::Status{}}, "p");
  driver->runFor(1s);
  auto answers = judgeAnswers(her);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].at("id"), "s");
  EXPECT_EQ(answers[0].at("available"), false);
  EXPECT_EQ(answers[0].at("reason"), "no judge on this Mac");
  EXPECT_EQ(answers[1].at("error"), "no judge on this Mac");
  EXPECT_EQ(answers[2].at("error"), "no judge on this Mac");
  EXPECT_TRUE(judgeAnswers(phone).empty());
}

TEST_F(AgentReadsTest, AYesIn812MillisecondsIsLoggedWithTheQuestionCutAt60) {
  const std::string question = std::string(58, 'q') + "çãoXYZ";  // 64 characters, two of them two bytes long
  askJudge(her, JudgeRequest{JudgeRequest::Noul{"AXWindow \"Mail\"", question}});
  askJudge(phone, JudgeRequest{JudgeRequest::Noul{"s", "q"}}, "from-phone");
  driver->runFor(2s);
  auto answers = judgeAnswers(her);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("answer"), true);
  EXPECT_EQ(answers[0].at("ms"), 812);
  EXPECT_EQ(answers[0].at("source"), "slow");
  EXPECT_TRUE(logged("juiz: \"" + std::string(58, 'q') + "çã\" \u2192 sim · 812 ms")) << lines.back();
  EXPECT_TRUE(judgeAnswers(phone).empty());

  judge->answer = NoulAnswer{false, std::nullopt};
  judge->takes = 40ms;
  askJudge(her, JudgeRequest{JudgeRequest::Noul{"s", "short"}});
  driver->runFor(1s);
  EXPECT_TRUE(logged("juiz: \"short\" \u2192 não · 40 ms"));
  judge->answer = JudgeError::noKey();
  askJudge(her, JudgeRequest{JudgeRequest::Noul{"s", "fails"}});
  driver->runFor(1s);
  EXPECT_EQ(judgeAnswers(her).back().at("error").as_string(), JudgeError::noKey().description());
}

TEST_F(AgentReadsTest, StatusCarriesTheJudgesOwnReason) {
  judge->unavailable = "no TypeSafe key";
  askJudge(her, JudgeRequest{JudgeRequest::Status{}});
  driver->runFor(1s);
  judge->unavailable.reset();
  askJudge(her, JudgeRequest{JudgeRequest::Status{}});
  driver->runFor(1s);
  auto answers = judgeAnswers(her);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].at("available"), false);
  EXPECT_EQ(answers[0].at("reason"), "no TypeSafe key");
  EXPECT_EQ(answers[1].at("available"), true);
}

TEST_F(AgentReadsTest, TheRunningTurnsVerdictOrNoneWithinThreeSeconds) {
  // No turn runs.
  askJudge(her, JudgeRequest{JudgeRequest::Turn{}}, "none");
  driver->runFor(1s);
  ASSERT_EQ(judgeAnswers(her).size(), 1u);
  EXPECT_EQ(judgeAnswers(her)[0].at("error"), "no verdict for the running turn");

  // A turn judged in 1 s is answered; one that takes 5 s is not.
  worker->running = true;
  judge->verdicts->push(judge_test::verdictOf("mail_send"), 1s);
  shadow->observe(AgentActivity(AgentActivity::Kind::turnStarted, "turn-1", "manda o email"));
  askJudge(her, JudgeRequest{JudgeRequest::Turn{}}, "quick");
  driver->runFor(4s);
  auto answers = judgeAnswers(her);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].at("turn"), "turn-1");
  EXPECT_EQ(answers[1].at("route"), "mail_send");
  EXPECT_EQ(answers[1].at("source"), "jev");
}

TEST_F(AgentReadsTest, AVerdictLaterThanThreeSecondsIsNone) {
  worker->running = true;
  judge->verdicts->push(judge_test::verdictOf("mail_send"), 5s);
  shadow->observe(AgentActivity(AgentActivity::Kind::turnStarted, "turn-1", "manda o email"));
  askJudge(her, JudgeRequest{JudgeRequest::Turn{}});
  driver->runFor(3500ms);
  auto answers = judgeAnswers(her);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("error"), "no verdict for the running turn");
}

TEST_F(AgentReadsTest, TheFactoryGivesALocalJudgeOnlyFromSystem26AndNoShadowWithoutACommand) {
  JudgeShadowSetup setup;
  setup.keychain = std::make_shared<platform::MemorySecretStore>();
  EXPECT_EQ(AgentIntegration::makeJudgeShadow(ctx, std::nullopt, setup), nullptr);
  EXPECT_EQ(AgentIntegration::makeJudgeShadow(ctx, std::string(), setup), nullptr);

  struct Case {
    std::optional<platform::SystemVersion> version;
    std::string reason;  // without a key for the outside judge
  };
  for (const auto& c : {Case{std::nullopt, "no judge configured"},
                        Case{platform::SystemVersion{15, 5, 0}, "no judge configured"},
                        Case{platform::SystemVersion{25, 9, 9}, "no judge configured"},
                        Case{platform::SystemVersion{26, 0, 0}, "local model deviceNotEligible"},
                        Case{platform::SystemVersion{26, 1, 0}, "local model deviceNotEligible"}}) {
    SCOPED_TRACE(c.version ? c.version->text() : "none");
    setup.systemVersion = c.version;
    auto made = AgentIntegration::makeJudgeShadow(ctx, (scratch.dir / "rodazi.sh").string(), setup);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->judge());
    EXPECT_EQ(made->judge()->sourceName(), "composite");
    EXPECT_EQ(made->judge()->unavailability(), c.reason);
  }
  // With the outside judge's key, it is available whatever the system.
  ProviderKeyStore(setup.keychain).store("ts_live_0123456789abcdef", JudgeProvider::typesafe);
  setup.systemVersion.reset();
  EXPECT_EQ(AgentIntegration::makeJudgeShadow(ctx, (scratch.dir / "rodazi.sh").string(), setup)->judge()->unavailability(),
            std::nullopt);
}

TEST(SystemVersionText, ReadsTwoOrThreeDecimalParts) {
  using V = platform::SystemVersion;
  EXPECT_EQ(V::parse("26.1"), (V{26, 1, 0}));
  EXPECT_EQ(V::parse("15.5.2"), (V{15, 5, 2}));
  for (const char* bad : {"", "26", "26.", ".1", "26.1.2.3", "26.x", "26,1", "-1.0", "99999.0"})
    EXPECT_EQ(V::parse(bad), std::nullopt) << bad;
  EXPECT_LT((V{15, 5, 0}), (V{26, 0, 0}));
  EXPECT_EQ((V{26, 0, 0}).text(), "26.0");
}

// ---- Skills -------------------------------------------------------------------------------

TEST_F(AgentReadsTest, TheWatchRescansAfterAMinuteThenAnHourAfterEachRescan) {
  auto skills = std::make_shared<FakeSkills>();
  const auto attached = HostClock::now();
  engine->attachSkills(skills);
  driver->runFor(59s);
  EXPECT_TRUE(skills->noticed.empty());
  driver->runFor(1s);
  ASSERT_EQ(skills->noticed.size(), 1u);
  EXPECT_EQ(skills->noticed[0] - attached, 60s);
  driver->runFor(3599s);
  EXPECT_EQ(skills->noticed.size(), 1u);
  driver->runFor(1s);
  ASSERT_EQ(skills->noticed.size(), 2u);
  EXPECT_EQ(skills->noticed[1] - skills->noticed[0], 3600s);
}

// The minute and the hours count a sleep of the Mac: each rescan comes at the wake that passes it,
// while the host clock stands.
TEST_F(AgentReadsTest, TheRescansCountTheMachinesSleep) {
  auto skills = std::make_shared<FakeSkills>();
  engine->attachSkills(skills);
  driver->poll();
  struct Step {
    std::chrono::seconds slept;
    std::size_t rescans;  // by the wake
  };
  const Step steps[] = {{59s, 0}, {1s, 1}, {3599s, 1}, {1s, 2}, {7200s, 3}};
  for (const auto& step : steps) {
    driver->sleepMachine(step.slept);
    driver->poll();
    EXPECT_EQ(skills->noticed.size(), step.rescans) << "after " << step.slept.count() << " s more of sleep";
  }
}

TEST_F(AgentReadsTest, ASecondAttachWithinTheMinuteLeavesOneWatch) {
  auto first = std::make_shared<FakeSkills>();
  auto second = std::make_shared<FakeSkills>();
  engine->attachSkills(first);
  driver->runFor(30s);
  engine->attachSkills(second);
  driver->runFor(31s);
  EXPECT_TRUE(first->noticed.empty());
  EXPECT_TRUE(second->noticed.empty());
  driver->runFor(30s);
  EXPECT_TRUE(first->noticed.empty()) << "the first watch never rescans";
  EXPECT_EQ(second->noticed.size(), 1u);
  driver->runFor(7200s);
  EXPECT_TRUE(first->noticed.empty());
  EXPECT_EQ(second->noticed.size(), 3u);
}

TEST_F(AgentReadsTest, ReportsAreLoggedByWhatTheyCarryAndAlwaysForwarded) {
  auto skills = std::make_shared<FakeSkills>();
  engine->attachSkills(skills);
  const auto before = lines.size();
  skills->publish(SkillsReport{});
  EXPECT_EQ(lines.size(), before) << "neither result nor fresh apps: nothing logged";
  ASSERT_EQ(reports.size(), 1u);

  SkillsReport done;
  done.result = SkillsResult{"acme/mail/send", "install", true, std::nullopt};
  done.fresh = {"Mail", "Notes"};
  skills->publish(done);
  EXPECT_TRUE(logged("skills · install acme/mail/send · feito"));
  EXPECT_TRUE(logged("skills · há skill para Mail, Notes"));

  SkillsReport failed;
  failed.result = SkillsResult{"acme/mail/send", "remove", false, std::string("the folder is not ours")};
  skills->publish(failed);
  failed.result->error.reset();
  skills->publish(failed);
  EXPECT_TRUE(logged("skills · remove acme/mail/send · the folder is not ours"));
  EXPECT_TRUE(logged("skills · remove acme/mail/send · falhou"));
  EXPECT_EQ(reports.size(), 4u);

  // Her worker here is not the standard worker process: an install restarts nothing.
  skills->installs();
  EXPECT_TRUE(worker->calls.empty());
}

// With the standard worker process: the judge beside her sees each of its
// records, the application hears them too, and a change of installed skills
// restarts the worker.
class AgentReadsRunnerTest : public AgentReadsTest {
 protected:
  agent_test::ScriptedWorkers workers;
  std::shared_ptr<AgentRunner> runner;
  std::vector<AgentActivity::Kind> told;

  void SetUp() override {
    runner = AgentRunner::make(ctx.get_executor(), "/instance/rodazi.sh", workers.launcher());
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = assertions;
    c.assistant.agentWorker = runner;
    shadow = JudgeShadow::make(
        ctx.get_executor(), judge, [] { return JudgeOptions::fixed(); }, scratch.dir / "judge.jsonl", std::nullopt,
        [] { return std::optional<std::string>(); });
    c.assistant.judgeShadow = shadow;
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().onAgentActivity = [this](const AgentActivity& a) { told.push_back(a.kind); };
  }
};

TEST_F(AgentReadsRunnerTest, TheJudgeSeesEachRecordAndAnInstallRestartsTheWorker) {
  judge->verdicts->push(judge_test::verdictOf("window"));
  agent_test::TurnLog turn;
  runner->run("abre o Mail", turn.sink());
  driver->runFor(1s);
  EXPECT_EQ(judge->verdicts->calls(), 1) << "the shadow judged the turn it saw start";
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told[0], AgentActivity::Kind::process);
  EXPECT_EQ(told[1], AgentActivity::Kind::turnStarted);

  workers.last().line(R"({"ev":"done","id":"1"})");
  auto skills = std::make_shared<FakeSkills>();
  engine->attachSkills(skills);
  skills->installs();
  EXPECT_TRUE(logged("Rodazi: encerrando o processo para reiniciar"));
  EXPECT_EQ(workers.last().commands().back(), (boost::json::object{{"op", "quit"}}));
}

}  // namespace agent_reads_test
}  // namespace corvane::test
