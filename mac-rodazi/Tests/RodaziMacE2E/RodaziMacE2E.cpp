// The assistant's built app beside the real engine: the test is the host. It
// runs the engine and its TLS viewer server in process, in real time, and
// starts the app with the host link on its standard input.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>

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
  void startApp(std::string_view token) {
    auto port = onEngine([this] { return engine->viewerServer()->port(); });
    boost::json::object link{{"token", token}, {"port", port}, {"fingerprint", fingerprint}, {"hostPid", ::getpid()}};
    std::ofstream(home / "link.json") << boost::json::serialize(link);
    app = std::make_unique<e2e::ProgramRun>(
        RODAZI_MAC_PROGRAM, home, std::vector<std::string>{}, "rodazi",
        std::vector<std::string>{"VORN_VIEWER_LOG=" + (home / "viewer.log").string(), "QT_QPA_PLATFORM=offscreen"},
        home / "link.json");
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

}  // namespace rodazi_mac_e2e
