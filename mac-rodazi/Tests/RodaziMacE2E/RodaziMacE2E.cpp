// The assistant's built app beside the real engine: the test is the host. It
// runs the engine and its TLS viewer server in process, in real time, and
// starts the app with the host link on its standard input.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <thread>

#include "CorvaneCore/Wire/LocalRole.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "CorvaneEngine/Sessions/CompanionViewer.h"
#include "../../../tests/e2e/ProgramRun.h"
#include "../../../mac-daemon/Tests/CorvaneEngineTests/Server/TestTls.h"
#include "platform/sim/SimMac.h"

namespace rodazi_mac_e2e {

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view hostToken = "abcdef0123456789abcd";

class RodaziMacE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("rodazi-e2e-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
    mac = platform::sim::SimMac::make(ctx);
    auto problem = mac->loadScene(boost::json::parse(platform::sim::SimMac::defaultSceneText()));
    ASSERT_FALSE(problem) << *problem;
    DaemonConfig config(std::string(hostToken), "127.0.0.1", 0, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10);
    Engine::ServerSetup setup;
    setup.identity = identity;
    Engine::Collaborators rest;
    rest.platform = mac->platform();
    std::string error;
    engine = Engine::make(ctx, std::move(config), std::move(setup), std::move(rest), error);
    ASSERT_TRUE(engine) << error;
    engine->callbacks().tlsFingerprint = fingerprint;
    engine->start();
    runner = std::thread([this] { ctx.run(); });
  }
  void TearDown() override {
    app.reset();
    onEngine([this] { engine->disconnect(); });
    guard.reset();
    ctx.stop();
    if (runner.joinable()) runner.join();
    engine.reset();
    fs::remove_all(home);
  }
  template <class F>
  auto onEngine(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(ctx, [&task] { task(); });
    return result.get();
  }
  // The host link as the host writes it, whole, at `to`.
  void writeLink(std::string_view token, pid_t hostPid, const fs::path& to) {
    auto port = onEngine([this] { return engine->viewerServer()->port(); });
    boost::json::object link{{"token", token}, {"port", port}, {"fingerprint", fingerprint}, {"hostPid", hostPid}};
    const fs::path part = to.string() + ".part";
    std::ofstream(part) << boost::json::serialize(link);
    fs::rename(part, to);
  }
  std::vector<std::string> appEnvironment() const {
    return {"VORN_VIEWER_LOG=" + (home / "viewer.log").string(), "QT_QPA_PLATFORM=offscreen"};
  }
  void startApp(std::string_view token) {
    writeLink(token, ::getpid(), home / "link.json");
    app = std::make_unique<e2e::ProgramRun>(RODAZI_MAC_PROGRAM, home, std::vector<std::string>{}, "rodazi",
                                            appEnvironment(), home / "link.json");
    ASSERT_TRUE(app->spawned());
  }
  std::string log() const { return e2e::fileText(home / "viewer.log"); }
  // Polls `check` on the engine's thread until it holds or `limit` passes.
  bool until(std::function<bool()> check, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (onEngine(check)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  CompanionViewer& companion() { return *engine->component<CompanionViewer>(); }
  // Whether a viewer said hello in the local role and is still connected.
  bool localConnected() { return !engine->core().channel->localIDs().empty(); }
  // The centre of the orb in top-left global coordinates, from the app's
  // window line ("janela x,y w×h · … · canto x,y"): on the offscreen platform
  // the visible frame is the whole screen, so the window's top is its height.
  std::optional<std::pair<double, double>> orbCentre() const {
    auto text = log();
    auto at = text.find("rodazi no mac · janela ");
    if (at == std::string::npos) return std::nullopt;
    int wx = 0, wy = 0, ww = 0, wh = 0, cx = 0, cy = 0;
    auto line = text.substr(at, text.find('\n', at) - at);
    auto corner = line.find("canto ");
    if (std::sscanf(line.c_str(), "rodazi no mac · janela %d,%d %d", &wx, &wy, &ww) != 3) return std::nullopt;
    auto times = line.find("×");
    if (times == std::string::npos || corner == std::string::npos) return std::nullopt;
    if (std::sscanf(line.c_str() + times + std::string("×").size(), "%d", &wh) != 1) return std::nullopt;
    if (std::sscanf(line.c_str() + corner, "canto %d,%d", &cx, &cy) != 2) return std::nullopt;
    double screenHeight = wy + wh;
    return std::pair<double, double>{cx - 48.0, screenHeight - (cy + 48.0)};
  }
  bool orbCovered() {
    auto c = orbCentre();
    return c && companion().localCovers(c->first, c->second);
  }

  boost::asio::io_context ctx;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(ctx);
  std::thread runner;
  TlsServerIdentity identity = testtls::makeIdentity();
  std::string fingerprint = testtls::fingerprintOfPem(identity.certificatePem);
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<Engine> engine;
  fs::path home;
  std::unique_ptr<e2e::ProgramRun> app;
};

TEST_F(RodaziMacE2E, TheAppConnectsAsTheLocalViewerReportsItsOrbAndMakesWay) {
  startApp(hostToken);
  // The window line comes 2 s after the panel shows.
  auto seen = std::chrono::steady_clock::now() + 60s;
  while (!orbCentre() && std::chrono::steady_clock::now() < seen) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(orbCentre()) << log();
  ASSERT_TRUE(until([this] { return orbCovered(); }, 60s)) << log();
  EXPECT_TRUE(onEngine([this] { return localConnected(); }));
  EXPECT_TRUE(onEngine([this] { return companion().askToMakeWay(); }));
  const std::string line = "rodazi no mac · o painel cede " + std::to_string(LocalRole::yieldSeconds) + " s para ela agir";
  auto end = std::chrono::steady_clock::now() + 30s;
  while (log().find(line) == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(log().find(line), std::string::npos) << log();
  // While it gives way the host sees no panel; afterwards the orb again.
  EXPECT_TRUE(until([this] { return !orbCovered(); }, 30s)) << log();
  EXPECT_TRUE(until([this] { return orbCovered(); }, 30s)) << log();
  EXPECT_FALSE(app->ended());
}

TEST_F(RodaziMacE2E, AWrongTokenIsAskedAgainEveryTwoSeconds) {
  startApp("not-the-token-of-this-mac");
  // Rounds at start, 2 s, 4 s and 6 s: the kit counts each refused one.
  auto end = std::chrono::steady_clock::now() + 60s;
  while (log().find("rodada(s) sem conexão") == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  auto first = std::chrono::steady_clock::now();
  while (log().find("alcance · 3 rodada(s) sem conexão") == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(log().find("alcance · 3 rodada(s) sem conexão"), std::string::npos) << log();
  // Two more rounds take about 4 s: not at once, and not much longer on a loaded machine.
  EXPECT_GE(std::chrono::steady_clock::now() - first, 3s);
  EXPECT_FALSE(onEngine([this] { return orbCovered(); }));
  EXPECT_FALSE(app->ended());
  EXPECT_EQ(log().find("not-the-token-of-this-mac"), std::string::npos) << "the token reached the log";
}


// The host killed outright: a small parent stands for it, starts the app with
// its own id in the link and is killed; the app notices at its next watch and
// leaves, and the host's side sees its local viewer go.
TEST_F(RodaziMacE2E, UnderAParentThatIsKilledTheAppLeavesWithinAWatch) {
  // The orphaned app comes back to this process, which can then read its status.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const fs::path linkFile = home / "link.json", appPidFile = home / "app.pid";
  const std::string script =
      "while [ ! -f \"$1\" ]; do sleep 0.05; done; \"$0\" < \"$1\" & echo $! > \"$2\"; wait";
  e2e::ProgramRun parent("/bin/sh", home, {"-c", script, RODAZI_MAC_PROGRAM, linkFile.string(), appPidFile.string()},
                         "parent", appEnvironment());
  ASSERT_TRUE(parent.spawned());
  writeLink(hostToken, parent.pid(), linkFile);
  pid_t appPid = 0;
  auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end && !(std::ifstream(appPidFile) >> appPid))
    std::this_thread::sleep_for(20ms);
  ASSERT_GT(appPid, 0);
  ASSERT_TRUE(until([this] { return localConnected() && orbCovered(); }, 60s)) << log();

  parent.kill();
  const auto killed = std::chrono::steady_clock::now();
  std::optional<int> status;
  while (!status && std::chrono::steady_clock::now() - killed < 30s) {
    int raw = 0;
    if (::waitpid(appPid, &raw, WNOHANG) == appPid) status = raw;
    else std::this_thread::sleep_for(20ms);
  }
  const auto gone = std::chrono::steady_clock::now() - killed;
  if (!status) ::kill(appPid, SIGKILL);
  ASSERT_TRUE(status) << log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  // One watch is 2 s; the bound leaves room for a loaded machine.
  EXPECT_LT(gone, 10s);
  std::printf("the app was gone %lld ms after its parent was killed\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(gone).count()));
  EXPECT_NE(log().find("rodazi no mac · o host saiu · saindo"), std::string::npos) << log();
  EXPECT_TRUE(until([this] { return !localConnected(); }, 30s));
}

}  // namespace rodazi_mac_e2e
