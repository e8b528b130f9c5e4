// The worker runner over scripted processes, in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "AgentRunnerFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Agent/AgentLineBuffer.h"
#include "CorvaneEngine/Agent/AgentWorkerInput.h"

namespace corvane {
namespace {

using namespace agent_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using K = AgentEventKind;
using AK = AgentActivity::Kind;
namespace json = boost::json;

class AgentRunnerScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    runner = AgentRunner::make(ctx.get_executor(), "/instance/rodazi.sh", workers.launcher(), {"--toolsets", "web"});
    out.attach(*runner);
  }
  json::object command(std::size_t worker, std::size_t i) { return workers.started.at(worker)->commands().at(i); }
  // Turn 1 ends, the process is asked to quit, and turn 2 ("y") waits for the next process.
  void queueWhileLeaving(TurnLog& queued) {
    TurnLog first;
    runner->run("x", first.sink());
    workers.last().line(R"({"ev":"done","id":"1"})");
    runner->relaunch();
    runner->run("y", queued.sink());
  }

  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  ScriptedWorkers workers;
  std::shared_ptr<AgentRunner> runner;
  RunnerOutputs out;
};

TEST_F(AgentRunnerScripted, FirstRunStartsTheWorkerAndSaysTurnOne) {
  TurnLog t;
  EXPECT_TRUE(workers.started.empty());
  runner->run("hello", t.sink());
  ASSERT_EQ(workers.started.size(), 1u);
  const auto& launch = workers.last().launch;
  EXPECT_EQ(launch.executable, "/bin/bash");
  EXPECT_THAT(launch.arguments, ElementsAre("/instance/rodazi.sh", "--toolsets", "web"));
  EXPECT_EQ(command(0, 0), (json::object{{"op", "say"}, {"id", "1"}, {"text", "hello"}}));
  EXPECT_THAT(t.events, ElementsAre(ev(K::accepted)));
  EXPECT_THAT(out.logs, ElementsAre("Rodazi: processo iniciado (pid 1000)", "Rodazi: turno 1 enviado"));
  ASSERT_THAT(out.kinds(), ElementsAre(AK::process, AK::turnStarted));
  EXPECT_EQ(out.records[0].text, "pid 1000");
  EXPECT_EQ(out.records[0].detail, "--toolsets web");
  EXPECT_EQ(out.records[1].turn, "1");
  EXPECT_EQ(out.records[1].text, "hello");
  EXPECT_TRUE(runner->isRunning());
  EXPECT_EQ(runner->currentTurn(), "1");
  // SIGPIPE is ignored from the first runner on.
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

TEST_F(AgentRunnerScripted, RunWhileBusyIsRefusedAndKeepsTheCounter) {
  TurnLog first, second, third;
  runner->run("one", first.sink());
  runner->run("two", second.sink());
  EXPECT_THAT(second.events, ElementsAre(ev(K::error, std::string(AgentRunner::busyMessage))));
  EXPECT_EQ(workers.last().commands().size(), 1u);
  EXPECT_EQ(runner->currentTurn(), "1");
  workers.last().line(R"({"ev":"done","id":"1"})");
  EXPECT_THAT(first.events, ElementsAre(ev(K::accepted), ev(K::done)));
  EXPECT_FALSE(runner->isRunning());
  runner->run("three", third.sink());
  EXPECT_EQ(command(0, 1)["id"].as_string(), "2");
  EXPECT_EQ(workers.started.size(), 1u);
}

TEST_F(AgentRunnerScripted, LaunchOrWriteFailureEndsTheTurnAtOnce) {
  workers.launchFailure = "No such file or directory";
  TurnLog a;
  runner->run("x", a.sink());
  EXPECT_THAT(a.events, ElementsAre(ev(K::error, "could not reach Rodazi: No such file or directory"), ev(K::done)));
  EXPECT_TRUE(out.logs.empty());
  EXPECT_FALSE(runner->isRunning());

  workers.launchFailure.reset();
  TurnLog b;
  runner->run("y", b.sink());
  workers.last().line(R"({"ev":"done","id":"2"})");
  workers.last().writeFailure = "Broken pipe";
  TurnLog c;
  runner->run("z", c.sink());
  EXPECT_THAT(c.events, ElementsAre(ev(K::error, "could not reach Rodazi: Broken pipe"), ev(K::done)));
}

// Lines of the worker and what they give: the turn's events, log lines, records.
TEST_F(AgentRunnerScripted, EventRows) {
  struct Row {
    std::string line;
    std::vector<SeenEvent> events;
    std::vector<std::string> logs;
    std::vector<AK> records;
  };
  const std::vector<Row> rows = {
      {R"({"ev":"accepted","id":"1"})", {}, {}, {}},
      {R"({"ev":"delta","id":"1","text":"Hel"})", {ev(K::delta, "Hel")}, {}, {}},
      {R"({"ev":"reply","id":"1"})", {ev(K::reply)}, {}, {AK::turnEnded}},
      {R"({"ev":"error","id":"1"})", {ev(K::error, "Rodazi reported an error")}, {}, {AK::turnEnded}},
      {R"({"ev":"stopped","id":"1"})", {ev(K::stopped)}, {}, {AK::turnEnded}},
      {R"({"ev":"tool","id":"1","phase":"start","name":"vorn_look"})", {}, {}, {AK::toolStarted}},
      {R"({"ev":"tool","id":"1","phase":"start","name":"web_search"})", {ev(K::step, "web_search")}, {},
       {AK::toolStarted}},
      {R"({"ev":"tool","id":"1","phase":"end","name":"vorn_look","ms":4})", {ev(K::thinking)}, {},
       {AK::toolFinished}},
      {R"({"ev":"thinking","id":"1","text":"hm"})", {}, {}, {AK::thinking}},
      {R"({"ev":"thinking_level","id":"1","from":"low","to":"high"})", {}, {"Rodazi: pensamento low → high ()"},
       {AK::effort}},
      {R"({"ev":"added","id":"1"})", {}, {"Rodazi: recado entrou no turno 1"}, {}},
      {R"({"ev":"wobble","id":"1"})", {}, {"Rodazi: evento desconhecido wobble"}, {}},
      {R"({"ev":"done","id":"7"})", {}, {"Rodazi: evento done do turno 7 chegou depois de uma conversa nova · ignorado"},
       {}},
      {R"([{"ev":"done","id":"1"}])", {}, {R"(Rodazi: linha ilegível do daemon · [{"ev":"done","id":"1"}])"}, {}},
      {R"({"id":"1"})", {}, {R"(Rodazi: linha ilegível do daemon · {"id":"1"})"}, {}},
      {R"({"ev":"done","id":1})", {}, {"Rodazi: evento desconhecido done"}, {}},  // a number: global
      {R"({"ev":"ready","seconds":2.34})", {}, {"Rodazi: pronta em 2.3 s"}, {AK::ready}},
      {R"({"ev":"ready","seconds":"2"})", {}, {"Rodazi: pronta em ? s"}, {AK::ready}},
      {R"({"ev":"reset"})", {}, {"Rodazi: conversa nova confirmada"}, {}},
      {R"({"ev":"log","text":"hi"})", {}, {"Rodazi: hi"}, {}},
      {R"({"ev":"forgotten","ids":["a","b"]})", {}, {"Rodazi: 2 conversa(s) apagada(s)"}, {}},
      {R"({"ev":"forget_failed"})", {}, {"Rodazi: apagar conversas falhou · ?"}, {}},
      {R"({"ev":"add_left","text":""})", {}, {}, {}},
      {R"({"ev":"tool","name":"x"})", {}, {}, {AK::toolStarted}},
  };
  TurnLog t;
  runner->run("go", t.sink());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    t.events.clear();
    out.logs.clear();
    out.records.clear();
    workers.last().line(row.line);
    EXPECT_EQ(t.events, row.events);
    EXPECT_EQ(out.logs, row.logs);
    EXPECT_EQ(out.kinds(), row.records);
    EXPECT_EQ(runner->currentTurn(), "1");
  }
  out.records.clear();
  workers.last().line(R"({"ev":"ready"})");
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records[0].text, "ready in ? s");
  out.records.clear();
  workers.last().line(R"({"ev":"reply","id":"1","text":"Hi"})");
  EXPECT_EQ(out.records.at(0).detail, "Hi");
  EXPECT_EQ(out.records.at(0).text, "reply");
}

