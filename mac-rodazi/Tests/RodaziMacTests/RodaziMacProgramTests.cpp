// The built app as the host starts it: a link on standard input, its exit
// status and lines. Real processes, so every wait has a generous deadline.
#include "AppRun.h"

#include <sys/resource.h>

#include "../../../tests/e2e/ProcessThreads.h"
#include "CorvaneCore/ThreadPriority.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using RodaziMacProgramTest = rodazi::apprun::AppRun;

struct RefusedLink {
  const char* name;
  std::string input;
};

TEST_F(RodaziMacProgramTest, WithoutAUsableLinkEndsWith64AndTheLine) {
  const RefusedLink cases[] = {
      {"empty input", ""},
      {"empty token", R"({"token":"","port":4820,"hostPid":1})"},
      {"hostPid 2^31", R"({"token":"t","port":4820,"hostPid":2147483648})"},
      {"port as text", R"({"token":"t","port":"4820","hostPid":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = spawn(c.input);
    EXPECT_EQ(waitExit(p.pid, 20s), 64);
    EXPECT_EQ(drain(p.stderrFd), "rodazi-mac: sem ligação com o host\n");
  }
  EXPECT_FALSE(fs::exists(logFile));
}

// Started by hand: the link is usable but names a process that is not the
// parent, so the app runs until its first watch, about 2 s in, and ends with 0.
TEST_F(RodaziMacProgramTest, ALinkWithExtraKeysOrNoFingerprintStartsAndLeavesWhenTheHostIsNotItsParent) {
  const std::string extras[] = {R"(,"fingerprint":null,"mode":"x")", ""};
  for (const auto& extra : extras) {
    SCOPED_TRACE(extra);
    auto begun = std::chrono::steady_clock::now();
    auto p = spawn(link(1, extra));
    EXPECT_EQ(waitExit(p.pid, 30s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 1900ms);
    drain(p.stderrFd);
    auto lines = log();
    EXPECT_NE(lines.find("rodazi no mac · partida (host 1)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("rodazi no mac · o host saiu · saindo"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("local-token"), std::string::npos) << "the token reached the log";
  }
}

TEST_F(RodaziMacProgramTest, WithoutTheKitsResourcesEndsWith65) {
  // The same program in a package that carries no bundle.
  auto package = home / "Rodazi.app";
  fs::create_directories(package / "Contents" / "MacOS");
  fs::copy_file(RODAZI_MAC_PROGRAM, package / "Contents" / "MacOS" / "RodaziMac");
  auto p = spawn(link(::getpid()), package / "Contents" / "MacOS" / "RodaziMac");
  EXPECT_EQ(waitExit(p.pid, 20s), 65);
  drain(p.stderrFd);
  EXPECT_NE(log().find("rodazi no mac · recursos do kit não encontrados · saindo"), std::string::npos) << log();
}

// The host is killed outright: the app, its child, notices and leaves.
TEST_F(RodaziMacProgramTest, LeavesWithZeroWhenTheHostIsKilled) {
  auto [host, app] = startUnderHost();
  // Running and started: it has logged its start.
  auto until = std::chrono::steady_clock::now() + 30s;
  while (log().find("partida") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(log().find("rodazi no mac · partida (host " + std::to_string(host) + ")"), std::string::npos) << log();
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  auto killed = std::chrono::steady_clock::now();
  EXPECT_EQ(waitExit(app, 30s), 0);
  // Within one watch tick, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 15s);
  EXPECT_NE(log().find("rodazi no mac · o host saiu · saindo"), std::string::npos) << log();
}

// The running app's threads, as the kernel shows them, hold the levels docs/threads.md gives:
// each thread a row names at its nice value, every other one at the app's own.
TEST_F(RodaziMacProgramTest, ItsThreadsRunAtTheLevelsOfTheThreadsPage) {
  const auto rows = corvane::e2e::pageThreads(fs::path(VORN_SOURCE_DIR) / "docs" / "threads.md", "RodaziMac");
  ASSERT_FALSE(rows.empty());
  auto p = spawn(link(::getpid()));
  const char* always[] = {"vorn.kit.acks", "internet-path", "vorn.viewer.log"};
  auto threads = corvane::e2e::threadsOnceThey(
      p.pid,
      [&](const std::vector<corvane::e2e::ProcessThread>& seen) {
        for (const char* name : always)
          if (corvane::e2e::nicesOf(seen, name).empty()) return false;
        return log().find("rodazi no mac · partida") != std::string::npos;
      },
      30s);
  for (const char* name : always) EXPECT_FALSE(corvane::e2e::nicesOf(threads, name).empty()) << name << ": " << corvane::e2e::describe(threads);
  const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(p.pid));
  const auto differences = corvane::e2e::differences(threads, rows, own, corvane::ThreadPriority::mayRaise(), true);
  for (const auto& d : differences) ADD_FAILURE() << d;
  ::kill(p.pid, SIGKILL);
  waitExit(p.pid, 20s);
  drain(p.stderrFd);
}

}  // namespace
