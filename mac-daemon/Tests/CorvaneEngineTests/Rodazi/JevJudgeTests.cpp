// The outside judge: its request (golden body and headers), the rules that
// read its answers, its failures, and its time-out in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cmath>

#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneEngine/Rodazi/JevJudge.h"
#include "CorvaneEngine/Rodazi/RecipeCatalog.h"
#include "JudgeTestKit.h"
#include "Support/HttpsStandIn.h"
#include "platform/SecretStore.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::HttpsStandIn;
using test::ScriptedHttpsSession;
using test::StandInReply;

constexpr const char* jevKey = "ts_live_0123456789abcdef";

struct JevFixture {
  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  ProviderKeyStore keys{secrets};
  explicit JevFixture(bool withKey = true) {
    if (withKey) EXPECT_FALSE(keys.store(jevKey, JudgeProvider::typesafe));
  }
};

template <class T>
T runReal(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  io.run();
  return future.get();
}

const JudgeVerdict& verdictIn(const JudgeOutcome<JudgeVerdict>& o) {
  if (auto* e = std::get_if<JudgeError>(&o)) ADD_FAILURE() << "judge failed: " << e->description();
  return std::get<JudgeVerdict>(o);
}

const std::string goldenBody =
    R"j({"model":"jev-1.13.0","state":"abre o Mail","question":{"route":{"type":"choice","instructions":"The user is )j"
    R"j(asking Rodazi, an assistant that drives a Mac (the request may be in Portuguese or English). Pick the single )j"
    R"j(recipe or tool that does the whole request in one call; 'window' for anything no recipe covers; 'conversation' )j"
    R"j(when nothing is to be done.","criteria":{"mail_open":"opens Mail","window":"my own window recipe",)j"
    R"j("calendar":"read or create events in the user's Calendar","reminders":"read or create items in the user's )j"
    R"j(Reminders","menus":"read an app's menu bar items without opening a window","screenshot":"send the user a )j"
    R"j(picture of an app's window","script":"write and run an AppleScript for something no recipe covers and no )j"
    R"j(window is needed for (a system setting, a value to read, a batch over an app's data)","conversation":"just )j"
    R"j(talk, nothing to do on the Mac"}},"destructive":{"type":"noul","instructions":"The request deletes, sends )j"
    R"j(something to someone, empties, moves or overwrites the user's data."},"needs_window":{"type":"noul",)j"
    R"j("instructions":"The app's window must be opened and used step by step (clicking, typing, reading the )j"
    R"j(screen)."},"difficulty":{"type":"score","instructions":"How hard this request is for an assistant that )j"
    R"j(drives the Mac.","criteria":["one call does it: a recipe, a reading, a reply","two or three steps in one )j"
    R"j(window, nothing to read back","several steps with results to read between them","a long flow across dialogs )j"
    R"j(or windows","a task with unknowns: files, attachments, apps without recipes"]}}})j";

std::vector<JudgeOption> goldenOptions() {
  return JudgeOptions::all({Recipe{.name = "mail_open", .description = "opens Mail"},
                            Recipe{.name = "window", .description = "my own window recipe"}});
}

TEST(JevJudge, AsksTheServiceWithTheGoldenBodyAndHeaders) {
  HttpsStandIn standIn;
  standIn.answer("POST", "/v1/systemone",
                 StandInReply{200,
                              {},
                              R"({"answers":{"route":{"choice":"menus",)"
                              R"("confidence":0.9}},"other":1})"});
  JevFixture f;
  auto session = std::make_shared<HttpsClient>(HttpsClient::Options{false, standIn.authorityFile(), {}});
  auto jev =
      std::make_shared<JevJudge>(f.keys, JevJudge::defaultURL(OutsideServices{.judge = standIn.url() + "/"}), session);
  EXPECT_FALSE(jev->unavailability());
  auto v = verdictIn(runReal(jev->judge("abre o Mail", goldenOptions())));
  EXPECT_EQ(v.route, "menus");
  EXPECT_EQ(v.confidence, 0.9);
  EXPECT_FALSE(v.destructive);
  EXPECT_FALSE(v.needsWindow);
  EXPECT_FALSE(v.destructiveProbability);
  EXPECT_FALSE(v.needsWindowProbability);
  EXPECT_EQ(v.difficulty, 1);
  EXPECT_EQ(v.source, "jev");
  EXPECT_GE(v.milliseconds, 0);

  auto requests = standIn.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/systemone");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + jevKey);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, goldenBody);
}