TEST_F(AgentRunnerScripted, GlobalErrorBecomesTheErrorOfATurnEndedByExit) {
  TurnLog t;
  runner->run("go", t.sink());
  workers.last().line(R"({"ev":"error","text":"no key for the brain"})");
  EXPECT_TRUE(out.logged("Rodazi: erro · no key for the brain"));
  EXPECT_EQ(out.records.back().kind, AK::error);
  EXPECT_FALSE(out.records.back().turn);
  workers.last().exit(1);
  EXPECT_THAT(t.events, ElementsAre(ev(K::accepted), ev(K::error, "no key for the brain"), ev(K::done)));
  EXPECT_TRUE(out.logged("Rodazi: processo terminou (exit 1)"));
}

TEST_F(AgentRunnerScripted, ExitDuringATurn) {
  TurnLog bySignal, brain;
  runner->run("a", bySignal.sink());
  workers.last().exit(9, AgentWorkerExit::Reason::uncaughtSignal);
  EXPECT_THAT(bySignal.events, ElementsAre(ev(K::accepted), ev(K::stopped), ev(K::done)));
  EXPECT_TRUE(out.logged("Rodazi: processo terminou (exit 9, por sinal)"));

  runner->run("b", brain.sink());
  ASSERT_EQ(workers.started.size(), 2u);  // a new process after an exit
  out.logs.clear();
  workers.last().exit(3);
  EXPECT_THAT(out.logs, ElementsAre("Rodazi: processo terminou (exit 3)",
                                    "Rodazi: o cérebro escolhido não está neste app · nenhuma troca automática; a "
                                    "próxima mensagem tenta de novo e o painel mostra o motivo"));
  EXPECT_THAT(brain.events,
              ElementsAre(ev(K::accepted), ev(K::error, "Rodazi ended unexpectedly (exit 3)"), ev(K::done)));
  // Nothing is started after an exit until the next request.
  EXPECT_EQ(workers.started.size(), 2u);
}

