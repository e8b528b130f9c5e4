// The built host program, started the way its owner starts it, on a fresh
// home: the configuration file it writes, its log, TLS on its port with the
// certificate the pairing link names, a device's hello with the link's token,
// and the quit on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Agent/AgentReport.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Link/StoredValue.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "HostChildren.h"
#include "HostHome.h"
#include "ProgramRun.h"
#include "TlsDevice.h"
#include "platform/LaunchAgents.h"
#include "platform/linux/ProcessRunner.h"

// Each file keeps its names to itself: the files here build together.
namespace host_program_e2e_unit {

using namespace corvane;
namespace asio = boost::asio;
namespace json = boost::json;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto patience = 20s;

// The query values of a "tethra://pair?..." link.
std::map<std::string, std::string> linkQuery(const std::string& link) {
  std::map<std::string, std::string> out;
  auto q = link.find('?');
  if (q == std::string::npos) return out;
  std::stringstream s(link.substr(q + 1));
  std::string pair;
  while (std::getline(s, pair, '&')) {
    auto eq = pair.find('=');
    if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return out;
}

// One run of the host program with its own home, output kept in files there.
class HostRun : public e2e::ProgramRun {
 public:
  // Headless unless `extraEnv` names CORVANE_HEADLESS itself.
  explicit HostRun(fs::path home, std::vector<std::string> arguments = {}, std::vector<std::string> extraEnv = {},
                   std::string outputName = "host")
      : ProgramRun(VORN_HOST_PROGRAM, std::move(home), std::move(arguments), std::move(outputName),
                   std::move(extraEnv)) {}

  std::optional<int> wait(std::chrono::steady_clock::duration limit = patience) { return ProgramRun::wait(limit); }
  std::optional<int> stop(int signal) {
    signalProgram(signal);
    return wait();
  }
  // Waits until the port takes connections, or the program ended, or patience ran out.
  bool listening(uint16_t port) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (e2e::acceptsOnLoopback(port)) return true;
      if (wait(0s)) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

int exitCode(std::optional<int> status) {
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

class HostProgramE2E : public ::testing::Test {
 protected:
  fs::path home;

  void SetUp() override {
    // Short, so that the host's notice socket fits beside its lock.
    static int runs = 0;
    home = fs::temp_directory_path() / ("vh-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override {
    e2e::endHostTmux(home);
    fs::remove_all(home);
  }

  fs::path folder() const { return home / "Library" / "Application Support" / "Vorn"; }
  fs::path configFile() const { return folder() / "config.json"; }
  std::string log() const { return e2e::fileText(e2e::hostLogFile(home)); }
  bool logShows(std::string_view line) const { return e2e::logShows(e2e::hostLogFile(home), line, patience); }

  // "--pairing-link": its exit status and its one line.
  std::pair<int, std::string> pairingLink() {
    HostRun run(home, {"--pairing-link"}, {}, "link");
    EXPECT_TRUE(run.spawned());
    const int code = exitCode(run.wait());
    std::string text = e2e::fileText(run.out());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return {code, text};
  }

  // Moves the configuration to a port of its own, keeping everything else.
  uint16_t usePort(uint16_t port) {
    auto config = json::parse(e2e::fileText(configFile())).as_object();
    config["port"] = port;
    std::ofstream(configFile(), std::ios::binary | std::ios::trunc) << json::serialize(config);
    return port;
  }
};

using Device = corvane::e2e::TlsDevice;

}  // namespace

TEST_F(HostProgramE2E, FreshHomeWritesDefaultsServesTlsAnswersTheLinksTokenAndQuitsOnSigterm) {
  // The pairing link on a fresh home writes the configuration with its defaults.
  auto [firstCode, firstLink] = pairingLink();
  EXPECT_EQ(firstCode, 0);
  ASSERT_TRUE(fs::exists(configFile()));
  struct stat st {};
  ASSERT_EQ(::stat(configFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto config = json::parse(e2e::fileText(configFile())).as_object();
  const std::string token(config.at("token").as_string());
  EXPECT_EQ(token.rfind("corvane-", 0), 0u);
  EXPECT_EQ(config.at("host").as_string(), "auto");
  EXPECT_EQ(config.at("port").as_int64(), 4820);
  EXPECT_EQ(config.at("fps").as_int64(), 120);
  EXPECT_EQ(config.at("width").as_int64(), 1000);
  EXPECT_DOUBLE_EQ(config.at("quality").as_double(), 0.6);
  EXPECT_EQ(config.at("bitrate").as_int64(), 8000000);
  EXPECT_TRUE(config.contains("macId"));
  EXPECT_FALSE(config.contains("tls"));
  // The first link makes the identity the host will serve, so it already pins it.
  EXPECT_EQ(linkQuery(firstLink)["fp"].size(), 64u) << firstLink;
  EXPECT_EQ(linkQuery(firstLink)["token"], token);

  const uint16_t port = usePort(e2e::freeLoopbackPort());
  HostRun host(home);
  ASSERT_TRUE(host.spawned());
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());

  // The link now carries the port and the fingerprint of the certificate the host serves.
  auto [code, link] = pairingLink();
  EXPECT_EQ(code, 0);
  auto query = linkQuery(link);
  EXPECT_EQ(query["port"], std::to_string(port)) << link;
  EXPECT_EQ(query["token"], token);
  ASSERT_EQ(query["fp"].size(), 64u) << link;
  const std::string fingerprint = query["fp"];
  EXPECT_EQ(linkQuery(firstLink)["fp"], fingerprint);

  const std::string launched = log();
  // The launch line comes first, before anything the launch builds logs.
  EXPECT_NE(launched.substr(0, launched.find('\n')).find("no lançamento · gravação de tela: true · acessibilidade: true"),
            std::string::npos)
      << launched;
  EXPECT_NE(launched.find("TLS ligado · impressão do certificado " + fingerprint), std::string::npos) << launched;
  EXPECT_NE(launched.find("ouvindo em todas as interfaces, porta " + std::to_string(port)), std::string::npos)
      << launched;
  EXPECT_EQ(launched.find(token), std::string::npos);  // the token never reaches the log

  {
    Device device(port);
    EXPECT_EQ(device.pinned, fingerprint);
    device.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"protocol", 4},
                             {"screenWidth", 1024}, {"screenHeight", 768}});
    auto answer = device.readType("auth_ok");
    EXPECT_TRUE(answer) << log();
    // The host tells its version, the same the local network announcement carries.
    if (answer) {
      ASSERT_TRUE(answer->contains("version"));
      const std::string version(answer->at("version").as_string());
      EXPECT_FALSE(version.empty());
      // Said only once the network took the announcement (never without an Avahi daemon).
      if (log().find("rede local: anunciado como ") != std::string::npos)
        EXPECT_NE(log().find(" · host " + version), std::string::npos) << log();
    }
  }

  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0) << e2e::fileText(host.err());
  const std::string ended = log();
  EXPECT_NE(ended.find("encerrando (SIGTERM)"), std::string::npos) << ended;
  EXPECT_EQ(ended.find("encerrando sem esperar"), std::string::npos) << ended;
  EXPECT_FALSE(e2e::acceptsOnLoopback(port));
}

TEST_F(HostProgramE2E, SigintQuitsTheSameWay) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  HostRun host(home);
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  EXPECT_EQ(exitCode(host.stop(SIGINT)), 0);
  EXPECT_NE(log().find("encerrando (SIGINT)"), std::string::npos) << log();
}

