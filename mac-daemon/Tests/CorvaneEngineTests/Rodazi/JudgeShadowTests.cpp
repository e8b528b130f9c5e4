// The judge shadow in virtual time with a scripted judge: the orderings of a
// turn's verdict, tools and end, what is written and logged, trimming, the
// waits for a verdict, quiet periods, and a log folder that cannot be made.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <mutex>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneEngine/Rodazi/CompositeJudge.h"
#include "CorvaneEngine/Rodazi/JudgeShadow.h"
#include "CorvaneEngine/Rodazi/RecipeCatalog.h"
#include "JudgeTestKit.h"
#include "Support/HttpsStandIn.h"
#include "platform/SecretStore.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using judge_test::Scratch;
using judge_test::ScriptedJudge;
using judge_test::verdictOf;
using AK = AgentActivity::Kind;

struct ShadowRig {
  Scratch scratch;
  boost::asio::io_context io;
  VirtualTimeDriver driver{io};
  std::shared_ptr<ScriptedJudge> fake = std::make_shared<ScriptedJudge>();
  std::vector<JudgeOption> options = JudgeOptions::all({Recipe{.name = "mail_send", .description = "sends"}});
  std::optional<std::string> brain = std::string("ts");
  std::vector<std::string> logs;
  std::vector<AgentActivity> activities;
  std::shared_ptr<JudgeShadow> shadow;

  explicit ShadowRig(std::shared_ptr<Judging> judge = nullptr,
                     std::optional<std::filesystem::path> judgeFile = std::nullopt) {
    shadow = JudgeShadow::make(
        io.get_executor(), judge ? judge : fake, [this] { return options; },
        judgeFile.value_or(scratch.dir / "home" / "logs" / "judge.jsonl"),
        scratch.dir / "home" / "logs" / "dispatch.jsonl", [this] { return brain; });
    shadow->onLog = [this](const std::string& l) { logs.push_back(l); };
    shadow->onActivity = [this](const AgentActivity& a) { activities.push_back(a); };
  }
  void see(AK kind, std::optional<std::string> turn, std::string text = {},
           std::optional<std::string> detail = std::nullopt) {
    shadow->observe(AgentActivity(kind, std::move(turn), std::move(text), std::move(detail)));
    driver.poll();
  }
  std::vector<boost::json::object> lines(const char* name) const {
    std::vector<boost::json::object> out;
    std::ifstream in(scratch.dir / "home" / "logs" / name);
    for (std::string line; std::getline(in, line);) out.push_back(boost::json::parse(line).as_object());
    return out;
  }
  std::optional<JudgeVerdict> waitFor(const std::string& turn, HostClock::duration timeout) {
    auto future = boost::asio::co_spawn(io, shadow->verdict(turn, timeout), boost::asio::use_future);
    driver.runUntilIdle();
    return future.get();
  }
};

TEST(JudgeShadow, RoutesOfTools) {
  struct Row {
    const char* tool;
    std::optional<std::string> args;
    std::optional<std::string> route;
  };
  for (const Row& row : {
           Row{"vorn_recipe", R"({"name":"mail_send","to":"Ana"})", "mail_send"},
           Row{"vorn_recipe", R"({"name":"","x":"name: notes_open"})", "notes_open"},
           Row{"vorn_recipe", R"({"other":1})", "recipe"},
           Row{"vorn_recipe", "name: safari_open_tab", "safari_open_tab"},
           Row{"vorn_recipe", R"({'name': 'a_b'})", "a_b"},
           Row{"vorn_recipe", R"({"name":5})", "recipe"},
           Row{"vorn_recipe", "name: plain, name: with_under", "with_under"},
           Row{"vorn_recipe", std::nullopt, "recipe"},
           Row{"vorn_calendar", std::nullopt, "calendar"},
           Row{"vorn_reminders", std::nullopt, "reminders"},
           Row{"vorn_menus", std::nullopt, "menus"},
           Row{"vorn_send_screenshot", std::nullopt, "screenshot"},
           Row{"vorn_script", std::nullopt, "script"},
           Row{"vorn_ask", std::nullopt, std::nullopt},
           Row{"vorn_think", std::nullopt, std::nullopt},
           Row{"vorn_recipes", std::nullopt, std::nullopt},
           Row{"vorn_recipe_save", std::nullopt, std::nullopt},
           Row{"vorn_apps", std::nullopt, std::nullopt},
           Row{"vorn_unlock", std::nullopt, std::nullopt},
           Row{"vorn_click", std::nullopt, "window"},
           Row{"web_search", std::nullopt, "other"},
           Row{"Vorn_menus", std::nullopt, "other"},
       }) {
    EXPECT_EQ(JudgeShadow::route(row.tool, row.args), row.route) << row.tool << " " << row.args.value_or("-");
  }
}