TEST_F(AgentRunnerScripted, AStaleDoneNeverEndsANewerTurn) {
  TurnLog old, fresh;
  runner->run("old", old.sink());
  runner->reset();
  EXPECT_TRUE(out.logged("Rodazi: turno 1 descartado pela conversa nova"));
  EXPECT_TRUE(out.logged("Rodazi: conversa nova pedida"));
  runner->run("new", fresh.sink());
  EXPECT_EQ(command(0, 2)["id"].as_string(), "3");  // reset advanced the counter
  workers.last().line(R"({"ev":"reply","id":"1","text":"late"})");
  workers.last().line(R"({"ev":"done","id":"1"})");
  EXPECT_THAT(old.events, ElementsAre(ev(K::accepted)));
  EXPECT_THAT(fresh.events, ElementsAre(ev(K::accepted)));
  EXPECT_EQ(runner->currentTurn(), "3");
}

TEST_F(AgentRunnerScripted, ResetWithoutAProcessStartsNone) {
  runner->reset();
  EXPECT_THAT(out.logs, ElementsAre("Rodazi: conversa nova"));
  EXPECT_TRUE(workers.started.empty());
}

TEST_F(AgentRunnerScripted, StopIgnoredIsTerminatedAfterTheGraceThenKilled) {
  TurnLog t;
  runner->run("long", t.sink());
  const auto asked = HostClock::now();
  runner->stop();
  EXPECT_EQ(command(0, 1), (json::object{{"op", "stop"}, {"id", "1"}}));
  EXPECT_TRUE(out.logged("Rodazi: parada pedida (turno 1)"));
  driver.runFor(std::chrono::seconds(20));
  auto& w = workers.last();
  ASSERT_EQ(w.signals.size(), 2u);
  EXPECT_EQ(w.signals[0].first, "TERM");
  EXPECT_EQ(w.signals[0].second - asked, AgentRunner::stopGrace);
  EXPECT_EQ(w.signals[1].first, "KILL");
  EXPECT_EQ(w.signals[1].second - w.signals[0].second, AgentRunner::killGrace);
  EXPECT_TRUE(out.logged("Rodazi: não parou em 6 s · encerrando o processo"));
  w.exit(9, AgentWorkerExit::Reason::uncaughtSignal);
  EXPECT_THAT(t.events, ElementsAre(ev(K::accepted), ev(K::stopped), ev(K::done)));
}

TEST_F(AgentRunnerScripted, StopAnsweredInTimeSendsNoSignal) {
  TurnLog t;
  runner->run("long", t.sink());
  runner->stop();
  workers.last().line(R"({"ev":"stopped","id":"1"})");
  workers.last().line(R"({"ev":"done","id":"1"})");
  driver.runFor(std::chrono::seconds(20));
  EXPECT_TRUE(workers.last().signals.empty());
  EXPECT_THAT(t.events, ElementsAre(ev(K::accepted), ev(K::stopped), ev(K::done)));
}

TEST_F(AgentRunnerScripted, StopThatCannotBeWrittenTerminatesAtOnce) {
  TurnLog t;
  runner->stop();  // no turn: nothing
  EXPECT_TRUE(workers.started.empty());
  runner->run("x", t.sink());
  workers.last().writeFailure = "Broken pipe";
  runner->stop();
  EXPECT_TRUE(out.logged("Rodazi: não consegui pedir a parada (Broken pipe) · encerrando o processo"));
  ASSERT_EQ(workers.last().signals.size(), 1u);
  EXPECT_EQ(workers.last().signals[0].first, "TERM");
}

