// The worker runner against the stand-in worker, as real processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "AgentRunnerFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Agent/AgentConversationText.h"
#include "CorvaneEngine/Agent/SystemAgentWorker.h"
#include "CorvaneEngine/Rodazi/MCPServerDraft.h"
#include "CorvaneEngine/Rodazi/RetentionSweep.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Rodazi/SessionArchive.h"

namespace corvane {
namespace {

using namespace agent_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using K = AgentEventKind;
using AK = AgentActivity::Kind;
namespace json = boost::json;

// Everything a runner hands out, from any thread, with waits that give up instead of hanging.
class StandInWatch {
 public:
  AgentRunning::OnEvent turn(int n) {
    return [this, n](K k, std::optional<std::string> t) { add([&] { events[n].push_back({k, std::move(t)}); }); };
  }
  void attach(AgentRunner& r) {
    r.onLog = [this](const std::string& l) { add([&] { logs.push_back(l); }); };
    r.onActivity = [this](const AgentActivity& a) { add([&] { records.push_back(a.kind); }); };
  }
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
  bool turnEnded(int n) {
    return waitFor([&] { return !events[n].empty() && events[n].back().kind == K::done; });
  }
  bool logged(std::string_view prefix) {
    return waitFor([&] {
      for (const auto& l : logs)
        if (l.starts_with(prefix)) return true;
      return false;
    });
  }
  std::vector<SeenEvent> of(int n) {
    std::lock_guard g(lock);
    return events[n];
  }
  std::vector<std::string> allLogs() {
    std::lock_guard g(lock);
    return logs;
  }

  std::mutex lock;
  std::condition_variable changed;
  std::map<int, std::vector<SeenEvent>> events;
  std::vector<std::string> logs;
  std::vector<AK> records;
};

class AgentStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rodazi-XXXXXX";
    dir = ::mkdtemp(pattern);
    ASSERT_EQ(std::system((std::string("'") + RODAZI_WORKER_SIM + "' --write-launcher '" + dir.string() + "'").c_str()),
              0);
    ::setenv("RODAZI_SIM_SCRIPT", (dir / "script.json").c_str(), 1);
    runtime->start();
  }
  void TearDown() override {
    runner.reset();
    // The watching threads may still be inside a callback into `watch`, holding the runner past
    // its last reference here: the context's end kills their processes and waits for them, so it
    // comes before anything they write into goes.
    runtime.reset();
    ::unsetenv("RODAZI_SIM_SCRIPT");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void script(json::object s) {
    s["journal"] = (dir / "journal").string();
    std::ofstream(dir / "script.json") << json::serialize(s);
  }
  void make(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {}) {
    runner = AgentRunner::make(runtime->context().get_executor(), (dir / "rodazi.sh").string(),
                               systemAgentWorkerLauncher(runtime->context()), std::move(args), std::move(env));
    watch.attach(*runner);
  }
  std::vector<json::object> journal() {
    std::vector<json::object> out;
    std::ifstream in(dir / "journal");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line).as_object());
    return out;
  }
  std::optional<pid_t> lastPid() {
    std::lock_guard g(watch.lock);
    for (auto it = watch.logs.rbegin(); it != watch.logs.rend(); ++it)
      if (it->starts_with("Rodazi: processo iniciado (pid ")) return std::stoi(it->substr(31));
    return std::nullopt;
  }

  std::filesystem::path dir;
  StandInWatch watch;  // outlives the runtime, whose end waits for the threads calling into it
  std::optional<Runtime> runtime{std::in_place, 1};
  std::shared_ptr<AgentRunner> runner;
};

