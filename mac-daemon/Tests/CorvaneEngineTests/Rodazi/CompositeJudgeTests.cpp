// The composite judge over scripted judges (the outside one a real JevJudge on
// a scripted session), and the dispatch rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CorvaneEngine/Rodazi/CompositeJudge.h"
#include "CorvaneEngine/Rodazi/DispatchShadow.h"
#include "JudgeTestKit.h"
#include "Support/HttpsStandIn.h"
#include "platform/SecretStore.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using judge_test::runVirtual;
using judge_test::ScriptedJudge;
using judge_test::verdictOf;
using test::ScriptedHttpsSession;

struct CompositeRig {
  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  ProviderKeyStore keys{secrets};
  std::shared_ptr<ScriptedHttpsSession> session = std::make_shared<ScriptedHttpsSession>();
  std::shared_ptr<JevJudge> jev = std::make_shared<JevJudge>(keys, "https://judge.example/v1/systemone", session);
  std::shared_ptr<ScriptedJudge> local = std::make_shared<ScriptedJudge>("local");

  explicit CompositeRig(bool key = true) {
    if (key) EXPECT_FALSE(keys.store("ts_live_0123456789abcdef", JudgeProvider::typesafe));
  }
  // An outside answer routing to `route`, destructive or not, with difficulty score 1 (3).
  void remote(const std::string& route, bool destructive) {
    session->push(200, R"({"answers":{"route":{"choice":")" + route + R"(","confidence":0.8},"destructive":{"noul":)" +
                           (destructive ? "0.9" : "0.1") + R"(},"difficulty":{"score":1}}})");
  }
};

JudgeVerdict localVerdict(bool destructive) {
  auto v = verdictOf("window", "local", destructive, std::nullopt);
  v.difficulty = 9;
  v.milliseconds = 700;
  return v;
}

TEST(CompositeJudge, MergesTheTwoVerdicts) {
  struct Row {
    const char* what;
    bool remoteDestructive;
    std::optional<bool> localDestructive;  // nothing: the local judge fails
    bool destructive;
    const char* source;
  };
  for (const Row& row :
       {Row{"local adds the flag", false, true, true, "jev+local"},
        Row{"outside already destructive", true, false, true, "jev"}, Row{"both destructive", true, true, true, "jev"},
        Row{"neither", false, false, false, "jev"}, Row{"local fails", false, std::nullopt, false, "jev"}}) {
    CompositeRig rig;
    rig.remote("menus", row.remoteDestructive);
    if (row.localDestructive)
      rig.local->push(localVerdict(*row.localDestructive));
    else
      rig.local->push(JudgeError::localModel("generation failed"));
    CompositeJudge judge(rig.jev, rig.local);
    auto outcome = runVirtual(judge.judge("x", JudgeOptions::fixed()));
    ASSERT_TRUE(std::holds_alternative<JudgeVerdict>(outcome)) << row.what;
    const auto& v = std::get<JudgeVerdict>(outcome);
    EXPECT_EQ(v.destructive, row.destructive) << row.what;
    EXPECT_EQ(v.source, row.source) << row.what;
    EXPECT_EQ(v.route, "menus") << row.what;
    EXPECT_EQ(v.difficulty, 3) << row.what;
    EXPECT_EQ(v.confidence, 0.8) << row.what;
    EXPECT_EQ(rig.local->calls(), 1) << row.what;
    EXPECT_FALSE(judge.lastRemoteFailure()) << row.what;
  }
}

TEST(CompositeJudge, MergedKeepsEverythingButTheFlagAndSource) {
  auto r = verdictOf("menus", "jev", false, 0.4);
  r.destructiveProbability = 0.2;
  r.needsWindowProbability = 0.7;
  r.needsWindow = true;
  auto m = CompositeJudge::merged(r, localVerdict(true));
  auto expected = r;
  expected.destructive = true;
  expected.source = "jev+local";
  EXPECT_EQ(m, expected);
  EXPECT_EQ(CompositeJudge::merged(r, std::nullopt), r);
}