TEST_F(AgentRunnerScripted, QuitIgnoredIsTerminatedThenKilled) {
  TurnLog t;
  runner->run("x", t.sink());
  workers.last().line(R"({"ev":"done","id":"1"})");
  const auto asked = HostClock::now();
  runner->relaunch();
  EXPECT_TRUE(out.logged("Rodazi: encerrando o processo para reiniciar"));
  EXPECT_EQ(command(0, 1), (json::object{{"op", "quit"}}));
  driver.runFor(std::chrono::seconds(30));
  auto& w = workers.last();
  ASSERT_EQ(w.signals.size(), 2u);
  EXPECT_EQ(w.signals[0].second - asked, AgentRunner::killGrace);
  EXPECT_EQ(w.signals[1].second - asked, 2 * AgentRunner::killGrace);
}

TEST_F(AgentRunnerScripted, ASayWhileLeavingGoesToTheNextProcess) {
  TurnLog first, queued;
  runner->run("x", first.sink());
  workers.last().line(R"({"ev":"done","id":"1"})");
  runner->relaunch();
  out.logs.clear();
  out.records.clear();
  runner->run("while leaving", queued.sink());
  EXPECT_THAT(queued.events, ElementsAre(ev(K::accepted)));
  EXPECT_THAT(out.logs, ElementsAre("Rodazi: processo encerrando · turno 2 espera o próximo"));
  EXPECT_THAT(out.kinds(), ElementsAre(AK::turnStarted));
  EXPECT_EQ(workers.started[0]->commands().size(), 2u);  // say and quit only
  EXPECT_FALSE(runner->add("more"));  // text is queued
  workers.started[0]->exit(0);
  ASSERT_EQ(workers.started.size(), 2u);
  EXPECT_EQ(command(1, 0), (json::object{{"op", "say"}, {"id", "2"}, {"text", "while leaving"}}));
  EXPECT_TRUE(out.logged("Rodazi: processo terminou (exit 0) · turno 2 enviado ao novo"));
  workers.last().line(R"({"ev":"done","id":"2"})");
  EXPECT_THAT(queued.events, ElementsAre(ev(K::accepted), ev(K::done)));
  // The old process's later report is stale.
  workers.started[0]->exit(0);
  EXPECT_EQ(workers.started.size(), 2u);
}

TEST_F(AgentRunnerScripted, StopOfAQueuedTurnEndsItWithoutWriting) {
  TurnLog queued;
  queueWhileLeaving(queued);
  runner->stop();
  EXPECT_THAT(queued.events, ElementsAre(ev(K::accepted), ev(K::stopped), ev(K::done)));
  EXPECT_TRUE(out.logged("Rodazi: parada pedida (turno 2, ainda à espera do processo)"));
  EXPECT_EQ(workers.started[0]->commands().size(), 2u);
  workers.started[0]->exit(0);
  EXPECT_EQ(workers.started.size(), 1u);  // nothing left to send
}

TEST_F(AgentRunnerScripted, QueuedTurnThatCannotReachTheNextProcess) {
  TurnLog queued;
  queueWhileLeaving(queued);
  workers.launchFailure = "Resource temporarily unavailable";
  workers.started[0]->exit(0);
  EXPECT_THAT(queued.events, ElementsAre(ev(K::accepted),
                                         ev(K::error, "could not reach Rodazi: Resource temporarily unavailable"),
                                         ev(K::done)));
  EXPECT_FALSE(runner->isRunning());
}

TEST_F(AgentRunnerScripted, LaunchSettingsRelaunchOnlyWhenIdle) {
  runner->setLaunchArguments({"--toolsets", "web"});  // the same: nothing
  EXPECT_TRUE(out.logs.empty());
  runner->setLaunchArguments({"--toolsets", "web,files"});  // no process: stored only
  EXPECT_THAT(out.logs, ElementsAre("Rodazi: argumentos de partida mudaram · --toolsets web,files"));
  EXPECT_THAT(runner->launchArguments(), ElementsAre("--toolsets", "web,files"));

  TurnLog t;
  runner->run("x", t.sink());
  EXPECT_THAT(workers.last().launch.arguments, ElementsAre("/instance/rodazi.sh", "--toolsets", "web,files"));
  out.logs.clear();
  runner->setLaunchEnvironment({{"VORN_CLOUD_TOKEN", "secret-token"}, {"A_FIRST", "1"}});
  EXPECT_THAT(out.logs, ElementsAre("Rodazi: ambiente de partida mudou · A_FIRST, VORN_CLOUD_TOKEN",
                                    "Rodazi: reinício agendado para o fim do turno"));
  for (const auto& l : out.logs) EXPECT_THAT(l, ::testing::Not(HasSubstr("secret-token")));
  out.logs.clear();
  workers.last().line(R"({"ev":"done","id":"1"})");
  EXPECT_THAT(t.events, ElementsAre(ev(K::accepted), ev(K::done)));
  EXPECT_THAT(out.logs, ElementsAre("Rodazi: turno 1 terminou", "Rodazi: encerrando o processo para reiniciar"));
  EXPECT_EQ(command(0, 1), (json::object{{"op", "quit"}}));
  workers.last().exit(0);
  TurnLog u;
  runner->run("y", u.sink());
  ASSERT_EQ(workers.started.size(), 2u);
  EXPECT_EQ(workers.last().launch.environment.at("VORN_CLOUD_TOKEN"), "secret-token");
}