TEST_F(AgentStandIn, ATurnOnTheMainRoad) {
  script({});
  make();
  runner->run("[Context only, not a request — a note]\n\nWhat is the weather?", watch.turn(1));
  runner->run("too soon", watch.turn(9));
  ASSERT_TRUE(watch.turnEnded(1));
  EXPECT_THAT(watch.of(9), ElementsAre(ev(K::error, std::string(AgentRunner::busyMessage))));
  auto events = watch.of(1);
  std::vector<K> kinds;
  std::string deltas, reply;
  for (const auto& e : events) {
    if (kinds.empty() || kinds.back() != e.kind) kinds.push_back(e.kind);
    if (e.kind == K::delta) deltas += e.text.value_or("");
    if (e.kind == K::reply) reply = e.text.value_or("");
  }
  EXPECT_THAT(kinds, ElementsAre(K::accepted, K::step, K::thinking, K::delta, K::reply, K::done));
  EXPECT_THAT(events, Contains(ev(K::step, "web_search")));
  EXPECT_EQ(deltas, reply);
  EXPECT_THAT(reply, HasSubstr("stand-in"));
  EXPECT_THAT(reply, HasSubstr("\u201CWhat is the weather?\u201D"));
  {
    std::lock_guard g(watch.lock);
    std::vector<AK> records;  // "ready" comes whenever the process is up
    for (auto k : watch.records)
      if (k != AK::ready) records.push_back(k);
    EXPECT_THAT(records,
                ElementsAre(AK::process, AK::turnStarted, AK::toolStarted, AK::toolFinished, AK::effort, AK::turnEnded));
  }
  ASSERT_TRUE(watch.logged("Rodazi: pronta em "));
  auto commands = journal();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0]["op"].as_string(), "say");
  EXPECT_EQ(commands[0]["id"].as_string(), "1");
  // The refused run kept the counter.
  runner->run("again", watch.turn(2));
  ASSERT_TRUE(watch.turnEnded(2));
  EXPECT_EQ(journal().back()["id"].as_string(), "2");
  // Its conversation is in the brain, in the layout the host reads.
  EXPECT_TRUE(std::filesystem::exists(dir / "brain" / "brain.db"));
}

TEST_F(AgentStandIn, TheSessionArchiveReadsWhatTheWorkerKept) {
  script({});
  make();
  runner->run("[Context only, not a request — a note]\n\nWhat is the weather?", watch.turn(1));
  ASSERT_TRUE(watch.turnEnded(1));
  SessionArchive archive(dir / "brain" / "brain.db");
  ASSERT_TRUE(archive.exists());
  auto sessions = std::get<std::vector<SessionSummary>>(archive.sessions(200));
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].title, "What is the weather?");
  EXPECT_EQ(sessions[0].toolNames, std::vector<std::string>{"web_search"});
  EXPECT_TRUE(sessions[0].conversation().isActive());
  auto rows = std::get<std::vector<SpokenRow>>(archive.spokenRows(sessions[0].id));
  std::vector<AgentConversationText::Row> transcript;
  for (const auto& r : rows) transcript.push_back({r.role, r.content, r.at, r.calledTool});
  auto lines = AgentConversationText::lines(transcript);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "What is the weather?");
  EXPECT_EQ(lines[1].role, "assistant");
  auto window = std::get<std::optional<AgentConversationWindow>>(archive.window(sessions[0].id));
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->end);
  EXPECT_TRUE(window->contains(lines[1].at));
}

// What the runtime leaves for the host: the brain's marker, the MCP layer's status and its logs,
// each read by the host's own reader.
TEST_F(AgentStandIn, TheHostReadsTheMarkerTheMCPStatusAndTheLogsTheWorkerWrites) {
  const RodaziInstance instance(dir);
  std::filesystem::create_directories(instance.home());
  std::ofstream(instance.configFile()) << "model:\n  default: standin\nmcp_servers:\n  notes:\n"
                                          "    command: rodazi-mcp.sh\n    args: [notes]\n    enabled: true\n"
                                          "  \"files\":\n    command: files-server\n    enabled: false\n";
  script({});
  make();
  const auto before = HostClock::wallNow() - std::chrono::hours(1);
  runner->run("What is the weather?", watch.turn(1));
  ASSERT_TRUE(watch.turnEnded(1));
  const auto after = HostClock::wallNow() + std::chrono::seconds(1);

  EXPECT_EQ(instance.brainRunning(), RodaziBrainRunning::ts);
  auto status = MCPStatus::load(instance.mcpStatusFile());
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->problem);
  ASSERT_EQ(status->servers.size(), 2u);
  EXPECT_EQ(status->servers[0].name, "notes");
  EXPECT_EQ(status->servers[0].state, MCPStatus::State::down);
  EXPECT_TRUE(status->servers[0].reason);
  EXPECT_EQ(status->servers[1].name, "files");
  EXPECT_EQ(status->servers[1].state, MCPStatus::State::off);

  // Each log's line carries a time the sweep reads: kept at a cut-off before the turn, gone at one after.
  for (const auto& log : {instance.toolLog(), instance.effortLog()}) {
    SCOPED_TRACE(log.filename().string());
    // They hold the owner's turns, so they are the owner's alone, as the logs the host creates.
    EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(RetentionSweep::trimJSONL(log, before, "ts").value(), 0);
    EXPECT_EQ(RetentionSweep::trimJSONL(log, after, "ts").value(), 1);
  }
}

