// `tethra` reaching the built host program through the host's own tunnel: a
// `vorn-relay` on loopback with a test authority, the host with that relay
// pinned, and a device whose saved addresses no longer answer, so the relay
// is its only way in. Over that route the device hands over the Mac's unlock
// password and drives the Mac. The host's package names a stand-in of the
// cloud service, and the owner's account token is waiting in the host's
// folder: the device's first arrival through the tunnel is pushed to the
// owner's devices.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../mac-daemon/Tests/Support/HttpsStandIn.h"
#include "../../mac-daemon/Tests/VornRelayTests/RelayTestCa.h"
#include "HostHome.h"
#include "ProgramRun.h"
#include "TethraKit/Macs/MacStore.h"
#include "TethraKit/Pairing/PairingLinkReader.h"
#include "TethraKit/Settings/PushTokenStore.h"

// Each file keeps its names to itself: the files here build together.
namespace tethra_tunnel_e2e_unit {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using corvane::e2e::fileText;
using corvane::e2e::ProgramRun;
using corvane::e2e::hostLogFile;
using corvane::e2e::acceptsOnLoopback;
using corvane::e2e::freeLoopbackPort;

// Documentation addresses (RFC 5737) are never routed: nothing answers there.
constexpr std::string_view nowhere = "192.0.2.1";
constexpr std::string_view password = "correct horse";
constexpr std::string_view accountToken = "vorn_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50ms);
  return done();
}

class TethraTunnelE2E : public ::testing::Test {
 protected:
  relaytest::TestCa ca;
  corvane::test::HttpsStandIn cloud;
  fs::path macHome, deviceHome, relayHome;
  std::string hostProgram;
  uint16_t port = 0;
  std::string link, relayUrl;
  std::unique_ptr<ProgramRun> relay, host;

  void SetUp() override {
    static int runs = 0;
    const std::string stem = "vtt-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    macHome = corvane::e2e::freshFolder(stem + "m");
    deviceHome = corvane::e2e::freshFolder(stem + "d");
    relayHome = corvane::e2e::freshFolder(stem + "r");

    // The relay names the port it took in its first line.
    relay = std::make_unique<ProgramRun>(
        VORN_RELAY_PROGRAM, relayHome,
        std::vector<std::string>{"--cert", ca.certFile, "--key", ca.keyFile, "--listen", "127.0.0.1:0", "--udp-port",
                                 "0"},
        "relay");
    const std::string listening = "relay: ouvindo · https ";
    ASSERT_TRUE(waitFor([&] { return relay->errors().find(listening) != std::string::npos; })) << relay->errors();
    const auto line = relay->errors();
    const auto at = line.find(listening) + listening.size();
    relayUrl = "https://127.0.0.1:" + line.substr(at, line.find(' ', at) - at) + "/";

    // The first link writes the configuration; the host then runs on a port of
    // its own, on loopback, with the relay pinned and the Mac's password known
    // to the stand-in Mac.
    ASSERT_EQ(pairingLink(), 0);
    port = corvane::e2e::listenOnLoopback(macHome);
    fs::create_directories(macHome / "Library" / "Preferences");
    std::ofstream(macHome / "Library" / "Preferences" / "com.qorm.vorn.host.json", std::ios::binary | std::ios::trunc)
        << json::serialize(json::object{{"vorn.iroh.relays", json::object{{"text", relayUrl}}}});
    auto scene = json::parse(fileText(fs::path(VORN_SOURCE_DIR) / "platform" / "scenes" / "default.json")).as_object();
    scene["loginPassword"] = password;
    const auto sceneFile = macHome / "with-password.json";
    std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
    // The owner's account token, left for the host to take into its keychain at launch.
    const auto tokenFile = macHome / "Library" / "Application Support" / "Vorn" / "cloud-token";
    std::ofstream(tokenFile, std::ios::binary) << accountToken << "\n";
    fs::permissions(tokenFile, fs::perms::owner_read | fs::perms::owner_write);
    cloud.answer("POST", "/v1/push", corvane::test::StandInReply{200, {}, R"({"devices":1,"sent":1,"unregistered":0,"failed":0})"});
    // A copy of the package whose information file names the stand-in as its cloud service.
    hostProgram = corvane::e2e::packageWithCloud(VORN_HOST_PROGRAM, macHome, cloud.url(), cloud.authorityFile());
    host = std::make_unique<ProgramRun>(hostProgram, macHome, std::vector<std::string>{}, "host",
                                        std::vector<std::string>{"VORN_SIM_SCENE=" + sceneFile.string(),
                                                                 "SSL_CERT_FILE=" + ca.caFile});
    ASSERT_TRUE(corvane::e2e::hostListens(*host, port)) << host->errors();
    // The host's tunnel is up and homed on the relay.
    ASSERT_TRUE(logShows("iroh: no relay " + relayUrl)) << hostLog();
    ASSERT_EQ(pairingLink(), 0);
    ASSERT_NE(link.find("fp="), std::string::npos) << link;
  }
  void TearDown() override {
    host.reset();
    relay.reset();
    for (const auto& h : {macHome, deviceHome, relayHome}) fs::remove_all(h);
  }