TEST(JudgeShadow, OrderingsOfVerdictToolsAndEnd) {
  struct Row {
    const char* what;
    std::vector<std::pair<AK, const char*>> before;  // seen before the verdict arrives
    std::vector<std::pair<AK, const char*>> after;   // seen after it
    const char* hers;
    std::optional<std::string> firstTool;
  };
  const std::vector<Row> rows{
      {"verdict, then the routed tool",
       {},
       {{AK::toolStarted, "vorn_menus"}, {AK::turnEnded, ""}},
       "menus",
       "vorn_menus"},
      {"the routed tool, then the verdict",
       {{AK::toolStarted, "vorn_menus"}},
       {{AK::turnEnded, ""}},
       "menus",
       "vorn_menus"},
      {"think, menus, then the verdict",
       {{AK::toolStarted, "vorn_think"}, {AK::toolStarted, "vorn_menus"}},
       {},
       "menus",
       "vorn_think"},
      {"the end, then the verdict", {{AK::turnEnded, ""}}, {}, "conversation", std::nullopt},
      {"verdict, think, then the end",
       {},
       {{AK::toolStarted, "vorn_think"}, {AK::turnEnded, ""}},
       "conversation",
       "vorn_think"},
      {"verdict, then a second routed tool later",
       {{AK::toolStarted, "vorn_script"}},
       {{AK::toolStarted, "vorn_menus"}, {AK::turnEnded, ""}},
       "script",
       "vorn_script"},
  };
  for (const auto& row : rows) {
    ShadowRig rig;
    auto v = verdictOf("menus");
    v.destructiveProbability = 0.01;
    rig.fake->push(v, 1s);
    rig.see(AK::turnStarted, "7", "mostra os menus");
    for (auto [kind, tool] : row.before) rig.see(kind, "7", tool);
    EXPECT_TRUE(rig.lines("judge.jsonl").empty()) << row.what;
    rig.driver.runUntilIdle();
    for (auto [kind, tool] : row.after) rig.see(kind, "7", tool);
    rig.see(AK::turnEnded, "7");  // a late end finds nothing to write
    auto judged = rig.lines("judge.jsonl");
    ASSERT_EQ(judged.size(), 1u) << row.what;
    EXPECT_EQ(judged[0].at("hers"), boost::json::value(row.hers)) << row.what;
    EXPECT_EQ(judged[0].at("agreed").as_bool(), std::string(row.hers) == "menus") << row.what;
    auto dispatched = rig.lines("dispatch.jsonl");
    ASSERT_EQ(dispatched.size(), 1u) << row.what;
    EXPECT_EQ(dispatched[0].contains("firstTool"), row.firstTool.has_value()) << row.what;
    if (row.firstTool) EXPECT_EQ(dispatched[0].at("firstTool").as_string(), *row.firstTool) << row.what;
    EXPECT_EQ(dispatched[0].at("why"), "not_a_recipe") << row.what;
  }
}