TEST_F(AgentStandIn, AMissingBrainIsMarkedBeforeTheWorkerEnds) {
  std::ofstream(dir / "brain") << "not a folder";
  script({});
  make();
  runner->run("hello", watch.turn(1));
  ASSERT_TRUE(watch.turnEnded(1));
  EXPECT_EQ(RodaziInstance(dir).brainRunning(), RodaziBrainRunning::tsMissing);
}

// The watching thread still handles the turn's last line when the test is over: it holds the
// runner past the test's own reference, and the log of the turn's end reaches the watch during
// the teardown. The watch must stand until the context has ended and waited for that thread.
TEST_F(AgentStandIn, ALineStillHandledWhenTheTestEndsFindsTheWatchStanding) {
  script({});
  make();
  runner->run("hello", [sink = watch.turn(1)](K k, std::optional<std::string> t) {
    sink(k, t);
    if (k == K::done) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  ASSERT_TRUE(watch.turnEnded(1));
}

TEST_F(AgentStandIn, AReplyCutAcrossWritesArrivesOnce) {
  script({{"requests", json::array{json::object{
                           {"contains", "cut"},
                           {"steps", json::array{json::object{{"cut", R"({"ev":"reply","id":"1","text":"whole"})"}},
                                                 json::object{{"done", true}}}}}}}});
  make();
  runner->run("cut it", watch.turn(1));
  ASSERT_TRUE(watch.turnEnded(1));
  EXPECT_THAT(watch.of(1), ElementsAre(ev(K::accepted), ev(K::reply, "whole"), ev(K::done)));
}

TEST_F(AgentStandIn, EndsOfTheProcessEndTheTurn) {
  script({{"requests",
           json::array{json::object{{"contains", "kill"}, {"steps", json::array{json::object{{"signal", SIGKILL}}}}},
                       json::object{{"contains", "brain"},
                                    {"steps", json::array{json::object{{"stderr", "brain missing"}},
                                                          json::object{{"exit", 3}}}}}}}});
  make();
  runner->run("kill it", watch.turn(1));
  ASSERT_TRUE(watch.turnEnded(1));
  EXPECT_THAT(watch.of(1), ElementsAre(ev(K::accepted), ev(K::stopped), ev(K::done)));
  runner->run("no brain", watch.turn(2));
  ASSERT_TRUE(watch.turnEnded(2));
  EXPECT_THAT(watch.of(2),
              ElementsAre(ev(K::accepted), ev(K::error, "Rodazi ended unexpectedly (exit 3)"), ev(K::done)));
  auto logs = watch.allLogs();
  EXPECT_THAT(logs, Contains("Rodazi: processo terminou (exit 9, por sinal)"));
  EXPECT_THAT(logs, Contains("Rodazi (stderr): brain missing"));
  EXPECT_THAT(logs, Contains(HasSubstr("Rodazi: o cérebro escolhido não está neste app")));
}

TEST_F(AgentStandIn, NewLaunchArgumentsMidTurnRestartAfterDone) {
  script({{"requests", json::array{json::object{
                           {"contains", "slow"},
                           {"steps", json::array{json::object{{"pause", 0.3}}, json::object{{"turn", true}}}}}}}});
  make();
  runner->run("slow one", watch.turn(1));
  ASSERT_TRUE(watch.waitFor([&] { return !watch.events[1].empty(); }));
  const auto first = lastPid();
  runner->setLaunchArguments({"--toolsets", "web"});
  ASSERT_TRUE(watch.turnEnded(1));
  ASSERT_TRUE(watch.logged("Rodazi: encerrando o processo para reiniciar"));
  ASSERT_TRUE(watch.logged("Rodazi: processo terminou (exit 0)"));
  runner->run("next", watch.turn(2));
  ASSERT_TRUE(watch.turnEnded(2));
  EXPECT_NE(lastPid(), first);
  auto commands = journal();
  EXPECT_THAT(commands, Contains(json::object{{"op", "quit"}}));
}

TEST_F(AgentStandIn, ForgetStartsTheWorkerAndDeletes) {
  script({});
  make();
  runner->run("remember me", watch.turn(1));
  ASSERT_TRUE(watch.turnEnded(1));
  runner->relaunch();  // a process of its own for the deletion
  ASSERT_TRUE(watch.logged("Rodazi: processo terminou (exit 0)"));
  std::optional<AgentForgetOutcome> outcome;
  runner->forget({}, true, false, [&](AgentForgetOutcome o) { watch.add([&] { outcome = o; }); });
  ASSERT_TRUE(watch.waitFor([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->ifForgotten()) << std::get<AgentForgetOutcome::Failed>(outcome->value).text;
  EXPECT_EQ(outcome->ifForgotten()->ids.size(), 1u);
  EXPECT_FALSE(outcome->ifForgotten()->fresh);  // the conversation was the earlier process's
}

TEST_F(AgentStandIn, TheWorkerSeesTheCloudTokenAndNotTheHostsSettings) {
  ::setenv("CORVANE_TOKEN", "host-token-0123456789", 1);
  script({{"requests", json::array{json::object{
                           {"steps", json::array{json::object{{"env", json::array{"VORN_CLOUD_TOKEN", "CORVANE_TOKEN"}}},
                                                 json::object{{"done", true}}}}}}}});
  make({}, {{"VORN_CLOUD_TOKEN", "cloud-token"}});
  runner->run("env", watch.turn(1));
  ASSERT_TRUE(watch.turnEnded(1));
  ::unsetenv("CORVANE_TOKEN");
  EXPECT_THAT(watch.allLogs(), Contains("Rodazi: env VORN_CLOUD_TOKEN=set CORVANE_TOKEN=unset"));
}

TEST_F(AgentStandIn, ADestroyedRunnerLeavesNoProcess) {
  script({});
  make();
  runner->run("hello", watch.turn(1));
  ASSERT_TRUE(watch.turnEnded(1));
  const auto pid = lastPid();
  ASSERT_TRUE(pid);
  runner.reset();
  // The process quits and is reaped by its watcher; its id is then gone.
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    gone = ::kill(*pid, 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  auto commands = journal();
  EXPECT_EQ(commands.back(), (json::object{{"op", "quit"}}));
}

// A worker still running when its context ends is killed and its watcher waited for: the exit it
// then reports goes with the context's queue, and nothing of it runs afterwards.
TEST(SystemAgentWorker, TheContextsEndEndsTheWorkerAndWaitsForItsWatcher) {
  std::atomic<int> outputs = 0, exitsRun = 0, exitsSeen = 0;
  std::mutex lock;
  std::condition_variable spoke;
  std::shared_ptr<AgentWorkerProcess> worker;
  {
    auto ctx = std::make_unique<boost::asio::io_context>();
    auto& context = *ctx;
    AgentWorkerLaunch launch;
    launch.executable = "/bin/sh";
    launch.arguments = {"-c", "echo ready; exec sleep 60"};
    launch.environment = {{"PATH", "/usr/bin:/bin"}};
    launch.onOutput = [&](std::string_view) {
      std::lock_guard guard(lock);
      ++outputs;
      spoke.notify_all();
    };
    launch.onExit = [&](AgentWorkerExit) {
      ++exitsSeen;
      boost::asio::post(context, [&] { ++exitsRun; });
    };
    auto started = systemAgentWorkerLauncher(context)(std::move(launch));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<AgentWorkerProcess>>(started));
    worker = std::get<std::shared_ptr<AgentWorkerProcess>>(started);
    {
      std::unique_lock guard(lock);
      ASSERT_TRUE(spoke.wait_for(guard, std::chrono::seconds(20), [&] { return outputs > 0; }));
    }
    ASSERT_TRUE(worker->running());
    ctx.reset();
  }
  // Ended, reaped and reported before the context's end returned; the report's answer never ran.
  EXPECT_FALSE(worker->running());
  EXPECT_EQ(exitsSeen, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(exitsRun, 0);
}

}  // namespace
}  // namespace corvane
