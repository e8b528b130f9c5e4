// The assistant installed as a newcomer's Mac does it: the built host from a
// copy of its package on a fresh HOME, the cloud service a stand-in the copy's
// Info.plist names. A device on TLS sees her missing, hands over the owner's
// account token, follows the install's stages to ready; the host restarts on
// her new command, and the command-line device talks to her.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../mac-daemon/Tests/Support/HttpsStandIn.h"
#include "HostHome.h"
#include "ProgramRun.h"
#include "TethraKit/Pairing/PairingLinkReader.h"
#include "TlsDevice.h"

namespace rodazi_install_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using corvane::e2e::acceptsOnLoopback;
using corvane::e2e::fileText;
using corvane::e2e::freeLoopbackPort;
using corvane::e2e::ProgramRun;
using corvane::e2e::hostLogFile;

constexpr std::string_view accountToken = "vorn_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50ms);
  return done();
}

class RodaziInstallE2E : public ::testing::Test {
 protected:
  corvane::test::HttpsStandIn cloud;
  fs::path macHome, deviceHome, package;
  std::string hostProgram;
  uint16_t port = 0;
  std::string link;
  std::unique_ptr<ProgramRun> host;

  void SetUp() override {
    static int runs = 0;
    const std::string stem = "vri-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    macHome = corvane::e2e::freshFolder(stem + "m");
    deviceHome = corvane::e2e::freshFolder(stem + "d");
    // A copy of the package whose information file names the stand-in as its cloud service.
    hostProgram = corvane::e2e::packageWithCloud(VORN_HOST_PROGRAM, macHome, cloud.url(), cloud.authorityFile());
    package = macHome / "Apps" / fs::path(VORN_HOST_PROGRAM).parent_path().parent_path().parent_path().filename();

    ASSERT_EQ(pairingLink(), 0);
    port = corvane::e2e::listenOnLoopback(macHome);
  }
  void TearDown() override {
    host.reset();
    endRestartedHosts();
    fs::remove_all(macHome);
    fs::remove_all(deviceHome);
  }

  int pairingLink() { return corvane::e2e::readPairingLink(hostProgram, macHome, link); }
  void startHost() {
    host = std::make_unique<ProgramRun>(hostProgram, macHome, std::vector<std::string>{}, "host");
    ASSERT_TRUE(corvane::e2e::hostListens(*host, port)) << host->errors();
  }
  std::string hostLog() const { return fileText(hostLogFile(macHome)); }
  bool logShows(std::string_view line) const { return corvane::e2e::logShows(hostLogFile(macHome), line); }
  std::string token() const { return tethra::PairingLink::config(link)->token; }
  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, deviceHome, std::move(args), name);
  }

  // Hosts that a restart opened are no children of the test: found by their program and HOME.
  std::vector<pid_t> restartedHosts() const {
    std::vector<pid_t> found;
    std::error_code ec;
    const auto program = fs::weakly_canonical(hostProgram, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const auto name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code failed;
      if (fs::read_symlink(entry.path() / "exe", failed) != program) continue;
      const auto environment = fileText(entry.path() / "environ");
      if (environment.find("HOME=" + macHome.string() + '\0') == std::string::npos) continue;
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
  }
  void endRestartedHosts() {
    for (pid_t pid : restartedHosts()) ::kill(pid, SIGTERM);
    if (!waitFor([&] { return restartedHosts().empty(); }, 10s))
      for (pid_t pid : restartedHosts()) ::kill(pid, SIGKILL);
  }
};