TEST_F(AgentRunnerScripted, WorkerEnvironmentLeavesTheHostsSettingsAndAnInheritedTokenOut) {
  const std::map<std::string, std::string> host = {
      {"PATH", "/usr/bin"}, {"CORVANE_TOKEN", "0123456789abcdef"}, {"CORVANE_AGENT_COMMAND", "x"},
      {"VORN_CLOUD_TOKEN", "old"}, {"HOME", "/home/o"}};
  EXPECT_EQ(AgentRunner::workerEnvironment(host, {}),
            (std::map<std::string, std::string>{{"PATH", "/usr/bin"}, {"HOME", "/home/o"}}));
  EXPECT_EQ(AgentRunner::workerEnvironment(host, {{"VORN_CLOUD_TOKEN", "new"}}).at("VORN_CLOUD_TOKEN"), "new");
}

TEST_F(AgentRunnerScripted, AddReachesOnlyARunningTurn) {
  EXPECT_FALSE(runner->add("no turn"));
  TurnLog t;
  runner->run("x", t.sink());
  EXPECT_TRUE(runner->add("and this"));
  EXPECT_EQ(command(0, 1), (json::object{{"op", "add"}, {"text", "and this"}}));
  EXPECT_TRUE(out.logged("Rodazi: recado enviado ao turno 1"));
  workers.last().writeFailure = "Broken pipe";
  EXPECT_FALSE(runner->add("lost"));
  EXPECT_TRUE(out.logged("Rodazi: recado não chegou ao processo (Broken pipe)"));
  workers.last().writeFailure.reset();
  workers.last().line(R"({"ev":"add_left","text":"and this"})");
  EXPECT_THAT(out.leftovers, ElementsAre("and this"));
  EXPECT_TRUE(out.logged("Rodazi: recado que o turno não leu · vai como pedido novo"));
}

TEST_F(AgentRunnerScripted, ResumeSendsTheHandBack) {
  TurnLog t;
  runner->resume(t.sink());
  EXPECT_EQ(command(0, 0)["text"].as_string(), AgentRunner::handBackMessage);
  EXPECT_EQ(out.logs.front(), "Rodazi: dono devolveu o Mac · retomando a tarefa");
  EXPECT_EQ(AgentRunner::handBackMessage.size(), 253u);
}

TEST_F(AgentRunnerScripted, ForgetsCompleteOldestFirst) {
  std::vector<std::pair<int, AgentForgetOutcome>> done;
  runner->forget({"a", "b"}, false, false, [&](AgentForgetOutcome o) { done.emplace_back(1, o); });
  ASSERT_EQ(workers.started.size(), 1u);  // forget starts a process
  EXPECT_EQ(command(0, 0), (json::object{{"op", "forget"}, {"ids", json::array{"a", "b"}}}));
  EXPECT_TRUE(out.logged("Rodazi: apagar 2 conversa(s) pedido"));
  runner->forget({}, true, false, [&](AgentForgetOutcome o) { done.emplace_back(2, o); });
  EXPECT_TRUE(out.logged("Rodazi: apagar todas as conversas pedido"));
  workers.last().line(R"({"ev":"forget_failed","text":"locked"})");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], std::make_pair(1, AgentForgetOutcome::failed("locked")));
  workers.last().line(R"({"ev":"forgotten","ids":["a","c"],"fresh":true})");
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[1], std::make_pair(2, AgentForgetOutcome::forgotten({"a", "c"}, true)));
  workers.last().line(R"({"ev":"forgotten","ids":["z"]})");  // none pending: logged only
  EXPECT_EQ(done.size(), 2u);
}

TEST_F(AgentRunnerScripted, ForgetWithStopDropsTheTurnAndAnExitFailsWhatIsPending) {
  TurnLog t;
  std::vector<AgentForgetOutcome> done;
  runner->run("x", t.sink());
  runner->forget({}, true, true, [&](AgentForgetOutcome o) { done.push_back(o); });
  runner->forget({"q"}, false, false, [&](AgentForgetOutcome o) { done.push_back(o); });
  EXPECT_EQ(command(0, 1), (json::object{{"op", "forget"}, {"all", true}, {"stop", true}}));
  EXPECT_TRUE(out.logged("Rodazi: turno 1 descartado ao apagar a conversa atual"));
  EXPECT_FALSE(runner->isRunning());
  workers.last().exit(0);
  EXPECT_THAT(done, ElementsAre(AgentForgetOutcome::failed("Rodazi ended before deleting (exit 0)"),
                                AgentForgetOutcome::failed("Rodazi ended before deleting (exit 0)")));
  EXPECT_THAT(t.events, ElementsAre(ev(K::accepted)));
  workers.launchFailure = "no room";
  runner->forget({"q"}, false, false, [&](AgentForgetOutcome o) { done.push_back(o); });
  EXPECT_EQ(done.back(), AgentForgetOutcome::failed("could not reach Rodazi: no room"));
  EXPECT_TRUE(out.logged("Rodazi: não consegui pedir para apagar conversas (no room)"));
}