// A device on a standard WebSocket library (Debian's python3-websockets) waits, after the closing
// handshake, for the host to end TCP. Its own close ends at once (not after the host's 5 s linger),
// one that drops its socket itself leaves the host serving the next, and on SIGTERM it reads the
// close 1000 the host sends as it quits.
namespace {
fs::path standardDevice() { return fs::path(VORN_SOURCE_DIR) / "tests/e2e/fixtures/standard-websocket-device.py"; }

// The lines a run of the standard device printed, once it ended.
std::vector<std::string> deviceLines(e2e::ProgramRun& run) {
  EXPECT_TRUE(run.wait(patience)) << "the standard device did not end";
  std::vector<std::string> lines;
  std::stringstream text(run.output());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// How many TCP connections `pid` holds on its local `port` (its listener not counted), from the
// kernel's tables: what a link the host has not let go leaves behind, whatever its log says.
int connectionsOn(pid_t pid, uint16_t port) {
  const auto sockets = e2e::socketsOf(pid);
  // By inode: a table read while it changes can show one socket twice.
  std::set<std::string> held;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::stringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.rfind(':');
      if (colon == std::string::npos || state == "0A") continue;  // 0A: listening
      if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
      if (sockets.count("socket:[" + inode + "]")) held.insert(inode);
    }
  }
  return int(held.size());
}

// "closed CODE SECONDS" or "ended CODE SECONDS": the code and the seconds.
std::pair<std::string, double> codeAndSeconds(const std::string& line) {
  std::stringstream words(line);
  std::string what, code;
  double seconds = -1;
  words >> what >> code >> seconds;
  return {code, seconds};
}
}  // namespace

TEST_F(HostProgramE2E, AStandardWebSocketDeviceClosesAtOnceAndReadsTheQuitsClose) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  const std::string token(json::parse(e2e::fileText(configFile())).at("token").as_string());
  HostRun host(home);
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  const std::string python = "/usr/bin/python3";
  const std::string portText = std::to_string(port);

  // Its closes: the host ends TCP as soon as it answered, well before its 5 s linger would.
  {
    e2e::ProgramRun closes(python, home, {standardDevice().string(), portText, token, "close", "3"}, "closes");
    const auto lines = deviceLines(closes);
    ASSERT_EQ(lines.size(), 3u) << closes.output() << closes.errors();
    for (const auto& line : lines) {
      const auto [code, seconds] = codeAndSeconds(line);
      EXPECT_EQ(code, "1000") << line;
      EXPECT_GE(seconds, 0) << line;
      EXPECT_LT(seconds, 2.5) << line;
    }
  }
  // One that drops its socket after its close frame: the host lets the link go and serves the next.
  {
    e2e::ProgramRun drop(python, home, {standardDevice().string(), portText, token, "drop"}, "drop");
    EXPECT_EQ(deviceLines(drop), std::vector<std::string>{"dropped"}) << drop.errors();
    // Its link gone: the host holds no connection on its port. (The menu bar's state lines do not
    // show it: on a busy host a link this short can come and go before the bar's next look.)
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (connectionsOn(host.pid(), port) > 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(connectionsOn(host.pid(), port), 0) << log();
    e2e::ProgramRun again(python, home, {standardDevice().string(), portText, token, "close"}, "again");
    const auto lines = deviceLines(again);
    ASSERT_EQ(lines.size(), 1u) << again.errors();
    EXPECT_EQ(codeAndSeconds(lines[0]).first, "1000") << lines[0];
  }

  // On SIGTERM the waiting device reads the close the host sends as it quits, and the end after it.
  e2e::ProgramRun waits(python, home, {standardDevice().string(), portText, token, "wait"}, "waits");
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (waits.output().find("ready") == std::string::npos && std::chrono::steady_clock::now() < giveUp &&
         !waits.ended())
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(waits.output().find("ready"), std::string::npos) << waits.errors();
  // Its link is the one connection the host holds on its port.
  EXPECT_EQ(connectionsOn(host.pid(), port), 1);
  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0) << e2e::fileText(host.err());
  const auto lines = deviceLines(waits);
  ASSERT_EQ(lines.size(), 2u) << waits.output() << waits.errors();
  const auto [code, seconds] = codeAndSeconds(lines[1]);
  EXPECT_EQ(code, "1000") << lines[1];
  EXPECT_LT(seconds, 2.5) << lines[1];
  EXPECT_EQ(log().find("encerrando sem esperar"), std::string::npos) << log();
}