TEST_F(RodaziInstallE2E, ADeviceHandsOverTheAccountAndFollowsTheInstallThenTheRestartedHostAnswersForHer) {
  startHost();
  ASSERT_EQ(pairingLink(), 0);
  // The host's log has a writer of its own: a line shows in the file a little after it is logged.
  EXPECT_TRUE(logShows("instalador: Rodazi não instalada neste Mac · o painel oferece Install"))
      << hostLog();

  corvane::e2e::TlsDevice device(port, 60s);
  device.send({{"type", "hello"}, {"token", token()}, {"device", "iPhone"}, {"deviceId", "RODAZI-INSTALL-1"},
               {"protocol", 4}, {"screenWidth", 390}, {"screenHeight", 844}});
  auto first = device.readType("rodazi_setup");
  ASSERT_TRUE(first) << hostLog();
  EXPECT_EQ(first->at("rodazi").as_string(), "missing");

  device.send({{"type", "agent"}, {"action", "account"}, {"token", accountToken}, {"label", "iPhone"}});
  std::vector<std::string> stages;
  bool ready = false;
  while (auto setup = device.readType("rodazi_setup")) {
    const std::string state(setup->at("rodazi").as_string());
    if (state == "installing" && setup->contains("stage")) {
      const std::string stage(setup->at("stage").as_string());
      if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    }
    if (state == "ready") {
      ready = true;
      break;
    }
  }
  EXPECT_TRUE(ready) << hostLog();
  // The stand-in script's stages, each as the device saw it.
  EXPECT_GE(stages.size(), 2u) << ::testing::PrintToString(stages) << hostLog();
  EXPECT_TRUE(std::any_of(stages.begin(), stages.end(), [](const auto& s) { return s.find("settings") != std::string::npos; }))
      << ::testing::PrintToString(stages);
  const fs::path command = macHome / "Library" / "Application Support" / "Vorn" / "Agent" / "rodazi.sh";
  // Logged before "ready" went out, written to the file when the log's writer gets to it.
  EXPECT_TRUE(logShows("instalador: agentCommand → " + command.string()))
      << hostLog();

  // The host restarts on her command: this one ends, a new one opens the port again.
  ASSERT_TRUE(waitFor([&] { return host->ended(); }, 30s)) << hostLog();
  EXPECT_EQ(host->exitCode(), 0);
  ASSERT_TRUE(waitFor([&] { return acceptsOnLoopback(port); }, 30s)) << hostLog();
  const auto config = json::parse(fileText(macHome / "Library" / "Application Support" / "Vorn" / "config.json"));
  EXPECT_EQ(config.at("agentCommand").as_string(), command.string());

  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto said = tethra({"agent", "say", "hi", "--allow"}, "said");
  EXPECT_EQ(said.exitCode(), 0) << said.output() << said.errors() << hostLog();
  EXPECT_NE(said.output().find("You asked: \u201Chi"), std::string::npos) << said.output() << hostLog();
}

TEST_F(RodaziInstallE2E, APackageWithoutHerRuntimeSaysSoAndAnAccountInstallsNothing) {
  fs::remove_all(package / "Contents" / "Resources" / "agent");
  startHost();
  ASSERT_EQ(pairingLink(), 0);
  EXPECT_TRUE(logShows("instalador: esta build não carrega agent/ · a Rodazi só se instala pelo repositório"))
      << hostLog();
  corvane::e2e::TlsDevice device(port, 20s);
  device.send({{"type", "hello"}, {"token", token()}, {"device", "iPhone"}, {"deviceId", "RODAZI-INSTALL-2"},
               {"protocol", 4}, {"screenWidth", 390}, {"screenHeight", 844}});
  ASSERT_TRUE(device.readType("rodazi_setup")) << hostLog();
  device.send({{"type", "agent"}, {"action", "account"}, {"token", accountToken}, {"label", "iPhone"}});
  ASSERT_TRUE(logShows("Vorn Cloud: conta recebida do aparelho (iPhone)")) << hostLog();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(hostLog().find("instalando a Rodazi"), std::string::npos) << hostLog();
  EXPECT_FALSE(fs::exists(macHome / "Library" / "Application Support" / "Vorn" / "Agent"));
  EXPECT_FALSE(host->ended());

  // Without her, the commands that need her end at once with what to do, and nothing is sent.
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const std::string notSetUp = "tethra: Rodazi is not set up on this Mac · ";
  for (const auto& args : {std::vector<std::string>{"agent", "say", "hello", "--allow"},
                           std::vector<std::string>{"agent", "chat", "--follow"}}) {
    auto run = tethra(args, args[1]);
    EXPECT_EQ(run.exitCode(), 1) << run.output() << run.errors();
    EXPECT_EQ(run.errors().rfind(notSetUp, 0), 0u) << run.errors();
    EXPECT_NE(run.errors().find("agentCommand"), std::string::npos) << "the next step\n" << run.errors();
  }
  EXPECT_EQ(hostLog().find("Rodazi: pedido de"), std::string::npos) << hostLog();
}

}  // namespace rodazi_install_e2e