TEST_F(AgentRunnerScripted, StandardErrorLines) {
  TurnLog t;
  runner->run("x", t.sink());
  out.logs.clear();
  workers.last().err("first\n\n   \nsecond half");
  workers.last().err(" of a line\n");
  workers.last().err("bad \xff byte\n");  // not UTF-8: dropped
  workers.last().err(std::string(400, 'e'));
  ASSERT_EQ(out.logs.size(), 4u);
  EXPECT_EQ(out.logs[0], "Rodazi (stderr): first");
  EXPECT_EQ(out.logs[1], "Rodazi (stderr): second half");
  EXPECT_EQ(out.logs[2], "Rodazi (stderr):  of a line");
  EXPECT_EQ(out.logs[3], "Rodazi (stderr): " + std::string(300, 'e'));
}

TEST_F(AgentRunnerScripted, OutputLinesAcrossChunksAndTheCap) {
  TurnLog t;
  runner->run("x", t.sink());
  auto& w = workers.last();
  w.out(R"({"ev":"delta","id":"1",)");
  w.out(R"("text":"once"})");
  w.out("\n\n\n");
  EXPECT_THAT(t.events, ElementsAre(ev(K::accepted), ev(K::delta, "once")));
  out.logs.clear();
  // A line past the cap is dropped up to its line feed, with one log line; the next one arrives.
  const std::string chunk(LineBuffer::longestLine / 4, 'x');
  for (int i = 0; i < 5; ++i) w.out(chunk);
  w.out(std::string("xx\n") + R"({"ev":"done","id":"1"})" + "\n");
  EXPECT_THAT(out.logs, ElementsAre("Rodazi: linha de mais de 8 MiB sem fim descartada", "Rodazi: turno 1 terminou"));
  EXPECT_THAT(t.events, ElementsAre(ev(K::accepted), ev(K::delta, "once"), ev(K::done)));
}

TEST(AgentLineBuffer, CutsLines) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::size_t dropped;
  };
  const std::vector<Case> cases = {
      {{"a\nb", "c\n"}, {"a", "bc"}, 0},
      {{"\n\n", "x\r\n"}, {"x\r"}, 0},
      {{"tail"}, {}, 0},  // never ended: never delivered
      {{"ok \xff\n"}, {"ok \xEF\xBF\xBD"}, 0},
      {{"123456", "7\nab\n"}, {"ab"}, 1},        // over the limit of 6 across chunks
      {{"1234567890\nab"}, {}, 1},               // over the limit within one chunk
      {{"1234567", "89", "0\nyz\n"}, {"yz"}, 1},  // dropping goes on until the line feed
  };
  for (const auto& c : cases) {
    LineBuffer buffer(6);
    std::vector<std::string> lines;
    std::size_t dropped = 0;
    for (const auto& chunk : c.chunks) {
      auto cut = buffer.append(chunk);
      lines.insert(lines.end(), cut.lines.begin(), cut.lines.end());
      dropped += cut.dropped;
    }
    EXPECT_EQ(lines, c.lines) << c.chunks.front();
    EXPECT_EQ(dropped, c.dropped) << c.chunks.front();
  }
}