TEST(JudgeShadow, TheLinesAndLogsOfOneTurn) {
  ShadowRig rig;
  auto v = verdictOf("mail_send", "jev", false, 0.97);
  v.destructiveProbability = 0.02;
  v.needsWindowProbability = 0.3;
  rig.fake->push(v);
  rig.see(AK::turnStarted, "3", "manda um email");
  rig.driver.runUntilIdle();
  rig.see(AK::toolStarted, "3", "vorn_recipe", R"({"name":"mail_send"})");

  ASSERT_EQ(rig.logs.size(), 2u);
  EXPECT_EQ(rig.logs[0], "juiz: mail_send (0.97) · reversível · dificuldade 3 · 12 ms · jev");
  EXPECT_EQ(rig.logs[1], "juiz: mail_send · ela: mail_send · concordam");
  ASSERT_EQ(rig.activities.size(), 2u);
  for (const auto& a : rig.activities) {
    EXPECT_EQ(a.kind, AK::judge);
    EXPECT_EQ(a.turn, "3");
    EXPECT_EQ(a.detail, "manda um email");
  }
  EXPECT_EQ(rig.activities[0].text, rig.logs[0]);
  EXPECT_EQ(rig.activities[0].milliseconds, 12);
  EXPECT_EQ(rig.activities[1].text, rig.logs[1]);
  EXPECT_FALSE(rig.activities[1].milliseconds);

  auto judged = rig.lines("judge.jsonl");
  ASSERT_EQ(judged.size(), 1u);
  const auto& j = judged[0];
  EXPECT_TRUE(IsoDate::parseInternet(std::string(j.at("at").as_string())));
  EXPECT_EQ(j.at("turn"), "3");
  EXPECT_EQ(j.at("text"), "manda um email");
  EXPECT_EQ(j.at("route"), "mail_send");
  EXPECT_EQ(j.at("confidence").as_double(), 0.97);
  EXPECT_EQ(j.at("destructive"), false);
  EXPECT_EQ(j.at("needsWindow"), false);
  EXPECT_EQ(j.at("difficulty"), 3);
  EXPECT_EQ(j.at("milliseconds"), 12);
  EXPECT_EQ(j.at("source"), "jev");
  EXPECT_EQ(j.at("hers"), "mail_send");
  EXPECT_EQ(j.at("agreed"), true);
  EXPECT_EQ(j.at("brain"), "ts");
  EXPECT_EQ(j.size(), 13u);

  auto dispatched = rig.lines("dispatch.jsonl");
  ASSERT_EQ(dispatched.size(), 1u);
  const auto& d = dispatched[0];
  EXPECT_EQ(d.at("why"), "ok");
  EXPECT_EQ(d.at("would"), true);
  EXPECT_EQ(d.at("pDestructive").as_double(), 0.02);
  EXPECT_EQ(d.at("pWindow").as_double(), 0.3);
  EXPECT_EQ(d.at("verdictMs"), 12);
  EXPECT_EQ(d.at("firstTool"), "vorn_recipe");
  EXPECT_FALSE(d.contains("text"));

  // Without a confidence and a brain, the keys are left out; the recipe is gone, so it is no longer one.
  ShadowRig bare;
  bare.brain.reset();
  bare.fake->push(verdictOf("mail_send", "jev", true, std::nullopt));
  bare.see(AK::turnStarted, "1", "x");
  bare.options = JudgeOptions::fixed();
  bare.driver.runUntilIdle();
  bare.see(AK::turnEnded, "1");
  EXPECT_EQ(bare.logs[0], "juiz: mail_send (sem confiança) · destrutivo · dificuldade 3 · 12 ms · jev");
  EXPECT_EQ(bare.logs[1], "juiz: mail_send · ela: conversation · divergem");
  auto line = bare.lines("judge.jsonl").at(0);
  EXPECT_FALSE(line.contains("confidence"));
  EXPECT_FALSE(line.contains("brain"));
  EXPECT_EQ(bare.lines("dispatch.jsonl").at(0).at("why"), "not_a_recipe");
}

TEST(JudgeShadow, IgnoredActivities) {
  ShadowRig rig;
  rig.see(AK::turnStarted, std::nullopt, "no turn");
  for (auto kind : {AK::thinking, AK::toolFinished, AK::judge, AK::process, AK::ready, AK::error, AK::effort})
    rig.see(kind, "1", "vorn_menus");
  rig.driver.runUntilIdle();
  EXPECT_EQ(rig.fake->calls(), 0);
  auto start = HostClock::now();
  EXPECT_FALSE(rig.waitFor("1", 3s));
  EXPECT_EQ(HostClock::now(), start);  // never seen: nothing, at once
  EXPECT_TRUE(rig.logs.empty());
}