TEST(CompositeJudge, TheLocalJudgeStandsInAndTheFailureIsKept) {
  CompositeRig rig;
  rig.session->push(500, "busy");
  rig.local->push(localVerdict(false));
  CompositeJudge judge(rig.jev, rig.local);
  auto v = std::get<JudgeVerdict>(runVirtual(judge.judge("x", JudgeOptions::fixed())));
  EXPECT_EQ(v.source, "local");
  EXPECT_FALSE(v.confidence);
  EXPECT_EQ(judge.lastRemoteFailure(), "http 500");

  // Both fail: the outside judge's error reaches the caller.
  rig.session->push(200, "{}");
  rig.local->push(JudgeError::localNotReady("modelNotReady"));
  EXPECT_EQ(std::get<JudgeError>(runVirtual(judge.judge("x", JudgeOptions::fixed()))),
            JudgeError::malformed("no answers"));
  EXPECT_EQ(judge.lastRemoteFailure(), "resposta estranha (no answers)");

  // The next success clears it.
  rig.remote("menus", false);
  rig.local->push(localVerdict(false));
  EXPECT_EQ(std::get<JudgeVerdict>(runVirtual(judge.judge("x", JudgeOptions::fixed()))).source, "jev");
  EXPECT_FALSE(judge.lastRemoteFailure());

  // A transport failure reads as its own message.
  rig.session->push(
      ScriptedHttpsSession::Step{HttpsResult(HttpsError::of(HttpsError::cannotFindHost, "judge.example")), {}});
  rig.local->push(localVerdict(false));
  runVirtual(judge.judge("x", JudgeOptions::fixed()));
  EXPECT_EQ(judge.lastRemoteFailure(), HttpsError::describe(HttpsError::cannotFindHost, "judge.example"));
}

TEST(CompositeJudge, WhoIsAsked) {
  {  // A key, no local judge: the outside judge alone, its failure passed on.
    CompositeRig rig;
    rig.session->push(401, "");
    CompositeJudge judge(rig.jev, nullptr);
    EXPECT_TRUE(judge.isAvailable());
    EXPECT_FALSE(judge.unavailability());
    EXPECT_EQ(std::get<JudgeError>(runVirtual(judge.judge("x", JudgeOptions::fixed()))), JudgeError::http(401));
    EXPECT_EQ(judge.lastRemoteFailure(), "http 401");
  }
  {  // No key, a local judge: only the local one, and its unavailability.
    CompositeRig rig(false);
    rig.local->unavailable = "local model modelNotReady";
    rig.local->push(localVerdict(true));
    CompositeJudge judge(rig.jev, rig.local);
    EXPECT_TRUE(judge.isAvailable());
    EXPECT_EQ(judge.unavailability(), "local model modelNotReady");
    EXPECT_EQ(std::get<JudgeVerdict>(runVirtual(judge.judge("x", JudgeOptions::fixed()))).source, "local");
    EXPECT_TRUE(rig.session->requests().empty());
    EXPECT_FALSE(judge.lastRemoteFailure());
  }
  {  // No key and no local judge: nobody.
    CompositeRig rig(false);
    CompositeJudge judge(rig.jev, nullptr);
    EXPECT_FALSE(judge.isAvailable());
    EXPECT_EQ(judge.unavailability(), "no judge configured");
    EXPECT_EQ(std::get<JudgeError>(runVirtual(judge.judge("x", JudgeOptions::fixed()))), JudgeError::unavailable());
    EXPECT_EQ(std::get<JudgeError>(runVirtual(judge.noul("s", "q"))), JudgeError::unavailable());
    CompositeJudge none(nullptr, nullptr);
    EXPECT_EQ(none.unavailability(), "no judge configured");
    EXPECT_EQ(none.sourceName(), "composite");
  }
}

TEST(CompositeJudge, BothJudgesRunTogether) {
  CompositeRig rig;
  rig.session->push(ScriptedHttpsSession::Step{
      HttpsResult(HttpsResponse{200, {}, R"({"answers":{"route":{"choice":"menus"}}})"}), 2s});
  rig.local->push(localVerdict(true), 2s);
  CompositeJudge judge(rig.jev, rig.local);
  boost::asio::io_context io;
  VirtualTimeDriver driver(io);
  auto start = HostClock::now();
  auto future = boost::asio::co_spawn(io, judge.judge("x", JudgeOptions::fixed()), boost::asio::use_future);
  driver.runUntilIdle();
  EXPECT_EQ(std::get<JudgeVerdict>(future.get()).source, "jev+local");
  EXPECT_EQ(HostClock::now() - start, 2s);  // side by side, not one after the other
}

