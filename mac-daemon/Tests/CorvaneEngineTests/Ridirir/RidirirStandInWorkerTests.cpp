// The coding-session runner against the stand-in worker, as real processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Agent/SystemAgentWorker.h"
#include "CorvaneEngine/Ridirir/RidirirRunner.h"

namespace corvane::ridirir_stand_in_tests {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::ElementsAre;

// What the runner hands out from its threads, with waits that give up instead of hanging.
struct StandInSeen {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> logs;
  std::vector<RidirirPayload> events;

  template <class F>
  void add(F&& f) {
    std::lock_guard g(lock);
    f();
    changed.notify_all();
  }
  bool waitFor(const std::function<bool()>& ready) {
    std::unique_lock g(lock);
    return changed.wait_for(g, std::chrono::seconds(20), ready);
  }
  bool logged(std::string_view prefix) {
    return waitFor([&] {
      return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    });
  }
  std::vector<std::string> kinds() {
    std::lock_guard g(lock);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
  }
};

class RidirirStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ridirir-XXXXXX";
    dir = ::mkdtemp(pattern);
    launcher = dir / "ridirir.sh";
    std::ofstream(launcher) << "#!/bin/bash\nexec '" << RIDIRIR_WORKER_SIM << "' --sessions '" << (dir / "sessions").string()
                            << "' \"$@\"\n";
    fs::permissions(launcher, fs::perms::owner_all);
    runtime->start();
    runner = RidirirRunner::make(runtime->context().get_executor(), launcher,
                                 {{"HOME", dir.string()}, {"PATH", "/usr/bin:/bin"},
                                  {"RIDIRIR_SIM_SCRIPT", (dir / "script.json").string()}},
                                 systemAgentWorkerLauncher(runtime->context()));
    runner->setLog([this](const std::string& l) { seen.add([&] { seen.logs.push_back(l); }); });
    runner->setOnEvent([this](const RidirirPayload& p) { seen.add([&] { seen.events.push_back(p); }); });
  }
  void TearDown() override {
    runner.reset();
    // The context's end kills the processes and waits for their threads, which call into `seen`.
    runtime.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  RidirirAnswer ask(RidirirCommand command) {
    std::promise<RidirirAnswer> answered;
    auto got = answered.get_future();
    boost::asio::co_spawn(runtime->context(), runner->request(std::move(command)),
                          [&answered](std::exception_ptr, RidirirAnswer a) { answered.set_value(std::move(a)); });
    EXPECT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return got.get();
  }
  json::object answer(RidirirCommand command) {
    const auto a = ask(std::move(command));
    const auto* payload = std::get_if<RidirirPayload>(&a);
    EXPECT_TRUE(payload) << ridirirFailureReason(a);
    return payload ? payload->object() : json::object{};
  }
  static RidirirCommand cmd(std::string op, std::optional<std::string> session = std::nullopt,
                            std::map<std::string, std::string> strings = {}) {
    return RidirirCommand{std::move(op), std::move(session), std::nullopt, std::nullopt, std::move(strings), std::nullopt};
  }
  void script(const char* text) { std::ofstream(dir / "script.json", std::ios::trunc) << text; }

  fs::path dir;
  fs::path launcher;
  StandInSeen seen;  // outlives the runtime, whose end waits for the threads calling into it
  std::optional<Runtime> runtime{std::in_place, 1};
  std::shared_ptr<RidirirRunner> runner;
};