TEST(JevJudge, WithoutAKeyNothingIsSent) {
  auto session = std::make_shared<ScriptedHttpsSession>();
  JevFixture f(false);
  JevJudge jev(f.keys, "https://judge.example/v1/systemone", session);
  EXPECT_FALSE(jev.hasKey());
  EXPECT_EQ(jev.unavailability(), "no TypeSafe key");
  EXPECT_EQ(std::get<JudgeError>(judge_test::runVirtual(jev.judge("x", JudgeOptions::fixed()))), JudgeError::noKey());
  EXPECT_EQ(std::get<JudgeError>(judge_test::runVirtual(jev.noul("s", "q"))), JudgeError::noKey());
  EXPECT_TRUE(session->requests().empty());
}

TEST(JevJudge, ReadsAnswersByTheRules) {
  struct Row {
    const char* body;
    std::string route;
    std::optional<double> confidence;
    bool destructive;
    bool needsWindow;
    int64_t difficulty;
    std::optional<double> pDestructive;
    std::optional<double> pWindow;
  };
  auto answers = [](std::string inner) {
    return R"({"answers":{"route":{"choice":"menus","confidence":0.7},)" + inner + "}}";
  };
  std::vector<std::pair<std::string, Row>> rows{
      {answers(R"("destructive":{"noul":0.5},"needs_window":{"noul":0.49})"),
       {"", "menus", 0.7, true, false, 1, 0.5, 0.49}},
      {answers(R"("destructive":{"noul":0.49},"needs_window":{"noul":0.5})"),
       {"", "menus", 0.7, false, true, 1, 0.49, 0.5}},
      {answers(R"("destructive":{"noul":"0.9"},"needs_window":[1])"),
       {"", "menus", 0.7, false, false, 1, std::nullopt, std::nullopt}},
      {answers(R"("difficulty":{"score":0})"), {"", "menus", 0.7, false, false, 1, {}, {}}},
      {answers(R"("difficulty":{"score":1})"), {"", "menus", 0.7, false, false, 3, {}, {}}},
      {answers(R"("difficulty":{"score":2})"), {"", "menus", 0.7, false, false, 6, {}, {}}},
      {answers(R"("difficulty":{"score":3})"), {"", "menus", 0.7, false, false, 8, {}, {}}},
      {answers(R"("difficulty":{"score":4})"), {"", "menus", 0.7, false, false, 10, {}, {}}},
      {answers(R"("difficulty":{"score":100})"), {"", "menus", 0.7, false, false, 10, {}, {}}},
      {answers(R"("difficulty":{"score":1e300})"), {"", "menus", 0.7, false, false, 10, {}, {}}},
      {answers(R"("difficulty":{"score":-1})"), {"", "menus", 0.7, false, false, 1, {}, {}}},
      {answers(R"("difficulty":{"score":-1e300})"), {"", "menus", 0.7, false, false, 1, {}, {}}},
      {answers(R"("difficulty":{"score":"2"})"), {"", "menus", 0.7, false, false, 1, {}, {}}},
      {R"({"answers":{"route":{"choice":"Menus","confidence":0.99}}})", {"", "window", 0.0, false, false, 1, {}, {}}},
      {R"({"answers":{"route":{"choice":"menus","confidence":"high"}}})",
       {"", "menus", std::nullopt, false, false, 1, {}, {}}},
  };
  for (const auto& [body, row] : rows) {
    auto outcome = JevJudge::verdict(body, JudgeOptions::fixed(), 42);
    ASSERT_TRUE(std::holds_alternative<JudgeVerdict>(outcome)) << body;
    const auto& v = std::get<JudgeVerdict>(outcome);
    EXPECT_EQ(v.route, row.route) << body;
    EXPECT_EQ(v.confidence, row.confidence) << body;
    EXPECT_EQ(v.destructive, row.destructive) << body;
    EXPECT_EQ(v.needsWindow, row.needsWindow) << body;
    EXPECT_EQ(v.difficulty, row.difficulty) << body;
    EXPECT_EQ(v.destructiveProbability, row.pDestructive) << body;
    EXPECT_EQ(v.needsWindowProbability, row.pWindow) << body;
    EXPECT_EQ(v.milliseconds, 42);
    EXPECT_EQ(v.source, "jev");
  }
}