TEST_F(HostProgramE2E, ConfigurationErrorsEndTheProgramWithStatusOne) {
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {"{\"token\":\"x\"}", "config inválida: "},
      {"{\"token\":\"short\",\"host\":\"auto\",\"port\":4820,\"fps\":120,\"width\":1000,\"quality\":0.6}",
       "config inválida: tokenTooShort"},
  };
  for (const auto& c : cases) {
    fs::create_directories(folder());
    std::ofstream(configFile(), std::ios::binary | std::ios::trunc) << c.file;
    HostRun host(home);
    ASSERT_TRUE(host.spawned());
    EXPECT_EQ(exitCode(host.wait()), 1) << c.file;
    EXPECT_NE(e2e::fileText(host.err()).find(c.message), std::string::npos) << e2e::fileText(host.err());
    EXPECT_NE(log().find(c.message), std::string::npos);
    EXPECT_EQ(log().find("ouvindo em"), std::string::npos);
  }
}

TEST_F(HostProgramE2E, TheStandInMacComesFromTheNamedSceneFile) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  {
    HostRun host(home, {}, {"VORN_SIM_SCENE=" + (home / "missing-scene.json").string()});
    EXPECT_EQ(exitCode(host.wait()), 1);
    EXPECT_NE(e2e::fileText(host.err()).find("cena do Mac simulado ilegível"), std::string::npos) << e2e::fileText(host.err());
  }
  HostRun host(home, {}, {"VORN_SIM_SCENE=" VORN_SOURCE_DIR "/platform/scenes/default.json"});
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0);
}

TEST_F(HostProgramE2E, ASecondCopyHandsItsRequestToTheRunningHostAndExits) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  HostRun host(home, {}, {"CORVANE_HEADLESS=0"});
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());

  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> env;
    std::string noted;  // in the running host's log; empty: nothing is asked
  } cases[] = {
      {{}, {"CORVANE_HEADLESS=0"}, "outra cópia pediu o painel"},
      {{"--check-updates"}, {"CORVANE_HEADLESS=0"}, "outra cópia pediu atualizações"},
      {{}, {"CORVANE_HEADLESS=0", "CORVANE_LOGIN_LAUNCH=1"}, ""},
  };
  for (const auto& c : cases) {
    HostRun second(home, c.arguments, c.env, "second");
    EXPECT_EQ(exitCode(second.wait()), 0);
    if (c.noted.empty()) continue;
    EXPECT_TRUE(logShows(c.noted)) << log();
  }
  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0);
  // A login launch while a copy runs asks nothing of it.
  const std::string ended = log();
  std::size_t asked = 0;
  for (auto at = ended.find("outra cópia pediu"); at != std::string::npos; at = ended.find("outra cópia pediu", at + 1))
    ++asked;
  EXPECT_EQ(asked, 2u);
}

TEST_F(HostProgramE2E, AMacWithoutMonitorGetsItsParkingDisplayAndWindowsOfAnEarlierRunGoBack) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  // The default scene without its monitor.
  auto scene = json::parse(e2e::fileText(VORN_SOURCE_DIR "/platform/scenes/default.json")).as_object();
  scene["displays"] = json::array{};
  const auto sceneFile = home / "headless-scene.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
  // An earlier run left the browser's window moved and noted a window that is gone.
  const auto adapted = folder() / "adapted-windows.json";
  std::ofstream(adapted, std::ios::binary)
      << R"({"entries":{"102":{"windowId":102,"pid":402,"x":300,"y":140,"width":1000,"height":700},)"
         R"("999":{"windowId":999,"pid":402,"x":0,"y":0,"width":100,"height":100}}})";

  HostRun host(home, {}, {"VORN_SIM_SCENE=" + sceneFile.string()});
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  const std::vector<std::string> wanted{
      "janela 102 ficou fora da tela de uma execução anterior · devolvida",
      "janela 999 ficou fora da tela de uma execução anterior · não encontrada",
      "sem monitor físico · display virtual mantido",
      "display virtual 2304x3072 pt · HiDPI 2x · 120 Hz (pedido 120)",
  };
  for (const auto& w : wanted) EXPECT_TRUE(logShows(w)) << w << "\n" << log();
  auto record = json::parse(e2e::fileText(adapted)).as_object();
  EXPECT_TRUE(record.at("entries").as_object().empty()) << e2e::fileText(adapted);
  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0) << e2e::fileText(host.err());
}

