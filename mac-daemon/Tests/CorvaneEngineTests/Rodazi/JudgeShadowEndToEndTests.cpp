// The judge shadow fed by a real worker runner running the stand-in worker,
// with the outside judge played by the HTTPS stand-in: the judge and dispatch
// logs of a turn, the verdict the assistant can ask for, and a judge answer
// that cannot be read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneEngine/Agent/AgentRunner.h"
#include "CorvaneEngine/Agent/SystemAgentWorker.h"
#include "CorvaneEngine/Rodazi/CompositeJudge.h"
#include "CorvaneEngine/Rodazi/JudgeShadow.h"
#include "CorvaneEngine/Rodazi/RecipeCatalog.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "Support/HttpsStandIn.h"
#include "platform/SecretStore.h"

namespace corvane {
namespace {

namespace json = boost::json;
using test::HttpsStandIn;
using test::StandInReply;

// Lines heard from any thread, with waits that give up instead of hanging.
struct HeardLines {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> logs;

  void add(const std::string& l) {
    std::lock_guard g(lock);
    logs.push_back(l);
    changed.notify_all();
  }
  bool waitFor(const std::function<bool()>& ready) {
    std::unique_lock g(lock);
    return changed.wait_for(g, std::chrono::seconds(30), ready);
  }
  // For what no line announces (a file's content, the runner's state): looks every 10 ms.
  static bool pollFor(const std::function<bool()>& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  int count(const std::string& line) {
    std::lock_guard g(lock);
    return int(std::count(logs.begin(), logs.end(), line));
  }
};

std::vector<json::object> jsonLines(const std::filesystem::path& file) {
  std::vector<json::object> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line).as_object());
  return out;
}

class JudgeShadowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rodazi-judge-XXXXXX";
    dir = ::mkdtemp(pattern);
    ASSERT_EQ(std::system((std::string("'") + RODAZI_WORKER_SIM + "' --write-launcher '" + dir.string() + "'").c_str()),
              0);
    ::setenv("RODAZI_SIM_SCRIPT", (dir / "script.json").c_str(), 1);
    json::array steps{
        json::object{{"event", json::object{{"ev", "tool"}, {"phase", "start"}, {"name", "vorn_think"}}}},
        json::object{
            {"event",
             json::object{{"ev", "tool"}, {"phase", "start"}, {"name", "vorn_menus"}, {"args", "{\"app\":\"Mail\"}"}}}},
        json::object{{"reply", "done"}}, json::object{{"done", true}}};
    std::ofstream(dir / "script.json") << json::serialize(
        json::object{{"requests", json::array{json::object{{"steps", steps}}}}});
    runtime->start();
  }
  void TearDown() override {
    runner.reset();
    runtime.reset();
    ::unsetenv("RODAZI_SIM_SCRIPT");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::filesystem::path dir;
  HeardLines heard;  // outlives the runtime, whose end waits for the threads calling into it
  HttpsStandIn standIn;
  std::optional<Runtime> runtime{std::in_place, 1};
  std::shared_ptr<AgentRunner> runner;
};

TEST_F(JudgeShadowEndToEnd, ATurnIsJudgedBesideTheWorker) {
  standIn.answer("POST", "/v1/systemone",
                 StandInReply{200,
                              {},
                              R"({"answers":{"route":{"choice":"menus","confidence":0.9},)"
                              R"("destructive":{"noul":0.05},"difficulty":{"score":0}}})"});
  RodaziInstance instance(dir);
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  ProviderKeyStore keys{secrets};
  ASSERT_FALSE(keys.store("ts_live_0123456789abcdef", JudgeProvider::typesafe));
  auto session = std::make_shared<HttpsClient>(HttpsClient::Options{false, standIn.authorityFile(), {}});
  auto jev = std::make_shared<JevJudge>(keys, standIn.url() + "/v1/systemone", session);
  auto shadow = JudgeShadow::make(
      runtime->context().get_executor(), std::make_shared<CompositeJudge>(jev, nullptr),
      [recipes = instance.recipesFile()] { return JudgeOptions::all(RecipeCatalog::load(recipes)); },
      instance.judgeLog(), instance.dispatchLog(),
      [instance]() -> std::optional<std::string> {
        if (auto b = instance.brainRunning()) return std::string(rawValue(*b));
        return std::nullopt;
      });
  shadow->onLog = [this](const std::string& l) { heard.add(l); };
  runner = AgentRunner::make(runtime->context().get_executor(), (dir / "rodazi.sh").string(),
                             systemAgentWorkerLauncher(runtime->context()));
  runner->onActivity = [weak = std::weak_ptr<JudgeShadow>(shadow)](const AgentActivity& a) {
    if (auto s = weak.lock()) s->observe(a);
  };

  runner->run("mostra os menus do Mail", [](AgentEventKind, std::optional<std::string>) {});
  ASSERT_TRUE(HeardLines::pollFor([&] { return jsonLines(instance.dispatchLog()).size() == 1; }));
  auto judged = jsonLines(instance.judgeLog());
  ASSERT_EQ(judged.size(), 1u);
  EXPECT_EQ(judged[0].at("turn"), "1");
  EXPECT_EQ(judged[0].at("text"), "mostra os menus do Mail");
  EXPECT_EQ(judged[0].at("route"), "menus");
  EXPECT_EQ(judged[0].at("hers"), "menus");
  EXPECT_EQ(judged[0].at("agreed"), true);
  EXPECT_EQ(judged[0].at("source"), "jev");
  auto dispatched = jsonLines(instance.dispatchLog());
  EXPECT_EQ(dispatched[0].at("why"), "not_a_recipe");
  EXPECT_EQ(dispatched[0].at("firstTool"), "vorn_think");
  EXPECT_EQ(heard.count("juiz: menus · ela: menus · concordam"), 1);

  auto asked =
      boost::asio::co_spawn(runtime->context(), shadow->verdict("1", std::chrono::seconds(3)), boost::asio::use_future);
  auto verdict = asked.get();
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->turnInfo("1"), (JudgeTurnInfo{"1", "menus", 0.9, false, false, 1, "jev"}));
  auto sent = standIn.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find(R"("state":"mostra os menus do Mail")"), std::string::npos);

  // An answer that is not JSON: neither log grows, one quiet notice.
  standIn.answer("POST", "/v1/systemone", StandInReply{200, {}, "<html>busy</html>"});
  ASSERT_TRUE(HeardLines::pollFor([&] { return !runner->currentTurn().has_value(); }));
  runner->run("e agora?", [](AgentEventKind, std::optional<std::string>) {});
  const std::string notice =
      "juiz: sem veredito · Jev falhou (resposta estranha (no answers)) · o portão de risco fica só com o lint até "
      "ele voltar";
  ASSERT_TRUE(heard.waitFor([&] {
    for (const auto& l : heard.logs)
      if (l == notice) return true;
    return false;
  }));
  ASSERT_TRUE(
      HeardLines::pollFor([&] { return standIn.requests().size() == 2 && !runner->currentTurn().has_value(); }));
  EXPECT_EQ(heard.count(notice), 1);
  EXPECT_EQ(jsonLines(instance.judgeLog()).size(), 1u);
  EXPECT_EQ(jsonLines(instance.dispatchLog()).size(), 1u);
  auto none =
      boost::asio::co_spawn(runtime->context(), shadow->verdict("2", std::chrono::seconds(3)), boost::asio::use_future);
  EXPECT_FALSE(none.get());
}

}  // namespace
}  // namespace corvane