TEST_F(AgentRunnerScripted, ARunnerThatGoesAwayRetiresItsProcess) {
  TurnLog t;
  runner->run("x", t.sink());
  auto worker = workers.started.back();
  runner.reset();
  EXPECT_EQ(worker->commands().back(), (json::object{{"op", "quit"}}));
  EXPECT_EQ(worker->abandoned, AgentRunner::killGrace);
  // Its late output reaches nobody.
  worker->line(R"({"ev":"done","id":"1"})");
  worker->exit(0);
  EXPECT_THAT(t.events, ElementsAre(ev(K::accepted)));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The worker's next write hangs until `release` is set, as a worker that stopped reading holds its
// writer; `then` runs as the write goes on.
struct StalledWrite {
  explicit StalledWrite(agent_test::ScriptedWorker& w, std::function<void()> then = {}) : worker(w) {
    auto gate = release.get_future().share();
    worker.beforeWrite = [this, gate, then = std::move(then)] {
      if (!std::exchange(armed, false)) return;
      blocked.set_value();
      gate.wait();
      if (then) then();
    };
  }
  // The runner's last words (its quit as it goes) come after the test: they write freely.
  ~StalledWrite() { worker.beforeWrite = nullptr; }
  agent_test::ScriptedWorker& worker;
  std::promise<void> blocked, release;
  bool armed = true;  // touched by the writing thread only
};

// A worker that stops reading holds only the thread writing to it: the runner still answers, the
// commands behind that write queue up in order, and past the bound the oldest is refused as busy.
TEST_F(AgentRunnerScripted, WorkerThatStopsReadingStallsOnlyItsWriter) {
  TurnLog first;
  runner->run("x", first.sink());  // starts the process, which reads this one
  auto& worker = workers.last();
  StalledWrite stall(worker);
  std::thread writer([&] { runner->reset(); });  // the first write that never returns
  stall.blocked.get_future().wait();

  EXPECT_FALSE(runner->isRunning());  // the runner's lock is free while the write hangs
  TurnLog second;
  runner->run("y", second.sink());
  EXPECT_THAT(second.events, ElementsAre(ev(K::accepted)));
  for (std::size_t i = 0; i < AgentRunner::maxQueuedWrites; ++i) EXPECT_TRUE(runner->add("note " + std::to_string(i)));
  // The queue is full: the oldest queued command, turn 2's request, is refused with the busy answer.
  EXPECT_THAT(second.events,
              ElementsAre(ev(K::accepted), ev(K::error, std::string(AgentRunner::busyMessage)), ev(K::done)));
  EXPECT_FALSE(runner->isRunning());

  stall.release.set_value();
  writer.join();
  auto commands = worker.commands();
  ASSERT_EQ(commands.size(), 2u + AgentRunner::maxQueuedWrites);  // say x, reset, the notes
  EXPECT_EQ(commands[1], (json::object{{"op", "reset"}}));
  for (std::size_t i = 0; i < AgentRunner::maxQueuedWrites; ++i)
    EXPECT_EQ(commands[2 + i], (json::object{{"op", "add"}, {"text", "note " + std::to_string(i)}}));
}

// Lines keep the order in which they were queued, whichever thread writes them: a stop queued
// after a say never reaches the worker first, even when its thread flushes before the say's.
// The flushing thread answers its own line's failure; another line's failure reaches its own
// answer.
TEST(AgentWorkerInputOrder, LinesKeepTheOrderTheyWereQueuedIn) {
  struct Recorder final : AgentWorkerProcess {
    std::vector<std::string> written;
    std::optional<std::string> failOn;
    int64_t pid() const override { return 1; }
    bool running() const override { return true; }
    std::optional<std::string> write(std::string_view bytes) override {
      if (failOn && bytes == *failOn) return std::string("Broken pipe");
      written.emplace_back(bytes);
      return std::nullopt;
    }
    void terminate() override {}
    void kill() override {}
    void abandon(HostClock::duration) override {}
  };
  auto shared = std::make_shared<Recorder>();
  auto& worker = *shared;
  AgentWorkerInput input;
  std::vector<std::string> unsent;
  const auto say = input.enqueue("say\n", [&](bool, const std::string& why) { unsent.push_back("say: " + why); });
  const auto stop = input.enqueue("stop\n", [&](bool, const std::string& why) { unsent.push_back("stop: " + why); });
  worker.failOn = "say\n";
  EXPECT_EQ(input.flush(shared, stop), std::nullopt);  // the stop's thread writes both, the say first
  EXPECT_EQ(unsent, (std::vector<std::string>{"say: Broken pipe"}));
  EXPECT_EQ(input.flush(shared, say), std::nullopt);  // nothing left for the say's own thread
  worker.failOn.reset();
  EXPECT_EQ(worker.written, (std::vector<std::string>{"stop\n"}));

  const auto next = input.enqueue("add\n");
  worker.failOn = "add\n";
  EXPECT_EQ(input.flush(shared, next), std::optional<std::string>("Broken pipe"));
  EXPECT_EQ(unsent.size(), 1u);
}

// A queued command whose write fails gets its own failure answer: a forget hears it through its outcome.
TEST_F(AgentRunnerScripted, QueuedWriteThatFailsAnswersItsCommand) {
  TurnLog first;
  runner->run("x", first.sink());
  auto& worker = workers.last();
  StalledWrite stall(worker, [&] { worker.writeFailure = "Broken pipe"; });
  std::thread writer([&] { runner->reset(); });
  stall.blocked.get_future().wait();
  std::vector<AgentForgetOutcome> done;
  runner->forget({"a"}, false, false, [&](AgentForgetOutcome o) { done.push_back(std::move(o)); });
  EXPECT_TRUE(done.empty());
  stall.release.set_value();
  writer.join();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], AgentForgetOutcome::failed("could not reach Rodazi: Broken pipe"));
  // Its answer no longer waits in line: a later "forgotten" finds nobody.
  worker.writeFailure.reset();
  worker.line(R"({"ev":"forgotten","ids":["a"]})");
  EXPECT_EQ(done.size(), 1u);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using namespace agent_test;