TEST(JudgeShadow, AJudgeErrorWritesNothing) {
  ShadowRig rig;
  rig.fake->push(JudgeError::transport(HttpsError::of(HttpsError::timedOut)));
  rig.see(AK::turnStarted, "4", "x");
  rig.driver.runUntilIdle();
  rig.see(AK::toolStarted, "4", "vorn_menus");
  rig.see(AK::turnEnded, "4");
  EXPECT_TRUE(rig.lines("judge.jsonl").empty());
  EXPECT_TRUE(rig.lines("dispatch.jsonl").empty());
  EXPECT_EQ(rig.logs, std::vector<std::string>{"juiz: falhou no turno 4 · The request timed out."});
  EXPECT_FALSE(rig.waitFor("4", 3s));
}

TEST(JudgeShadow, QuietPeriodsAndTheReturn) {
  ShadowRig rig;
  const std::string tail = " · o portão de risco fica só com o lint até ele voltar";
  rig.fake->push(JudgeError::unavailable());
  rig.fake->push(JudgeError::unavailable());
  rig.fake->push(JudgeError::localNotReady("modelNotReady"));
  rig.fake->push(JudgeError::http(502));
  rig.fake->push(verdictOf("menus"));
  rig.fake->push(verdictOf("menus"));
  for (int t = 1; t <= 6; ++t) {
    rig.see(AK::turnStarted, std::to_string(t), "x");
    rig.driver.runUntilIdle();
  }
  std::vector<std::string> quiet;
  for (const auto& l : rig.logs)
    if (!l.starts_with("juiz: menus")) quiet.push_back(l);
  EXPECT_EQ(quiet, (std::vector<std::string>{
                       "juiz: sem veredito · nenhum juiz configurado" + tail,
                       "juiz: sem veredito · modelo local modelNotReady" + tail,
                       "juiz: sem veredito · Jev falhou (http 502)" + tail,
                       "juiz: de volta (estava sem juiz: Jev falhou (http 502))",
                   }));
}

TEST(JudgeShadow, ALocalVerdictAfterAnOutsideFailure) {
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  ProviderKeyStore keys{secrets};
  ASSERT_FALSE(keys.store("ts_live_0123456789abcdef", JudgeProvider::typesafe));
  auto session = std::make_shared<test::ScriptedHttpsSession>();
  session->push(500, "");
  session->push(500, "");
  auto local = std::make_shared<ScriptedJudge>("local");
  local->push(verdictOf("window", "local", true, std::nullopt));
  local->push(verdictOf("window", "local", true, std::nullopt));
  auto composite = std::make_shared<CompositeJudge>(
      std::make_shared<JevJudge>(keys, "https://j.example/v1/systemone", session), local);
  ShadowRig rig(composite);
  for (std::string t : {"1", "2"}) {
    rig.see(AK::turnStarted, t, "apaga");
    rig.driver.runUntilIdle();
    rig.see(AK::toolStarted, t, "vorn_click");
  }
  EXPECT_EQ(rig.lines("judge.jsonl").size(), 2u);
  EXPECT_EQ(rig.lines("judge.jsonl").at(0).at("source"), "local");
  int notices = 0;
  for (const auto& l : rig.logs)
    if (l ==
        "juiz: sem veredito · Jev falhou (http 500) · respondeu o modelo local · o portão de risco fica só com o "
        "lint até ele voltar")
      ++notices;
  EXPECT_EQ(notices, 1);
}

TEST(JudgeShadow, TrimmingKeepsThirtyTwo) {
  std::map<std::string, JudgeVerdict> kept;
  kept["x"] = verdictOf("menus");
  kept["-3"] = verdictOf("menus");
  for (int t = 1; t <= 31; ++t) kept[std::to_string(t)] = verdictOf("menus");
  ASSERT_EQ(kept.size(), 33u);
  JudgeShadow::trim(kept);
  EXPECT_EQ(kept.size(), 32u);
  EXPECT_FALSE(kept.contains("-3"));
  kept["+0"] = verdictOf("menus");  // the smallest, but not its own plain form: nothing goes
  JudgeShadow::trim(kept);
  EXPECT_EQ(kept.size(), 33u);
  kept.erase("+0");
  kept["99999999999999999999"] = verdictOf("menus");  // too large to read as a turn
  JudgeShadow::trim(kept);
  EXPECT_TRUE(kept.contains("x"));
  EXPECT_TRUE(kept.contains("99999999999999999999"));
  EXPECT_FALSE(kept.contains("1"));
}