  int pairingLink() { return corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, macHome, link); }
  // The device trusts the test authority for relays, as a real one trusts the system's.
  ProgramRun tethra(std::vector<std::string> args, const std::string& name, std::optional<fs::path> input = {}) {
    return ProgramRun(VORN_TETHRA_PROGRAM, deviceHome, std::move(args), name, {"SSL_CERT_FILE=" + ca.caFile},
                      std::move(input));
  }
  std::string deviceLog() const { return fileText(deviceHome / "Library" / "Logs" / "VornViewer.log"); }
  std::string hostLog() const { return fileText(hostLogFile(macHome)); }
  bool logShows(std::string_view line) const { return corvane::e2e::logShows(hostLogFile(macHome), line); }

  // Rewrites the saved Mac: its addresses, and whether it was added from a link.
  void saveMac(const std::vector<std::string>& hosts, bool addedByLink) {
    auto defaults = platform::openFileDefaults(deviceHome / "Library" / "Preferences", "com.qorm.vorn.tethra");
    ASSERT_TRUE(defaults);
    auto macs = tethra::MacStore::load(*defaults);
    ASSERT_EQ(macs.size(), 1u);
    macs[0].host = hosts.front();
    macs[0].hosts = hosts;
    macs[0].addedByLink = addedByLink;
    ASSERT_EQ(tethra::MacStore::save(*defaults, macs), std::nullopt);
  }
  // Hands `secret` over on standard input; what the run printed, checked not to show it.
  std::string handOver(const std::string& secret, const std::string& name) {
    const auto input = deviceHome / (name + ".in");
    std::ofstream(input, std::ios::binary) << secret << "\n";
    auto run = tethra({"unlock-password"}, name, input);
    run.exitCode();
    fs::remove(input);
    EXPECT_EQ(run.output().find(secret), std::string::npos);
    EXPECT_EQ(run.errors().find(secret), std::string::npos);
    return run.output() + run.errors();
  }
  // The verdict: the first printed line that is not a sent message.
  static std::string verdict(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("sent ", 0) != 0) return line;
    return "";
  }
};

