// The command-line device and the built rescue agent on loopback: the agent
// runs from a package of its own (beside a stand-in host program and the
// package's stand-in service manager) on a Mac home whose host trusts the
// device's key; tethra asks whether the host runs, restarts it, is told to
// wait before a second restart, and hears the agent refuse an untrusted key
// and say nothing where nobody listens.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "ProgramRun.h"
#include "TethraState.h"
#include "VornTunnel/Tunnel/TunnelTransport.h"
#include "platform/LaunchAgents.h"
#include "platform/linux/ProcessRunner.h"
#include "platform/UserDefaults.h"

namespace rescue_e2e {

namespace fs = std::filesystem;
using corvane::e2e::ProgramRun;

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

void copyProgram(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all);
}

// A UDP port nothing listens on, a moment ago.
uint16_t silentUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class RescueE2E : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("vt-rescue-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path macHome = root / "mac";
  fs::path package = root / "Host.app";
  fs::path support = macHome / "Library" / "Application Support" / "Vorn";
  const std::string token = "host-token-for-the-rescue";
  std::string agentNode;
  uint16_t agentPort = 0;
  std::shared_ptr<platform::LaunchAgents> agents;
  std::unique_ptr<ProgramRun> agent;

  void SetUp() override {
    fs::remove_all(root);
    // The package: the agent, the service manager's stand-in and the host's stand-in (a copy of
    // sleep, so that the processes of the copies name it), with the host agent's job file.
    copyProgram(VORN_RESCUE_PROGRAM, package / "Contents" / "Helpers" / "VornRescue");
    copyProgram(VORN_STANDIN_SYSTEMCTL, package / "Contents" / "Helpers" / "systemctl");
    copyProgram("/bin/sleep", package / "Contents" / "MacOS" / "CorvaneApp");
    writeFile(package / "Contents" / "Library" / "LaunchAgents" / "com.qorm.vorn.host.agent.plist",
              R"({"Label":"com.qorm.vorn.host.agent","BundleProgram":"Contents/MacOS/CorvaneApp",)"
              R"("ProgramArguments":["CorvaneApp","600"]})");
    // The host's files: its token and the rescue setup with the agent's key.
    writeFile(support / "config.json", boost::json::serialize(boost::json::object{{"token", token}, {"port", 4820}}));
    const auto key = corvane::Crypto::ed25519Generate().privateKey;
    corvane::RescueSetup setup;
    setup.key = corvane::Hex::encode(key);
    setup.relays = {"none"};
    writeFile(support / "rescue.json", setup.serialized());
    agentNode = corvane::EndpointId::ofSecret(key)->text();
    // The host's launch agent is registered with the stand-in manager, not started.
    platform::SystemdJobs jobs;
    jobs.systemctl = package / "Contents" / "Helpers" / "systemctl";
    jobs.unitFolder = macHome / ".config" / "systemd" / "user";
    jobs.bundle = package;
    jobs.environment = {{"HOME", macHome.string()}, {"PATH", "/usr/bin:/bin"}};
    jobs.uid = ::getuid();
    agents = platform::systemdLaunchAgents(jobs, std::make_shared<platform::ProcessRunner>());
    ASSERT_EQ(agents->registerJob(corvane::OwnApps::hostAgentLabel), std::nullopt);
  }

  void TearDown() override {
    agent.reset();
    if (agents) agents->unregisterJob(corvane::OwnApps::hostAgentLabel);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Starts the agent and reads the port it bound from its log.
  void startAgent() {
    agent = std::make_unique<ProgramRun>((package / "Contents" / "Helpers" / "VornRescue").string(), macHome,
                                         std::vector<std::string>{}, "agent");
    ASSERT_TRUE(agent->spawned());
    const std::regex started(R"(socorro ligado · id [0-9a-f]{10} · 0\.0\.0\.0:(\d+)\n)");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string log;
    std::smatch m;
    while (std::chrono::steady_clock::now() < giveUp) {
      log = corvane::e2e::fileText(macHome / "Library" / "Logs" / "VornRescue.log");
      if (std::regex_search(log, m, started)) {
        agentPort = static_cast<uint16_t>(std::stoi(m[1].str()));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the agent did not start: " << log << agent->errors();
  }

  // A device under `home` that saved the Mac "Studio" with a rescue route to `port`; its device id
  // and the endpoint id of its key.
  struct Device {
    fs::path home;
    std::string id;
    std::string client;
  };
  Device device(const std::string& name, uint16_t port) {
    Device d{root / name, {}, {}};
    tethra::cli::TethraState state(
        platform::openFileDefaults(d.home / "Library" / "Preferences", tethra::cli::TethraState::domain),
        platform::openFileSecretStore(d.home / "Library" / "Application Support" / "Vorn" / "Keychain"));
    tethra::IrohRoute route;
    route.node = agentNode;
    route.port = 1;
    route.rescue = tethra::RescueRoute{agentNode, port};
    const auto id = tethra::MacUuid::random();
    tethra::MacEntry mac(id, "127.0.0.1", 1, token, "Studio", {"127.0.0.1"});
    mac.iroh = route;
    EXPECT_EQ(state.save({mac}), std::nullopt);
    state.setActive(id);
    d.id = state.deviceId().value_or("");
    d.client = corvane::EndpointId::ofSecret(*state.deviceKey())->text();
    return d;
  }

  // The host trusts the device's key and lets it unlock (and so restart) the Mac.
  void trust(const Device& d) {
    const corvane::HostClock::WallTime since(std::chrono::seconds(1'700'000'000));
    auto book = corvane::TrustedDevices{}.recording(d.client, d.id, std::nullopt, since);
    writeFile(support / std::string(corvane::TrustedDevices::fileName), book.serialized());
    corvane::PairedDeviceList::List list{{d.id, std::nullopt, since, std::string("unlock-key")}};
    auto defaults = platform::openFileDefaults(macHome / "Library" / "Preferences", platform::hostDomain);
    defaults->set(corvane::Rescue::pairedDevicesKey, platform::StoredValue::bytes(corvane::PairedDeviceList::serialized(list)));
  }

  ProgramRun tethra(const Device& d, std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, d.home, std::move(args), name);
  }
};

TEST_F(RescueE2E, ATrustedDeviceSeesTheHostStoppedRestartsItAndIsToldToWait) {
  // Where a user service manager answers, the agent restarts the host through it, not the stand-in.
  platform::ProcessRunner runner;
  const auto standIn = package / "Contents" / "Helpers" / "systemctl";
  if (fs::exists("/usr/bin/systemctl") &&
      platform::chooseSystemctl("/usr/bin/systemctl", standIn, {{"HOME", macHome.string()}, {"PATH", "/usr/bin:/bin"}},
                                runner) != standIn)
    GTEST_SKIP() << "a user service manager runs here; the agent would restart the host through it";
  ASSERT_NO_FATAL_FAILURE(startAgent());
  const auto phone = device("phone", agentPort);
  trust(phone);
  auto status = tethra(phone, {"rescue"}, "status");
  EXPECT_EQ(status.exitCode(), 0) << status.errors();
  EXPECT_EQ(status.output(), "host: not running\n");
  auto restart = tethra(phone, {"rescue", "--restart"}, "restart");
  EXPECT_EQ(restart.exitCode(), 0) << restart.errors();
  EXPECT_EQ(restart.output(), "host: not running\nRestarting Wendrel Host on Studio\u2026\n");
  // A second restart within the minute is refused with the seconds left to wait.
  auto again = tethra(phone, {"rescue", "--restart"}, "again");
  EXPECT_EQ(again.exitCode(), 1);
  const std::regex wait(R"(Wendrel Host was just restarted\. Try again in ([0-9]+) s\.\n$)");
  std::smatch m;
  const auto said = again.output();
  ASSERT_TRUE(std::regex_search(said, m, wait)) << said << again.errors();
  EXPECT_GT(std::stoi(m[1].str()), 0);
  EXPECT_LE(std::stoi(m[1].str()), 60);
  EXPECT_NE(again.errors().find("the host was not restarted"), std::string::npos) << again.errors();
}

TEST_F(RescueE2E, AnUntrustedKeyIsRefusedAndNobodyListeningIsUnreachable) {
  ASSERT_NO_FATAL_FAILURE(startAgent());
  const auto trusted = device("phone", agentPort);
  trust(trusted);
  const auto stranger = device("stranger", agentPort);
  auto refused = tethra(stranger, {"rescue", "--restart"}, "refused");
  EXPECT_EQ(refused.exitCode(), 1);
  EXPECT_EQ(refused.output(), "Studio didn\u2019t accept this device.\n") << refused.errors();
  EXPECT_NE(refused.errors().find("the rescue agent refused this device"), std::string::npos) << refused.errors();
  const auto lost = device("lost", silentUdpPort());
  auto silent = tethra(lost, {"rescue"}, "silent");
  EXPECT_EQ(silent.exitCode(), 1);
  EXPECT_EQ(silent.output(), "Studio isn\u2019t answering at all. It may be asleep, off or offline.\n")
      << silent.errors();
}

}  // namespace rescue_e2e
