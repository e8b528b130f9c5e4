// The coding-session worker's runner over scripted processes, in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "../Agent/AgentRunnerFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Ridirir/RidirirRunner.h"

namespace corvane::ridirir_runner_tests {

namespace fs = std::filesystem;
using agent_test::ScriptedWorkers;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class RidirirRunnerScripted : public ::testing::Test {
 protected:
  fs::path folder = fs::temp_directory_path() / ("ridirir-runner-" + std::to_string(::getpid()));
  fs::path script = folder / "tools/ridirir/ridirir.sh";
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  ScriptedWorkers workers;
  std::vector<std::string> logs;
  std::vector<RidirirPayload> events;
  std::shared_ptr<RidirirRunner> runner;

  void SetUp() override {
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/bash\n";
    ::chmod(script.c_str(), 0755);
    runner = RidirirRunner::make(ctx.get_executor(), script, {{"PATH", "/bin"}}, workers.launcher());
    runner->setLog([this](const std::string& line) { logs.push_back(line); });
    runner->setOnEvent([this](const RidirirPayload& p) { events.push_back(p); });
  }
  void TearDown() override {
    runner.reset();
    fs::remove_all(folder);
  }

  // Starts one request; its answer lands in the returned slot.
  std::shared_ptr<std::optional<RidirirAnswer>> ask(RidirirCommand command) {
    auto slot = std::make_shared<std::optional<RidirirAnswer>>();
    boost::asio::co_spawn(ctx, runner->request(std::move(command)), [slot](std::exception_ptr e, RidirirAnswer a) {
      if (!e) *slot = std::move(a);
    });
    driver.poll();
    return slot;
  }
  static RidirirCommand list() { return RidirirCommand{"list", std::nullopt, std::nullopt, 5, {}, std::nullopt}; }
  bool logged(std::string_view line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
};

TEST_F(RidirirRunnerScripted, TwoRequestsAtOnceStartOneChildAndAreAnsweredInEitherOrder) {
  auto first = ask(list());
  auto second = ask(RidirirCommand{"open", "s1", 10, std::nullopt, {}, std::nullopt});
  ASSERT_EQ(workers.started.size(), 1u);
  auto& child = workers.last();
  EXPECT_EQ(child.launch.executable, "/bin/bash");
  EXPECT_THAT(child.launch.arguments, ElementsAre(script.string()));
  EXPECT_EQ(child.launch.environment, (std::map<std::string, std::string>{{"PATH", "/bin"}}));
  EXPECT_TRUE(logged("Dravel Mirror: processo iniciado (pid 1000)"));
  const auto commands = child.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], boost::json::parse(R"({"op":"list","id":"r1","limit":5})").as_object());
  EXPECT_EQ(commands[1], boost::json::parse(R"({"op":"open","id":"r2","session":"s1","before":10})").as_object());

  child.line(R"({"ev":"page","id":"r2","items":[]})");
  driver.poll();
  EXPECT_FALSE(*first);
  ASSERT_TRUE(*second);
  EXPECT_EQ(std::get<RidirirPayload>(**second), (RidirirPayload{"page", R"({"items":[]})"}));
  // An answer split over two chunks is taken once its line feed arrives.
  child.out(R"({"ev":"result","id":"r1","ok":true,"z":1)");
  driver.poll();
  EXPECT_FALSE(*first);
  child.out("}\n");
  driver.poll();
  ASSERT_TRUE(*first);
  EXPECT_EQ(std::get<RidirirPayload>(**first), (RidirirPayload{"result", R"({"ok":true,"z":1})"}));
}

// The 45 s wait counts the machine's sleep: a request made just before a sleep has timed out after it.
TEST_F(RidirirRunnerScripted, TheTimeOutCountsTheMachinesSleep) {
  auto asked = ask(list());
  driver.runFor(std::chrono::seconds(10));
  EXPECT_FALSE(*asked);
  driver.sleepMachine(std::chrono::seconds(40));
  driver.poll();
  ASSERT_TRUE(*asked);
  EXPECT_EQ(std::get<RidirirRunnerError>(**asked), RidirirRunnerError::timedOut());
}

TEST_F(RidirirRunnerScripted, AnAnswerAfterTheTimeOutIsDropped) {
  auto asked = ask(list());
  driver.runFor(std::chrono::seconds(45));
  ASSERT_TRUE(*asked);
  EXPECT_EQ(std::get<RidirirRunnerError>(**asked), RidirirRunnerError::timedOut());
  EXPECT_EQ(ridirirFailureReason(**asked), "Dravel Mirror took too long to answer");
  driver.runFor(std::chrono::seconds(1));
  workers.last().line(R"({"ev":"list","id":"r1","items":[]})");
  driver.runUntilIdle();
  EXPECT_EQ(std::get<RidirirRunnerError>(**asked), RidirirRunnerError::timedOut());
  EXPECT_TRUE(events.empty());
}