TEST_F(HostProgramE2E, AFittedTabsWindowIsGivenBackWhenTheHostIsStopped) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  const std::string token(json::parse(e2e::fileText(configFile())).as_object().at("token").as_string());
  const auto adapted = folder() / "adapted-windows.json";
  auto recorded = [&] {
    if (!fs::exists(adapted)) return std::vector<std::string>{};
    std::vector<std::string> ids;
    const auto record = json::parse(e2e::fileText(adapted));
    for (const auto& entry : record.as_object().at("entries").as_object()) ids.emplace_back(entry.key());
    return ids;
  };

  HostRun host(home);
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  Device device(port);
  device.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"protocol", 4},
                           {"screenWidth", 1024}, {"screenHeight", 768}});
  ASSERT_TRUE(device.readType("auth_ok")) << log();
  device.send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", 101}, {"adapt", true}, {"id", "r1"}});
  // The fitted window's home frame is on disk while its tab is open.
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (recorded() != std::vector<std::string>{"101"} && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(recorded(), std::vector<std::string>{"101"}) << log();

  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0) << e2e::fileText(host.err());
  EXPECT_TRUE(recorded().empty()) << e2e::fileText(adapted);
  const std::string ended = log();
  EXPECT_EQ(ended.find("encerrando sem esperar"), std::string::npos) << ended;
  // Nothing was left for a next run to put back.
  EXPECT_EQ(ended.find("ficou fora da tela"), std::string::npos) << ended;
}

TEST_F(HostProgramE2E, ZoomAnEarlierRunLeftOnWindowsIsTakenBackAtStart) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  // The earlier run left TextPad's window two steps larger, and zoomed a window of an app that quit since.
  auto scene = json::parse(e2e::fileText(VORN_SOURCE_DIR "/platform/scenes/default.json")).as_object();
  for (auto& app : scene["apps"].as_array()) {
    auto& a = app.as_object();
    if (a["bundleId"] == "com.qorm.sim.TextPad") a["windows"].as_array()[0].as_object()["zoom"] = 2;
  }
  const auto sceneFile = home / "zoomed-scene.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
  const auto ledger = folder() / "zoom-ledger.json";
  std::ofstream(ledger, std::ios::binary)
      << R"({"version":1,"windows":{"101":{"windowId":101,"pid":401,"bundleId":"com.qorm.sim.TextPad",)"
         R"("app":"TextPad","steps":2},"140":{"windowId":140,"pid":999,"bundleId":"com.example.Gone",)"
         R"("app":"Gone","steps":1}},"debts":{}})";

  HostRun host(home, {}, {"VORN_SIM_SCENE=" + sceneFile.string()});
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  const std::vector<std::string> wanted{
      "partida · zoom de 'TextPad' janela 101 · 2 de 2 passo(s) desfeitos",
      "zoom de 'Gone' janela 140 (1 passo(s)) esquecido, o app não guarda o zoom · partida, app fechado",
      "partida · 2 janela(s) com zoom de um host anterior acertada(s)",
  };
  for (const auto& w : wanted) EXPECT_TRUE(logShows(w)) << w << "\n" << log();
  auto record = json::parse(e2e::fileText(ledger)).as_object();
  EXPECT_TRUE(record.at("windows").as_object().empty()) << e2e::fileText(ledger);
  EXPECT_TRUE(record.at("debts").as_object().empty()) << e2e::fileText(ledger);
  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0) << e2e::fileText(host.err());
}

TEST_F(HostProgramE2E, AnUnreadableZoomLedgerIsKeptAsideAndTold) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  const auto ledger = folder() / "zoom-ledger.json";
  std::ofstream(ledger, std::ios::binary) << "{\"windows\": [";
  HostRun host(home, {}, {"VORN_SIM_SCENE=" VORN_SOURCE_DIR "/platform/scenes/default.json"});
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  EXPECT_TRUE(logShows(") · começando vazio")) << log();
  EXPECT_EQ(e2e::fileText(folder() / "zoom-ledger.json.unreadable"), "{\"windows\": [");
  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0) << e2e::fileText(host.err());
}

// An iPad's hello with the host's token, then its word that it takes terminals; the welcome, when one came.
auto helloWithTerminal(Device& d, const std::string& token) {
  d.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"deviceId", "dev-e2e"},
                      {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
  auto ok = d.readType("auth_ok");
  d.send(json::object{{"type", "viewer_info"}, {"features", json::array{"terminal"}}});
  return ok;
}