using ::testing::ElementsAre;
using K = AgentEventKind;
namespace json = boost::json;

// Runs `call` on another thread and answers whether it returned while the worker still does not
// read; a call that waits on the worker is let go (the worker reads) before the answer.
bool returnsWithoutTheWorker(ScriptedWorker& worker, const std::function<void()>& call) {
  auto done = std::async(std::launch::async, call);
  const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) worker.read();
  done.wait();
  return returned;
}

// A worker whose input pipe is full holds no caller of the runner, not even the first write: the
// part of the line that fits goes in, the rest and every command after it follow from the
// background in order once the worker reads again.
TEST_F(AgentRunnerScripted, FullInputPipeHoldsNoCaller) {
  TurnLog first, second;
  runner->run("x", first.sink());
  auto& worker = workers.last();
  worker.fillAfter(6);  // half of the next command fits
  EXPECT_TRUE(returnsWithoutTheWorker(worker, [&] { runner->reset(); }));
  EXPECT_TRUE(out.logged("Rodazi: conversa nova pedida"));
  EXPECT_TRUE(returnsWithoutTheWorker(worker, [&] { runner->run("y", second.sink()); }));
  EXPECT_THAT(second.events, ElementsAre(ev(K::accepted)));
  EXPECT_TRUE(returnsWithoutTheWorker(worker, [&] { EXPECT_TRUE(runner->add("more")); }));
  EXPECT_TRUE(returnsWithoutTheWorker(worker, [&] { runner->stop(); }));
  EXPECT_EQ(worker.commands().size(), 1u);  // only the first say has arrived whole

  worker.read();
  ASSERT_TRUE(worker.awaitCommands(5));
  auto commands = worker.commands();
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands[1], (json::object{{"op", "reset"}}));
  EXPECT_EQ(commands[2], (json::object{{"op", "say"}, {"id", "3"}, {"text", "y"}}));  // the reset took 2
  EXPECT_EQ(commands[3], (json::object{{"op", "add"}, {"text", "more"}}));
  EXPECT_EQ(commands[4], (json::object{{"op", "stop"}, {"id", "3"}}));
}

// The worker ends while its pipe is full: the command caught half-way and the ones behind it fail
// to their own answers (the turn ends with the failure), in the background.
TEST_F(AgentRunnerScripted, WorkerThatEndsWithAFullPipeFailsTheCommandsLeft) {
  TurnLog first, second;
  runner->run("x", first.sink());
  auto& worker = workers.last();
  worker.line(R"({"ev":"done","id":"1"})");
  worker.fillAfter(4);
  std::promise<void> ended;
  runner->run("y", [&](K kind, std::optional<std::string> text) {
    second.events.push_back({kind, std::move(text)});
    if (kind == K::done) ended.set_value();
  });
  EXPECT_THAT(second.events, ElementsAre(ev(K::accepted)));
  {
    std::lock_guard guard(worker.pipeLock);
    worker.writeFailure = "Broken pipe";
    worker.pipeMoved.notify_all();
  }
  worker.read();
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_THAT(second.events, ElementsAre(ev(K::accepted), ev(K::error, "could not reach Rodazi: Broken pipe"),
                                         ev(K::done)));
  EXPECT_FALSE(runner->isRunning());
}

// Past the queue's bound the oldest line not yet begun is refused, never the one half in the pipe.
TEST(AgentWorkerInputBound, LineHalfInThePipeIsNeverRefused) {
  auto worker = std::make_shared<ScriptedWorker>(1, AgentWorkerLaunch{});
  worker->fillAfter(3);
  AgentWorkerInput input(1);
  std::vector<std::string> refused;
  auto tell = [&](std::string name) {
    return [&refused, name](bool busy, const std::string&) {
      if (busy) refused.push_back(name);
    };
  };
  EXPECT_EQ(input.send(worker, "first\n", tell("first")), std::nullopt);  // "fir" is in, the rest waits
  EXPECT_EQ(input.send(worker, "second\n", tell("second")), std::nullopt);
  EXPECT_EQ(input.send(worker, "third\n", tell("third")), std::nullopt);
  worker->read();
  ASSERT_TRUE(worker->awaitCommands(2));
  while (input.busy()) std::this_thread::yield();
  EXPECT_EQ(refused, (std::vector<std::string>{"second"}));
  std::lock_guard guard(worker->pipeLock);
  EXPECT_EQ(worker->written, "first\nthird\n");
}

}  // namespace
}  // namespace corvane