TEST_F(RidirirRunnerScripted, WorkerErrorsFailTheirRequest) {
  auto worded = ask(list());
  auto bare = ask(list());
  workers.last().line(R"({"ev":"error","id":"r1","text":"No such session."})");
  workers.last().line(R"({"ev":"error","id":"r2","text":7})");
  driver.poll();
  EXPECT_EQ(ridirirFailureReason(**worded), "No such session.");
  EXPECT_EQ(ridirirFailureReason(**bare), "Dravel Mirror failed");
}

TEST_F(RidirirRunnerScripted, AKilledChildFailsEveryWaiterAndTheNextRequestStartsAnother) {
  auto a = ask(list());
  auto b = ask(list());
  workers.last().exit(9, AgentWorkerExit::Reason::uncaughtSignal);
  driver.poll();
  for (const auto& slot : {a, b}) {
    ASSERT_TRUE(*slot);
    EXPECT_EQ(ridirirFailureReason(**slot), "Dravel Mirror stopped on the Mac; try again");
  }
  EXPECT_TRUE(logged("Dravel Mirror: processo terminou (exit 9)"));
  auto c = ask(list());
  ASSERT_EQ(workers.started.size(), 2u);
  EXPECT_EQ(workers.last().commands().at(0).at("id"), "r3");
  EXPECT_FALSE(*c);
}

TEST_F(RidirirRunnerScripted, AnOldChildsLateExitOnlyLogs) {
  auto first = ask(list());
  auto& old = *workers.started[0];
  old.alive = false;  // gone, its exit not handled yet
  auto second = ask(list());
  ASSERT_EQ(workers.started.size(), 2u);
  old.launch.onExit({0, AgentWorkerExit::Reason::exit});
  driver.poll();
  EXPECT_TRUE(logged("Dravel Mirror: processo terminou (exit 0)"));
  EXPECT_FALSE(*second);
  workers.last().line(R"({"ev":"list","id":"r2"})");
  driver.poll();
  EXPECT_TRUE(std::holds_alternative<RidirirPayload>(**second));
  // The old child's request waits for its time-out.
  EXPECT_FALSE(*first);
  driver.runFor(std::chrono::seconds(45));
  EXPECT_EQ(ridirirFailureReason(**first), "Dravel Mirror took too long to answer");
}

TEST_F(RidirirRunnerScripted, AFailedWriteFailsTheRequestAsStopped) {
  auto warm = ask(list());
  workers.last().writeFailure = "Broken pipe";
  auto asked = ask(list());
  EXPECT_EQ(ridirirFailureReason(**asked), "Dravel Mirror stopped on the Mac; try again");
  EXPECT_FALSE(*warm);
}

TEST_F(RidirirRunnerScripted, AMissingOrPlainLauncherStartsNothing) {
  for (bool present : {false, true}) {
    fs::remove(script);
    if (present) std::ofstream(script) << "#!/bin/bash\n";  // not executable
    auto asked = ask(list());
    ASSERT_TRUE(*asked);
    EXPECT_EQ(ridirirFailureReason(**asked), "Dravel Mirror is not installed on this Mac");
  }
  EXPECT_TRUE(workers.started.empty());
}

TEST_F(RidirirRunnerScripted, ALaunchFailureIsTheAnswerAndTheCountGoesOn) {
  workers.launchFailure = "No such file or directory";
  auto asked = ask(list());
  ASSERT_TRUE(*asked);
  EXPECT_EQ(std::get<RidirirOtherError>(**asked).description, "No such file or directory");
  // The caller reports it; the runner adds no line of its own.
  for (const auto& l : logs) EXPECT_EQ(l.find("No such file or directory"), std::string::npos) << l;
  workers.launchFailure.reset();
  ask(list());
  EXPECT_EQ(workers.last().commands().at(0).at("id"), "r2");
}