TEST_F(RidirirStandIn, EveryOpIsAnsweredFromSessionsKeptAsFiles) {
  EXPECT_EQ(answer(cmd("list")).at("items"), json::array{});
  ASSERT_TRUE(seen.logged("Dravel Mirror: pronto · SDK stand-in 1"));

  const auto said = answer(cmd("say", std::nullopt, {{"cwd", "/work/p"}, {"text", "hi"}}));
  const std::string session(said.at("session").as_string());
  EXPECT_TRUE(RidirirWire::isSessionId(session)) << session;
  ASSERT_TRUE(seen.waitFor([&] { return !seen.events.empty() && seen.events.back().kind == "done"; }));
  EXPECT_THAT(seen.kinds(), ElementsAre("started", "delta", "delta", "message", "result", "done"));
  {
    std::lock_guard g(seen.lock);
    const std::string reply = std::string(seen.events[1].object().at("text").as_string()) +
                              std::string(seen.events[2].object().at("text").as_string());
    EXPECT_EQ(reply, "Stand-in reply to: hi");
    EXPECT_EQ(seen.events[4].object().at("text"), "Stand-in reply to: hi");
  }

  const auto page = answer(RidirirCommand{"open", session, std::nullopt, 1, {}, std::nullopt});
  EXPECT_EQ(page.at("total"), 2);
  EXPECT_EQ(page.at("start"), 1);
  EXPECT_EQ(page.at("items").as_array().size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(std::string(page.at("file").as_string())));
  EXPECT_TRUE(fs::is_regular_file(std::string(page.at("record").as_string())));
  const auto listed = answer(cmd("list")).at("items").as_array();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("id"), session.c_str());
  EXPECT_EQ(listed[0].at("project"), "p");

  // A rung session's turn end sends a notice; the bells are an array in the bells file.
  EXPECT_EQ(answer(cmd("notify", session, {{"bell", "on"}})).at("bell"), true);
  const auto bells = dir / "Library/Application Support/Vorn/ridirir-bells.json";
  std::ifstream in(bells);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(json::parse(kept), (json::array{json::value(session)}));
  answer(cmd("say", session, {{"text", "again"}}));
  ASSERT_TRUE(seen.waitFor([&] { return seen.events.back().kind == "notice"; }));
  {
    std::lock_guard g(seen.lock);
    EXPECT_EQ(seen.events.back().object().at("title"), "hi");
    EXPECT_EQ(seen.events.back().object().at("text"), "Stand-in reply to: again");
  }
  EXPECT_EQ(answer(cmd("mode", session, {{"mode", "plan"}})).at("mode"), "plan");
  EXPECT_EQ(answer(cmd("post", session, {{"text", "a note"}})).at("session"), session.c_str());
  const auto forked = answer(cmd("fork", session));
  const std::string copy(forked.at("session").as_string());
  EXPECT_NE(copy, session);
  EXPECT_EQ(answer(cmd("open", copy)).at("total"), 5);
  answer(cmd("stop", session));
  answer(cmd("answer", std::nullopt, {{"request", "q1"}, {"decision", "allow"}}));
  EXPECT_EQ(ridirirFailureReason(ask(cmd("open", "nope"))), "No such session.");
}

TEST_F(RidirirStandIn, TheScriptAddsErrorsExitsAndStandardError) {
  script(R"({"start":{"stderr":"warming up\nstill warming\n"},"list":{"error":"The index is busy."},"open":{"exit":3}})");
  EXPECT_EQ(ridirirFailureReason(ask(cmd("list"))), "The index is busy.");
  ASSERT_TRUE(seen.logged("Dravel Mirror (stderr): warming up still warming"));
  EXPECT_EQ(ridirirFailureReason(ask(cmd("open", "s1"))), "Dravel Mirror stopped on the Mac; try again");
  ASSERT_TRUE(seen.logged("Dravel Mirror: processo terminou (exit 3)"));
  // The next request starts it again; a quit ends it.
  script("{}");
  EXPECT_EQ(answer(cmd("list")).at("items"), json::array{});
  runner->shutdown();
  ASSERT_TRUE(seen.waitFor([&] {
    return std::count_if(seen.logs.begin(), seen.logs.end(),
                         [](const std::string& l) { return l == "Dravel Mirror: processo terminou (exit 0)"; }) == 1;
  }));
}

}  // namespace corvane::ridirir_stand_in_tests