TEST_F(TethraTunnelE2E, OnlyTheTunnelLeftTheDeviceReachesTheMacThroughTheRelayAndHandsOverThePassword) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  // The first connection wins on the home network and takes the Mac's tunnel route.
  {
    auto connect = tethra({"connect"}, "connect");
    ASSERT_EQ(connect.exitCode(), 0) << connect.errors();
    EXPECT_EQ(connect.output().rfind("conectou via 127.0.0.1 · home network\n", 0), 0u) << connect.output();
  }
  // The Mac's addresses stop answering: only the tunnel through the relay is left.
  saveMac({std::string(nowhere)}, true);

  // Saved from a link: the password is refused on the device and nothing reaches the Mac.
  EXPECT_EQ(verdict(handOver(std::string(password), "by-link")), "addedByLink");
  EXPECT_EQ(hostLog().find("senha do desbloqueio · "), std::string::npos) << hostLog();
  {
    const auto log = deviceLog();
    EXPECT_NE(log.find("conectou via iroh · Wendrel Relay"), std::string::npos) << log;
    EXPECT_EQ(log.find("conectou via " + std::string(nowhere)), std::string::npos) << log;
  }
  // The tunnel hello carried the device's proof: the Mac admitted the device
  // over its tunnel, and the device took the Mac's answer only with the Mac's proof.
  EXPECT_TRUE(logShows("Mac conectou · iroh ")) << hostLog();
  EXPECT_TRUE(logShows("entrou pela primeira vez pelo Vorn Tunnel")) << hostLog();
  // That first arrival through the tunnel reached the owner as one notice on the security thread.
  EXPECT_TRUE(logShows("Vorn Cloud: token de conta importado para o chaveiro")) << hostLog();
  // (The device also asked for its widgets' credential, which the host asks the cloud service for.)
  auto pushes = [&] {
    std::vector<corvane::test::StandInRequest> out;
    for (const auto& r : cloud.requests())
      if (r.target == "/v1/push") out.push_back(r);
    return out;
  };
  ASSERT_TRUE(waitFor([&] { return !pushes().empty(); })) << hostLog();
  {
    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    const auto notice = json::parse(sent[0].body).as_object();
    EXPECT_EQ(notice.at("thread"), "security");
    EXPECT_EQ(notice.at("title"), "New device on Wendrel Relay");
    EXPECT_EQ(sent[0].header("Authorization"), std::optional<std::string>("Bearer " + std::string(accountToken)));
  }
  EXPECT_EQ(hostLog().find(accountToken), std::string::npos);
  EXPECT_EQ(deviceLog().find("auth_ok sem a prova do Mac"), std::string::npos) << deviceLog();

  // Saved as paired by code: a wrong password gets the Mac's verdict, the right one is kept.
  saveMac({std::string(nowhere)}, false);
  const auto wrong = handOver("battery staple", "wrong");
  EXPECT_EQ(verdict(wrong), "wrongPassword") << wrong;
  EXPECT_TRUE(logShows("não é a da conta do Mac · nada guardado")) << hostLog();
  const auto right = handOver(std::string(password), "right");
  EXPECT_EQ(verdict(right), "saved") << right;
  EXPECT_NE(right.find(R"("password":"••••••")"), std::string::npos) << right;
  EXPECT_TRUE(logShows("conferida e guardada no chaveiro do Mac")) << hostLog();

  // Lock, unlock with the kept password, and the stay-awake switch reach the Mac over the tunnel.
  auto lock = tethra({"lock"}, "lock");
  ASSERT_EQ(lock.exitCode(), 0) << lock.errors();
  EXPECT_NE(lock.output().find("locked: yes"), std::string::npos) << lock.output() << hostLog();
  auto unlock = tethra({"unlock"}, "unlock");
  ASSERT_EQ(unlock.exitCode(), 0) << unlock.errors();
  // The Mac types the kept password into its lock screen for this device.
  EXPECT_TRUE(logShows("Mac desbloqueou o Mac na tentativa 1")) << hostLog();
  auto awake = tethra({"stay-awake", "on"}, "awake");
  ASSERT_EQ(awake.exitCode(), 0) << awake.output() << awake.errors();
  EXPECT_NE(awake.output().find("stay-awake: on"), std::string::npos) << awake.output();

  // A session long enough for the path watch (every 5 s): it starts on the
  // relay, the one way in, and moves to the direct path that punching finds.
  auto watch = tethra({"watch", "0", "--seconds", "7"}, "watch");
  watch.exitCode();
  const auto log = deviceLog();
  const auto dialed = log.rfind("] tentando o iroh · ");
  ASSERT_NE(dialed, std::string::npos) << log;
  const auto tag = log.substr(log.rfind('[', dialed), dialed - log.rfind('[', dialed) + 2);
  const auto arrival = tag + "conectou via iroh · ";
  // On a loaded machine punching may finish before the Mac's answer: the arrival is then direct already.
  if (log.find(arrival + "Wendrel Relay (direct)", dialed) == std::string::npos) {
    EXPECT_NE(log.find(arrival + "Wendrel Relay (via relay)", dialed), std::string::npos) << log;
    const auto moved = tag + "caminho: Wendrel Relay (via relay) → Wendrel Relay (direct)";
    EXPECT_NE(log.find(moved, dialed), std::string::npos) << log;
  }

  // Later arrivals of the same device through the tunnel made no further notice.
  EXPECT_EQ(pushes().size(), 1u);

  // The password shows in no log and no program's output.
  EXPECT_EQ(deviceLog().find(password), std::string::npos);
  EXPECT_EQ(hostLog().find(password), std::string::npos);
  EXPECT_EQ(host->errors().find(password), std::string::npos);
  EXPECT_EQ(host->output().find(password), std::string::npos);
  EXPECT_EQ(relay->errors().find(password), std::string::npos);
  // Nor is it kept anywhere on the device.
  for (const auto& entry : fs::recursive_directory_iterator(deviceHome))
    if (entry.is_regular_file()) EXPECT_EQ(fileText(entry.path()).find(password), std::string::npos) << entry.path();
}

}  // namespace tethra_tunnel_e2e_unit