TEST(JudgeShadow, TheThirtyThirdVerdictDropsTheOldest) {
  ShadowRig rig;
  for (int t = 1; t <= 33; ++t) {
    rig.fake->push(verdictOf("menus"));
    rig.see(AK::turnStarted, std::to_string(t), "x");
    rig.driver.runUntilIdle();
  }
  EXPECT_FALSE(rig.waitFor("1", 3s));
  EXPECT_TRUE(rig.waitFor("2", 3s));
  EXPECT_TRUE(rig.waitFor("33", 3s));
}

// Open turns are never dropped for their number: with 33 turns still being
// judged, the oldest is still waited for, and written once its verdict and its
// end have both come.
TEST(JudgeShadow, ManyOpenTurnsKeepTheOldest) {
  ShadowRig rig;
  for (int t = 1; t <= 33; ++t) {
    rig.fake->push(verdictOf("menus"), 10s);  // a slow judge: every turn is still open
    rig.see(AK::turnStarted, std::to_string(t), "turn " + std::to_string(t));
  }
  auto waiting = boost::asio::co_spawn(rig.io, rig.shadow->verdict("1", 3s), boost::asio::use_future);
  rig.driver.runFor(1s);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "turn 1 is still being judged";
  rig.see(AK::turnEnded, "1");
  rig.driver.runUntilIdle();
  EXPECT_FALSE(waiting.get()) << "no verdict within the 3 s";
  const auto written = rig.lines("judge.jsonl");
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.front().at("turn"), "1");
  EXPECT_EQ(written.front().at("hers"), "conversation");
}

TEST(JudgeShadow, WaitingForAVerdict) {
  {  // Stored while waiting: given at the next look.
    ShadowRig rig;
    rig.fake->push(verdictOf("menus"), 200ms);
    rig.see(AK::turnStarted, "5", "x");
    auto start = HostClock::now();
    auto future = boost::asio::co_spawn(rig.io, rig.shadow->verdict("5", 3s), boost::asio::use_future);
    rig.driver.runFor(1s);
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(future.get(), verdictOf("menus"));
    (void)start;
  }
  {  // Too slow: nothing at the deadline.
    ShadowRig rig;
    rig.fake->push(verdictOf("menus"), 5s);
    rig.see(AK::turnStarted, "5", "x");
    auto start = HostClock::now();
    auto future = boost::asio::co_spawn(rig.io, rig.shadow->verdict("5", 3s), boost::asio::use_future);
    rig.driver.runFor(3100ms);
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(future.get());
    EXPECT_GE(HostClock::now() - start, 3s);
  }
  {  // Already written: still given.
    ShadowRig rig;
    rig.fake->push(verdictOf("menus"));
    rig.see(AK::turnStarted, "5", "x");
    rig.see(AK::turnEnded, "5");
    rig.driver.runUntilIdle();
    EXPECT_EQ(rig.lines("judge.jsonl").size(), 1u);
    EXPECT_EQ(rig.waitFor("5", 3s), verdictOf("menus"));
  }
}

TEST(JudgeShadow, ALogFolderThatIsAFile) {
  Scratch other;
  auto blocker = other.put("logs", "not a folder");
  ShadowRig rig(nullptr, blocker / "judge.jsonl");
  rig.fake->push(verdictOf("menus"));
  rig.see(AK::turnStarted, "1", "x");
  rig.see(AK::turnEnded, "1");
  rig.driver.runUntilIdle();
  ASSERT_EQ(rig.logs.size(), 3u);
  EXPECT_TRUE(rig.logs[2].starts_with("juiz: não gravei a linha do turno 1 em judge.jsonl · ")) << rig.logs[2];
  EXPECT_GT(rig.logs[2].size(), std::string("juiz: não gravei a linha do turno 1 em judge.jsonl · ").size());
  EXPECT_EQ(rig.lines("dispatch.jsonl").size(), 1u);  // the other log still goes
}

TEST(JudgeShadow, AGoneShadowJudgesNothing) {
  ShadowRig rig;
  rig.fake->push(verdictOf("menus"));
  rig.shadow->observe(AgentActivity(AK::turnStarted, "1", "x"));  // the task is queued, not yet run
  rig.shadow.reset();
  rig.driver.runUntilIdle();
  EXPECT_EQ(rig.fake->calls(), 0);
}

}  // namespace
}  // namespace corvane