// A device turns the terminal on, lists, opens a shell, types into it and sees the output; the
// stand-in Terminal app shows the session on the Mac; a second connection of the same device
// takes the attachment over; a close reaches every attached viewer.
TEST_F(HostProgramE2E, ADeviceRunsAShellOnTheMac) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  const std::string token(json::parse(e2e::fileText(configFile())).as_object().at("token").as_string());
  HostRun host(home);
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  auto hello = [&](Device& d) { return helloWithTerminal(d, token); };
  // Terminal messages of one kind (text messages of other types are passed over).
  auto terminal = [](Device& d, std::string_view kind) -> std::optional<json::object> {
    for (int i = 0; i < 400; ++i) {
      auto m = d.next();
      if (!m) return std::nullopt;
      if (m->text && m->text->at("type").as_string() == "terminal" && m->text->at("kind").as_string() == kind) return m->text;
    }
    return std::nullopt;
  };

  Device first(port);
  auto ok = hello(first);
  ASSERT_TRUE(ok) << log();
  const auto& capabilities = ok->at("capabilities").as_array();
  EXPECT_NE(std::find(capabilities.begin(), capabilities.end(), json::value("terminal.enable")), capabilities.end());
  first.send(json::object{{"type", "terminal_enable"}, {"id", "e1"}});
  std::optional<json::object> state;
  while ((state = first.readType("terminal_state")) && !state->contains("id")) {
  }
  ASSERT_TRUE(state) << log();
  EXPECT_TRUE(state->at("on").as_bool()) << json::serialize(*state);

  first.send(json::object{{"type", "terminal"}, {"action", "list"}, {"id", "l1"}});
  auto sessions = terminal(first, "sessions");
  ASSERT_TRUE(sessions) << log();
  EXPECT_EQ(sessions->at("id").as_string(), "l1");

  first.send(json::object{{"type", "terminal"}, {"action", "open"}, {"id", "o1"}, {"token", "tok"}, {"cols", 80},
                          {"rows", 24}});
  auto opened = terminal(first, "opened");
  ASSERT_TRUE(opened) << log();
  EXPECT_EQ(opened->at("session").as_string(), "vorn-1");
  first.send(json::object{{"type", "terminal"}, {"action", "input"}, {"session", "vorn-1"},
                          {"data", Base64::encode(std::string_view("echo h''i\r"))}});
  // Frames: the first of the generation carries the snapshot flag at offset 0; the typed
  // command's output follows; each frame is acknowledged.
  std::string output;
  bool firstFrame = true;
  for (int i = 0; i < 400 && output.find("hi\r\n") == std::string::npos; ++i) {
    auto m = first.next();
    ASSERT_TRUE(m) << log();
    if (m->binary.empty()) continue;
    auto frame = FrameHeader::parse(m->binary);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->kind, FrameKind::terminal);
    auto body = TerminalFramePrefix::parse(frame->payload);
    ASSERT_TRUE(body);
    if (firstFrame) {
      EXPECT_EQ(frame->flags, TerminalFrameFlags::snapshot);
      EXPECT_EQ(body->first.offset, 0u);
      firstFrame = false;
    }
    output.append(body->second.begin(), body->second.end());
    first.send(json::object{
        {"type", "terminal"},
        {"action", "ack"},
        {"acks", json::object{{"vorn-1", json::array{body->first.generation,
                                                      body->first.offset + body->second.size()}}}}});
  }
  EXPECT_NE(output.find("hi\r\n"), std::string::npos) << output;

  // The stand-in Terminal app's client shows in the listing.
  bool shownOnMac = false;
  for (int i = 0; i < 100 && !shownOnMac; ++i) {
    first.send(json::object{{"type", "terminal"}, {"action", "list"}, {"id", "l" + std::to_string(i + 2)}});
    auto listed = terminal(first, "sessions");
    ASSERT_TRUE(listed) << log();
    for (const auto& item : listed->at("items").as_array())
      for (const auto& name : item.at("attached").as_array()) shownOnMac |= name.as_string() == "Mac";
    if (!shownOnMac) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(shownOnMac) << log();

  Device second(port);
  ASSERT_TRUE(hello(second)) << log();
  second.send(json::object{{"type", "terminal"}, {"action", "attach"}, {"session", "vorn-1"}, {"cols", 80},
                           {"rows", 24}});
  auto replaced = terminal(first, "detached");
  ASSERT_TRUE(replaced) << log();
  EXPECT_EQ(replaced->at("reason").as_string(), "replaced");
  second.send(json::object{{"type", "terminal"}, {"action", "close"}, {"session", "vorn-1"}});
  auto exited = terminal(second, "exited");
  ASSERT_TRUE(exited) << log();
  EXPECT_EQ(exited->at("session").as_string(), "vorn-1");
  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0) << e2e::fileText(host.err());
}

// A shelf copy that a program of the owner's replaced with a FIFO: fetching its card, whole or
// in parts, is answered at once with the copy gone; the shelf goes on serving, the device's
// folders still list, and SIGTERM ends the host within its grace.
TEST_F(HostProgramE2E, AShelfCopyReplacedByAFifoIsGoneAndTheHostStillStops) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  const std::string token(json::parse(e2e::fileText(configFile())).as_object().at("token").as_string());
  std::ofstream(home / "notes.txt") << "shared notes";
  std::ofstream(home / "other.txt") << "another file";
  HostRun host(home);
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  Device d(port);
  ASSERT_TRUE(helloWithTerminal(d, token)) << log();
  auto shelve = [&](const std::string& path) -> std::string {
    d.send(json::object{{"type", "shelve"}, {"id", path}, {"path", path}});
    auto shelved = d.readType("shelved");
    if (!shelved || !shelved->contains("card")) return {};
    return std::string(shelved->at("card").as_object().at("id").as_string());
  };
  const auto id = shelve("~/notes.txt");
  ASSERT_FALSE(id.empty()) << log();
  const fs::path copy = folder() / "shelf" / id / "notes.txt";
  ASSERT_TRUE(fs::is_regular_file(copy));
  fs::remove(copy);
  ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0);

  d.send(json::object{{"type", "file_fetch"}, {"id", id}});
  auto whole = d.readType("file");
  ASSERT_TRUE(whole) << log();
  EXPECT_EQ(whole->at("error").as_string(), "the shared file notes.txt is gone") << json::serialize(*whole);
  d.send(json::object{{"type", "file_fetch"}, {"id", id}, {"offset", 0}, {"length", 4}});
  auto part = d.readType("file");
  ASSERT_TRUE(part) << log();
  EXPECT_EQ(part->at("error").as_string(), "the shared file notes.txt is gone") << json::serialize(*part);

  // The shelf and the folders go on.
  EXPECT_FALSE(shelve("~/other.txt").empty()) << log();
  d.send(json::object{{"type", "folder"}, {"id", "h"}, {"path", "~"}});
  auto listing = d.readType("folder");
  ASSERT_TRUE(listing) << log();
  EXPECT_TRUE(listing->at("ok").as_bool()) << json::serialize(*listing);

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(exitCode(host.stop(SIGTERM)), 0) << e2e::fileText(host.err());
  // The host waits at most its quit grace (5 s) for its teardown; the rest is the process ending.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << log();
}