TEST_F(RidirirRunnerScripted, EventsReachTheListener) {
  ask(list());
  auto& child = workers.last();
  child.out(std::string(R"({"ev":"turn","kind":"delta","session":"s1","text":"Hel"})") + "\n\n" +
            R"({"ev":"notice","id":"x","kind":"k","title":"Tests","text":"pass"})" + "\n" + "not json\n" +
            R"({"id":"r1"})" + "\n" + R"({"ev":"turn","kind":5,"id":"r9"})" + "\n" +
            R"({"ev":"ready","sdk":"0.4"})" + "\n" + R"({"ev":"error","text":"sdk missing"})" + "\n" +
            R"({"ev":"ready"})" + "\n");
  driver.poll();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (RidirirPayload{"delta", R"({"session":"s1","text":"Hel"})"}));
  EXPECT_EQ(events[1], (RidirirPayload{"notice", R"({"id":"x","kind":"k","text":"pass","title":"Tests"})"}));
  EXPECT_TRUE(logged("Dravel Mirror: pronto · SDK 0.4"));
  EXPECT_TRUE(logged("Dravel Mirror: pronto · SDK ?"));
  EXPECT_TRUE(logged("Dravel Mirror: sdk missing"));
}

TEST_F(RidirirRunnerScripted, StandardErrorIsOneLinePerChunk) {
  ask(list());
  auto& child = workers.last();
  child.err("  \n\r\n  ");
  child.err("Traceback:\n  line 3\nValueError\n");
  child.err(std::string(3000, 'e'));
  std::vector<std::string> errors;
  for (const auto& l : logs)
    if (l.starts_with("Dravel Mirror (stderr): ")) errors.push_back(l);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Dravel Mirror (stderr): Traceback:   line 3 ValueError");
  // The whole trimmed chunk, however long.
  EXPECT_EQ(errors[1], "Dravel Mirror (stderr): " + std::string(3000, 'e'));
}

TEST_F(RidirirRunnerScripted, ShutdownAsksToQuitAndTerminatesThreeSecondsLater) {
  runner->shutdown();  // no child: nothing
  EXPECT_TRUE(workers.started.empty());
  auto asked = ask(list());
  auto& child = workers.last();
  const auto start = HostClock::now();
  runner->shutdown();
  EXPECT_EQ(child.commands().back(), boost::json::parse(R"({"op":"quit"})").as_object());
  driver.runFor(std::chrono::seconds(2));
  EXPECT_TRUE(child.signals.empty());
  driver.runFor(std::chrono::seconds(1));
  ASSERT_EQ(child.signals.size(), 1u);
  EXPECT_EQ(child.signals[0].first, "TERM");
  EXPECT_EQ(child.signals[0].second - start, RidirirRunner::quitGrace);
  // The pending request ends with the process.
  EXPECT_FALSE(*asked);
  child.exit(143);
  driver.poll();
  EXPECT_EQ(ridirirFailureReason(**asked), "Dravel Mirror stopped on the Mac; try again");
}

// A worker that stops reading holds only the thread writing to it: later lines queue behind that
// write in order, and a shutdown meanwhile does not wait on it but still ends the process.
TEST_F(RidirirRunnerScripted, AWorkerThatStopsReadingHoldsOnlyItsWriter) {
  auto first = ask(list());
  auto& child = workers.last();
  std::promise<void> blocked, release;
  auto gate = release.get_future().share();
  bool armed = true;  // touched by the writing thread only
  child.beforeWrite = [&] {
    if (!std::exchange(armed, false)) return;
    blocked.set_value();
    gate.wait();
  };
  boost::asio::io_context elsewhere;
  auto held = std::make_shared<std::optional<RidirirAnswer>>();
  boost::asio::co_spawn(elsewhere, runner->request(list()), [held](std::exception_ptr, RidirirAnswer a) { *held = a; });
  std::thread writer([&] { elsewhere.poll(); });
  blocked.get_future().wait();

  auto third = ask(list());  // queued: this thread goes on
  const auto start = HostClock::now();
  runner->shutdown();  // no quit line while the write hangs
  driver.runFor(RidirirRunner::quitGrace);
  ASSERT_EQ(child.signals.size(), 1u);
  EXPECT_EQ(child.signals[0].first, "TERM");
  EXPECT_EQ(child.signals[0].second - start, RidirirRunner::quitGrace);

  release.set_value();
  writer.join();
  child.beforeWrite = nullptr;
  const auto commands = child.commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].at("id"), "r2");
  EXPECT_EQ(commands[2].at("id"), "r3");
  child.exit(143);
  driver.poll();
  elsewhere.restart();
  elsewhere.poll();
  for (const auto& slot : {first, held, third}) EXPECT_EQ(ridirirFailureReason(**slot), "Dravel Mirror stopped on the Mac; try again");
}

TEST_F(RidirirRunnerScripted, AGoneRunnerRetiresItsChild) {
  ask(list());
  auto child = workers.started.back();
  runner.reset();
  EXPECT_EQ(child->commands().back(), boost::json::parse(R"({"op":"quit"})").as_object());
  EXPECT_EQ(child->abandoned, RidirirRunner::quitGrace);
}

}  // namespace corvane::ridirir_runner_tests