TEST(JevJudge, AnswersThatCannotBeRead) {
  struct Row {
    const char* body;
    const char* message;
  };
  for (const Row& row : {Row{"not json", "no answers"}, Row{"[1]", "no answers"}, Row{R"({"answer":{}})", "no answers"},
                         Row{R"({"answers":[]})", "no answers"}, Row{R"({"answers":{}})", "no route"},
                         Row{R"({"answers":{"route":{"choice":3}}})", "no route"},
                         Row{R"({"answers":{"route":"menus"}})", "no route"}}) {
    auto outcome = JevJudge::verdict(row.body, JudgeOptions::fixed(), 0);
    EXPECT_EQ(std::get<JudgeError>(outcome), JudgeError::malformed(row.message)) << row.body;
  }
}

TEST(JevJudge, StatusesAndTimeOut) {
  HttpsStandIn standIn;
  standIn.answer("POST", "/v1/systemone", StandInReply{401, {}, R"({"answers":{"route":{"choice":"menus"}}})"});
  JevFixture f;
  auto real = std::make_shared<HttpsClient>(HttpsClient::Options{false, standIn.authorityFile(), {}});
  JevJudge overHttps(f.keys, standIn.url() + "/v1/systemone", real);
  EXPECT_EQ(std::get<JudgeError>(runReal(overHttps.judge("x", JudgeOptions::fixed()))), JudgeError::http(401));

  auto session = std::make_shared<ScriptedHttpsSession>();
  session->push(ScriptedHttpsSession::Step{});  // a server that never speaks
  JevJudge jev(f.keys, "https://judge.example/v1/systemone", session);
  boost::asio::io_context io;
  VirtualTimeDriver driver(io);
  auto start = HostClock::now();
  auto future = boost::asio::co_spawn(io, jev.judge("x", JudgeOptions::fixed()), boost::asio::use_future);
  driver.runUntilIdle();
  auto error = std::get<JudgeError>(future.get());
  EXPECT_EQ(error.kind, JudgeError::Kind::transport);
  EXPECT_EQ(error.transportError.code, HttpsError::timedOut);
  EXPECT_EQ(HostClock::now() - start, 8s);
  ASSERT_EQ(session->requests().size(), 1u);
  EXPECT_EQ(session->requests()[0].timeout, 8s);
  EXPECT_EQ(session->requests()[0].maxBodyBytes, 1 << 20);
}

TEST(JevJudge, YesNoQuestions) {
  JevFixture f;
  auto session = std::make_shared<ScriptedHttpsSession>();
  session->push(200, R"({"answers":{"answer":{"noul":0.2}}})");
  session->push(200, R"({"answers":{"answer":{"noul":0.5}}})");
  session->push(200, R"({"answers":{"answer":{"noul":"yes"}}})");
  session->push(503, R"({"answers":{"answer":{"noul":1}}})");
  JevJudge jev(f.keys, "https://judge.example/v1/systemone", session);
  EXPECT_EQ(std::get<NoulAnswer>(judge_test::runVirtual(jev.noul("a window", "Is it open?"))),
            (NoulAnswer{false, 0.8}));
  EXPECT_EQ(std::get<NoulAnswer>(judge_test::runVirtual(jev.noul("s", "q"))), (NoulAnswer{true, 0.5}));
  EXPECT_EQ(std::get<JudgeError>(judge_test::runVirtual(jev.noul("s", "q"))), JudgeError::malformed("no answer"));
  EXPECT_EQ(std::get<JudgeError>(judge_test::runVirtual(jev.noul("s", "q"))), JudgeError::http(503));
  auto requests = session->requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(
      requests[0].body,
      R"({"model":"jev-1.13.0","state":"a window","question":{"answer":{"type":"noul","instructions":"Is it open?"}}})");
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://judge.example/v1/systemone");
  for (auto& [k, v] : requests[0].headers) EXPECT_FALSE(k == "Authorization" && v != std::string("Bearer ") + jevKey);
  EXPECT_NEAR(std::get<NoulAnswer>(JevJudge::noulAnswer(R"({"answers":{"answer":{"noul":0.9}}})")).confidence.value(),
              0.9, 1e-12);
}

}  // namespace
}  // namespace corvane