// The resident memory of a process in kB, 0 when it is gone.
long residentKb(pid_t pid) {
  std::istringstream status(e2e::fileText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A long paste into a shell that is not reading (it runs `sleep`): the host
// hands tmux no more than the pane is behind by a bound, tells the device its
// paste waits, and types the rest once the pane reads again; tmux stays small.
// The session is kept when the host quits, and the next host takes over the
// same tmux server rather than starting a second one.
TEST_F(HostProgramE2E, APasteIntoAShellThatIsNotReadingLeavesTmuxSmall) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  const std::string token(json::parse(e2e::fileText(configFile())).as_object().at("token").as_string());
  auto host = std::make_unique<HostRun>(home);
  ASSERT_TRUE(host->listening(port)) << e2e::fileText(host->err());
  auto hello = [&](Device& d) { return helloWithTerminal(d, token); };
  // The next terminal message of `kind`, or the next error when `kind` is "error".
  auto next = [](Device& d, std::string_view kind) -> std::optional<json::object> {
    for (int i = 0; i < 4000; ++i) {
      auto m = d.next();
      if (!m) return std::nullopt;
      if (!m->text) continue;
      const auto type = m->text->at("type").as_string();
      if (kind == "error" && type == "error") return m->text;
      if (type == "terminal" && m->text->at("kind").as_string() == kind) return m->text;
    }
    return std::nullopt;
  };
  auto typed = [](std::string_view text) {
    return json::object{{"type", "terminal"}, {"action", "input"}, {"session", "vorn-1"},
                        {"data", Base64::encode(text)}};
  };

  Device d(port);
  ASSERT_TRUE(hello(d)) << log();
  d.send(json::object{{"type", "terminal_enable"}, {"id", "e1"}});
  std::optional<json::object> state;
  while ((state = d.readType("terminal_state")) && !state->contains("id")) {
  }
  ASSERT_TRUE(state && state->at("on").as_bool()) << log();
  d.send(json::object{{"type", "terminal"}, {"action", "open"}, {"id", "o1"}, {"token", "tok"}, {"cols", 80},
                      {"rows", 24}});
  ASSERT_TRUE(next(d, "opened")) << log();
  d.send(typed("sleep 600\r"));
  // 64 KiB pieces of comment lines, 1 MiB at a time, each megabyte taken by the host (a list
  // sent behind it answered) before the next: 64 MiB in all.
  std::string piece;
  while (piece.size() < 65'536) piece += "# " + std::string(60, 'p') + "\r";
  piece.resize(65'536);
  // The device hears that its paste waits (past the host's own bound, pieces are refused outright).
  constexpr std::string_view waits = "the terminal is not reading its input; the rest of this paste waits until it does";
  bool told = false;
  // Messages up to the answer to list `id` (or, without one, up to the notice), noting the notice.
  auto readUntil = [&](const std::optional<std::string>& id) {
    for (int i = 0; i < 20'000; ++i) {
      auto m = d.next();
      if (!m) return false;
      if (!m->text) continue;
      const auto type = m->text->at("type").as_string();
      if (type == "error" && m->text->at("message").as_string() == waits) told = true;
      if (!id && told) return true;
      if (id && type == "terminal" && m->text->at("kind").as_string() == "sessions" && m->text->contains("id") &&
          m->text->at("id").as_string() == *id)
        return true;
    }
    return false;
  };
  for (int round = 0; round < 64; ++round) {
    for (int i = 0; i < 16; ++i) d.send(typed(piece));
    const std::string id = "r" + std::to_string(round);
    d.send(json::object{{"type", "terminal"}, {"action", "list"}, {"id", id}});
    ASSERT_TRUE(readUntil(id)) << log();
  }
  if (!told) ASSERT_TRUE(readUntil(std::nullopt)) << log();
  EXPECT_TRUE(told);
  // Every piece has reached the host once a list sent after them is answered.
  d.send(json::object{{"type", "terminal"}, {"action", "list"}, {"id", "l1"}});
  ASSERT_TRUE(next(d, "sessions")) << log();
  const auto server = e2e::hostTmuxPid(home);
  ASSERT_TRUE(server) << log();
  EXPECT_LT(residentKb(*server), 50'000) << "tmux holds what the shell did not read";
  EXPECT_TRUE(e2e::logShows(e2e::hostLogFile(home), "entrada à espera: o terminal não lê", patience)) << log();

  // The host quits: the session is kept for the next start, on the same server.
  EXPECT_EQ(exitCode(host->stop(SIGTERM)), 0) << e2e::fileText(host->err());
  EXPECT_EQ(e2e::hostTmuxPid(home), server);
  host = std::make_unique<HostRun>(home, std::vector<std::string>{}, std::vector<std::string>{}, "again");
  ASSERT_TRUE(host->listening(port)) << e2e::fileText(host->err());
  Device back(port);
  ASSERT_TRUE(hello(back)) << log();
  back.send(json::object{{"type", "terminal"}, {"action", "list"}, {"id", "l2"}});
  auto listed = next(back, "sessions");
  ASSERT_TRUE(listed) << log();
  ASSERT_EQ(listed->at("items").as_array().size(), 1u) << json::serialize(*listed);
  EXPECT_EQ(listed->at("items").as_array()[0].at("session").as_string(), "vorn-1");
  EXPECT_EQ(e2e::hostTmuxPid(home), server) << "one server, taken over";
  back.send(json::object{{"type", "terminal"}, {"action", "close"}, {"session", "vorn-1"}});
  back.send(json::object{{"type", "terminal"}, {"action", "list"}, {"id", "l3"}});
  auto after = next(back, "sessions");
  ASSERT_TRUE(after) << log();
  EXPECT_TRUE(after->at("items").as_array().empty()) << json::serialize(*after);
  EXPECT_EQ(exitCode(host->stop(SIGTERM)), 0) << e2e::fileText(host->err());
}

// The packaged host started by its login agent's kickstart, through the
// package's stand-in service manager: it runs as the agent's job and brings
// its tunnel up.
TEST_F(HostProgramE2E, KickstartedByItsLoginAgentTheHostRunsAsTheJobAndStartsItsTunnel) {
  pairingLink();
  usePort(e2e::freeLoopbackPort());
  // A relay setting without relay servers: the tunnel runs on direct paths only.
  fs::create_directories(home / "Library" / "Preferences");
  std::ofstream(home / "Library" / "Preferences" / "com.qorm.vorn.host.json") << R"({"vorn.iroh.relays":{"text":"none"}})";

  const fs::path bundle = fs::path(VORN_HOST_PROGRAM).parent_path().parent_path().parent_path();
  platform::SystemdJobs jobs;
  jobs.systemctl = bundle / "Contents" / "Helpers" / "systemctl";
  jobs.unitFolder = home / ".config" / "systemd" / "user";
  jobs.bundle = bundle;
  jobs.requestFolder = home;
  jobs.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"},
                      {"VORN_SYSTEMCTL_STATE", (home / "services").string()},
                      // The host asks the same stand-in, also where a user service manager runs.
                      {"VORN_SYSTEMCTL", jobs.systemctl.string()}};
  jobs.uid = ::getuid();
  auto agents = platform::systemdLaunchAgents(jobs, std::make_shared<platform::ProcessRunner>());
  const std::string label = "com.qorm.vorn.host.agent";
  ASSERT_EQ(agents->registerJob(label), std::nullopt);
  ASSERT_TRUE(agents->kickstart(label));

  const auto report = corvane::AgentReport::parse(agents->print(label));
  ASSERT_EQ(report.kind, corvane::AgentReport::Kind::running) << agents->print(label);
  const auto environ = e2e::fileText("/proc/" + std::to_string(report.pid) + "/environ");
  EXPECT_NE(environ.find(std::string("CORVANE_LOGIN_LAUNCH=1") + '\0'), std::string::npos);
  EXPECT_NE(environ.find("XPC_SERVICE_NAME=" + label + '\0'), std::string::npos);

  EXPECT_TRUE(logShows("iroh ligado · id ")) << log();
  // The hang watch starts on its own time, after the tunnel on a busy machine: its line is waited for.
  EXPECT_TRUE(logShows("dentro do agente de login")) << log();
  const auto text = log();
  // The login agent is on, so the rescue agent is registered with the host.
  EXPECT_NE(text.find("socorro: agente registrado · ligado"), std::string::npos) << text;

  // Unregistering stops the job, and the host quits as it does on SIGTERM.
  EXPECT_EQ(agents->unregisterJob(label), std::nullopt);
  EXPECT_TRUE(e2e::endsWithin(report.pid, 5s));
  EXPECT_TRUE(logShows("encerrando (SIGTERM)")) << log();
  agents->unregisterJob("com.qorm.vorn.host.rescue");
}

TEST_F(HostProgramE2E, AfterAnUpdatesRelaunchTheHostStartedByHandHandsItselfToItsLoginAgent) {
 for (bool stale : {false, true}) {
  SCOPED_TRACE(stale ? "job file changed: registered anew" : "job file as registered: kickstart");
  fs::remove_all(home);
  fs::create_directories(home);
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  const fs::path bundle = fs::path(VORN_HOST_PROGRAM).parent_path().parent_path().parent_path();
  const fs::path systemctl = bundle / "Contents" / "Helpers" / "systemctl";
  platform::SystemdJobs jobs;
  jobs.systemctl = systemctl;
  jobs.unitFolder = home / ".config" / "systemd" / "user";
  jobs.bundle = bundle;
  jobs.requestFolder = home;
  jobs.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"},
                      {"VORN_SYSTEMCTL_STATE", (home / "services").string()}, {"VORN_SYSTEMCTL", systemctl.string()}};
  jobs.uid = ::getuid();
  auto agents = platform::systemdLaunchAgents(jobs, std::make_shared<platform::ProcessRunner>());
  const std::string label = "com.qorm.vorn.host.agent";
  // The login item is on (its job file's fingerprint kept) and its job idle.
  ASSERT_EQ(agents->registerJob(label), std::nullopt);
  const auto job = e2e::fileText(platform::jobFileOf(bundle, label));
  // The update framework relaunched the host 10 s ago.
  json::object prefs;
  prefs["vorn.agentPlistHash"] =
      StoredValue(stale ? std::string("an older job file") : Hex::encode(Crypto::sha256(Crypto::view(job)))).json();
  prefs["vorn.sparkleRelaunchAt"] = StoredValue(StoredValue::Date(HostClock::wallNow() - 10s)).json();
  prefs["vorn.iroh.relays"] = StoredValue("none").json();
  fs::create_directories(home / "Library" / "Preferences");
  std::ofstream(home / "Library" / "Preferences" / "com.qorm.vorn.host.json") << json::serialize(prefs);

  // Started by hand (not headless): it hands over and exits.
  HostRun byHand(home, {}, {"CORVANE_HEADLESS=0", "VORN_SYSTEMCTL=" + systemctl.string(),
                            "VORN_SYSTEMCTL_STATE=" + (home / "services").string()});
  ASSERT_TRUE(byHand.spawned());
  EXPECT_EQ(exitCode(byHand.wait()), 0) << e2e::fileText(byHand.err());
  EXPECT_NE(log().find("relançado pelo atualizador: pid "), std::string::npos) << log();
  const std::string how = stale ? "registro novo do item de login"
                                : "kickstart de gui/" + std::to_string(::getuid()) + "/" + label;
  EXPECT_NE(log().find("fora do agente · devolvo ao launchd (" + how + ")"), std::string::npos) << log();

  // The helper has the service manager start the job, which stays and serves the port.
  AgentReport report;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    report = AgentReport::parse(agents->print(label));
    if (report.kind == AgentReport::Kind::running && e2e::acceptsOnLoopback(port)) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(report.kind, AgentReport::Kind::running) << agents->print(label);
  EXPECT_TRUE(e2e::acceptsOnLoopback(port));
  const auto environ = e2e::fileText("/proc/" + std::to_string(report.pid) + "/environ");
  EXPECT_NE(environ.find(std::string("CORVANE_LOGIN_LAUNCH=1") + '\0'), std::string::npos);
  // The mark was used up: the job's host does not hand over again.
  EXPECT_EQ(e2e::fileText(home / "Library" / "Preferences" / "com.qorm.vorn.host.json").find("sparkleRelaunchAt"),
            std::string::npos);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(AgentReport::parse(agents->print(label)).pid, report.pid);
  // Registered anew or not, the job file's fingerprint is the one now kept.
  EXPECT_NE(e2e::fileText(home / "Library" / "Preferences" / "com.qorm.vorn.host.json")
                .find(Hex::encode(Crypto::sha256(Crypto::view(job)))),
            std::string::npos);

  EXPECT_EQ(agents->unregisterJob(label), std::nullopt);
  agents->unregisterJob("com.qorm.vorn.host.rescue");
 }
}

// Every program a job file of the package names lies in the package, ready to
// run: the login agent, the rescue agent and the awake helper.
TEST(HostPackage, EveryJobFileNamesAProgramThePackageHolds) {
  const fs::path bundle = fs::path(VORN_HOST_PROGRAM).parent_path().parent_path().parent_path();
  int jobs = 0;
  for (const char* folder : {"LaunchAgents", "LaunchDaemons"}) {
    for (const auto& entry : fs::directory_iterator(bundle / "Contents" / "Library" / folder)) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const auto job = json::parse(text.str()).as_object();
      const fs::path program = bundle / std::string(job.at("BundleProgram").as_string());
      EXPECT_EQ(::access(program.c_str(), X_OK), 0) << entry.path() << " names " << program;
      ++jobs;
    }
  }
  EXPECT_EQ(jobs, 3);
}

TEST_F(HostProgramE2E, APersonsDeviceInstallsTheMicrophoneDriverFromThePackage) {
  pairingLink();
  const uint16_t port = usePort(e2e::freeLoopbackPort());
  const std::string token(json::parse(e2e::fileText(configFile())).as_object().at("token").as_string());
  HostRun host(home);
  ASSERT_TRUE(host.listening(port)) << e2e::fileText(host.err());
  auto hello = [&](Device& d, const char* id) {
    d.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPhone"}, {"deviceId", id},
                        {"protocol", 4}, {"screenWidth", 390}, {"screenHeight", 844}});
    return d.readType("auth_ok");
  };
  auto has = [](const json::object& ok, const char* name) {
    const auto& caps = ok.at("capabilities").as_array();
    return std::find(caps.begin(), caps.end(), json::value(name)) != caps.end();
  };

  Device phone(port);
  auto ok = hello(phone, "dev-mic-1");
  ASSERT_TRUE(ok) << log();
  EXPECT_TRUE(has(*ok, "mic.install")) << json::serialize(*ok);
  EXPECT_FALSE(has(*ok, "mic.input")) << "no feed device before the driver is installed";

  // The stand-in Mac's owner approves the administrator prompt after a few seconds.
  phone.send(json::object{{"type", "mic_install"}});
  std::vector<std::string> states;
  while (states.empty() || (states.back() != "ready" && states.back().rfind("failed", 0) != 0 &&
                            states.back() != "cancelled")) {
    auto state = phone.readType("mic_install_state");
    if (!state) break;
    std::string s(state->at("state").as_string());
    if (auto* reason = state->if_contains("reason")) s += ":" + std::string(reason->as_string());
    states.push_back(s);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"preparing", "waitingForAdmin", "installing", "restartingAudio", "ready"}))
      << log();
  EXPECT_TRUE(fs::exists(home / "Library/SimMac/root/Library/Audio/Plug-Ins/HAL/WendrelAudio.driver/Contents/MacOS/WendrelAudio"));
  // The line may land a moment after "ready" did.
  EXPECT_TRUE(logShows("microfone do aparelho · driver · ready")) << log();

  Device tablet(port);
  auto second = hello(tablet, "dev-mic-2");
  ASSERT_TRUE(second) << log();
  EXPECT_TRUE(has(*second, "mic.input")) << json::serialize(*second);
}

}  // namespace host_program_e2e_unit