TEST(CompositeJudge, YesNoQuestionsInOrder) {
  {  // The outside judge answers: the local one is not asked.
    CompositeRig rig;
    rig.session->push(200, R"({"answers":{"answer":{"noul":0.9}}})");
    CompositeJudge judge(rig.jev, rig.local);
    EXPECT_EQ(std::get<NoulAnswer>(runVirtual(judge.noul("s", "q"))).answer, true);
    EXPECT_EQ(rig.local->noulCalls(), 0);
  }
  {  // It fails: the local judge answers, and the failure is not recorded.
    CompositeRig rig;
    rig.session->push(500, "");
    rig.local->pushNoul(NoulAnswer{true, std::nullopt});
    CompositeJudge judge(rig.jev, rig.local);
    EXPECT_EQ(std::get<NoulAnswer>(runVirtual(judge.noul("s", "q"))), (NoulAnswer{true, std::nullopt}));
    EXPECT_FALSE(judge.lastRemoteFailure());
  }
  {  // It fails and there is no local judge: unavailable, not its error.
    CompositeRig rig;
    rig.session->push(ScriptedHttpsSession::Step{HttpsResult(HttpsError::of(HttpsError::cannotConnectToHost)), {}});
    CompositeJudge judge(rig.jev, nullptr);
    EXPECT_EQ(std::get<JudgeError>(runVirtual(judge.noul("s", "q"))), JudgeError::unavailable());
  }
}

TEST(CompositeJudge, Describe) {
  EXPECT_EQ(CompositeJudge::describe(JudgeError::http(0)), "http 0");
  EXPECT_EQ(CompositeJudge::describe(JudgeError::malformed("no route")), "resposta estranha (no route)");
  EXPECT_EQ(CompositeJudge::describe(JudgeError::noKey()), "sem chave");
  EXPECT_EQ(CompositeJudge::describe(JudgeError::transport(HttpsError::of(HttpsError::timedOut))),
            "The request timed out.");
}

TEST(DispatchShadow, TheRuleTable) {
  const std::set<std::string> recipes{"mail_send", "notes_open"};
  const auto t0 = HostClock::WallTime(std::chrono::seconds(1'700'000'000));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    std::string route;
    std::optional<double> confidence;
    std::optional<double> pDestructive;
    std::optional<HostClock::WallTime> firstToolAt;
    const char* why;
  };
  for (const Row& row : {
           Row{"all passed", "mail_send", 0.99, 0.01, std::nullopt, "ok"},
           Row{"exactly 0.95", "mail_send", 0.95, 0.01, std::nullopt, "ok"},
           Row{"tool at the verdict's time", "mail_send", 0.99, 0.01, t0, "ok"},
           Row{"tool after the verdict", "mail_send", 0.99, 0.01, t0 + 1s, "ok"},
           Row{"tool a moment before", "mail_send", 0.99, 0.01, t0 - 1ms, "late"},
           Row{"fixed route", "window", 1.0, 0.0, std::nullopt, "not_a_recipe"},
           Row{"not a recipe and low", "menus", 0.1, std::nullopt, std::nullopt, "not_a_recipe"},
           Row{"low confidence", "mail_send", 0.94, 0.01, std::nullopt, "low_confidence"},
           Row{"no confidence", "mail_send", std::nullopt, 0.01, std::nullopt, "low_confidence"},
           Row{"NaN confidence", "mail_send", nan, 0.01, std::nullopt, "low_confidence"},
           Row{"no risk answer", "mail_send", 0.99, std::nullopt, std::nullopt, "no_risk_answer"},
           Row{"exactly 0.1", "mail_send", 0.99, 0.1, std::nullopt, "risky"},
           Row{"NaN risk", "mail_send", 0.99, nan, std::nullopt, "risky"},
       }) {
    auto d = DispatchShadow::decide(row.route, recipes, row.confidence, row.pDestructive, t0, row.firstToolAt);
    EXPECT_EQ(d.why, row.why) << row.what;
    EXPECT_EQ(d.would, std::string(row.why) == "ok") << row.what;
  }
}

TEST(DispatchShadow, TheRecordLeavesOutWhatIsAbsent) {
  const auto t0 = HostClock::WallTime(std::chrono::seconds(1'738'314'900));
  DispatchShadow::Record r{t0,
                           "3",
                           "window",
                           "conversation",
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           15,
                           t0 + std::chrono::milliseconds(400),
                           std::nullopt,
                           false,
                           "not_a_recipe",
                           std::nullopt};
  auto o = r.json();
  EXPECT_EQ(o.at("at"), "2025-01-31T09:15:00Z");
  EXPECT_EQ(o.at("verdictAt"), "2025-01-31T09:15:00Z");
  EXPECT_EQ(o.at("verdictMs"), 15);
  for (const char* key : {"firstTool", "confidence", "pDestructive", "pWindow", "firstToolAt", "brain"})
    EXPECT_FALSE(o.contains(key)) << key;
  EXPECT_EQ(o.size(), 8u);
}

}  // namespace
}  // namespace corvane
