// The tunnel candidate over the real transport: the host's tunnel listener and
// viewer server on loopback, the command-line device's tunnel dialer, and an
// engine stand-in that checks the device's proof and answers with the Mac's.
// The Mac's WebSocket address is unreachable, so only the tunnel can win.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <mutex>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Link/IrohFrame.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Iroh/IrohListener.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"
#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "KitTestCerts.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Links/MirrorLinkMailbox.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tunnel/IrohDialer.h"
#include "TunnelDialer.h"
#include "../../../mac-daemon/Tests/VornRelayTests/RelayHarness.h"
#include "../../../tests/e2e/ProgramRun.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace tunnelcandidatetest {

// The command-line device's own tunnel dialer, counting its dials.
class CountingDialer : public tethra::cli::DeviceKeyDialer {
 public:
  using DeviceKeyDialer::DeviceKeyDialer;
  std::shared_ptr<tethra::MirrorLink> dial(const tethra::IrohRoute& route,
                                           const std::vector<std::string>& hosts) override {
    ++dials;
    return DeviceKeyDialer::dial(route, hosts);
  }
  std::atomic<int> dials{0};
};

struct TunnelHost {
  corvane::Runtime runtime{2};
  fs::path dir = fs::temp_directory_path() / ("kit-tunnel-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  kittest::Pem identity = kittest::selfSigned();
  std::string token = "pairing-token";
  std::string answerToken = token;  // the token the Mac proves itself with
  std::shared_ptr<corvane::WebSocketServer> server;
  std::shared_ptr<corvane::TrustBook> trust;
  std::shared_ptr<corvane::IrohListener> listener;
  std::mutex lock;
  std::optional<std::string> provenPeer;
  std::atomic<int> hellos{0};

  // Homed on the relay at `relayUrl` when one is given.
  explicit TunnelHost(std::string relayUrl = "", std::string relayCaFile = "") {
    fs::create_directories(dir);
    corvane::WebSocketServer::Options options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.identity = corvane::TlsServerIdentity{identity.certificate, identity.key, {}};
    std::string error;
    server = corvane::WebSocketServer::make(runtime.context(), options,
                                            std::make_shared<corvane::RecordingAdvertiser>(), error);
    EXPECT_TRUE(server) << error;
    server->onControl = [this](corvane::ViewerId id, const corvane::ClientMessage& m) {
      auto* hello = m.as<corvane::client::Hello>();
      if (!hello) return;
      ++hellos;
      auto peer = server->irohPeer(id);
      // The engine's check of a tunnel hello: the proof of the token, bound to this Mac and the peer.
      if (!peer || !hello->proof || !hello->nonce || !hello->clientId || *hello->clientId != *peer ||
          *hello->proof != corvane::TunnelProof::hello(token, macNode(), *peer)) {
        server->send(id, corvane::sm::Error{"token inválido"});
        return;
      }
      server->markAuthed(id, hello->protocolVersion);
      {
        std::lock_guard l(lock);
        provenPeer = *peer;  // a tunnel peer's key is proven by the handshake itself
      }
      corvane::sm::AuthOk ok;
      ok.hostName = "Studio";
      ok.macProof = corvane::TunnelProof::mac(answerToken, *hello->nonce, *peer);
      server->send(id, ok);
    };
    server->start();
    trust = std::make_shared<corvane::TrustBook>(dir / "iroh-trusted.json", nullptr);
    listener = corvane::IrohListener::make(
        runtime.context(), corvane::Crypto::ed25519Generate().privateKey,
        corvane::IrohRelaySetting({relayUrl.empty() ? std::string("none") : relayUrl},
                                  std::map<std::string, std::string>{}),
        [] { return std::vector<corvane::TunnelRelay>{}; }, corvane::IrohListenerServer::of(server), trust,
        "127.0.0.1", 0, [] { return std::optional<corvane::RescueRoute>(); }, [](const std::string&) {});
    if (!relayUrl.empty()) listener->configureRelays(relayCaFile);
    listener->start([](std::optional<std::string>) {});
    runtime.start();
  }
  ~TunnelHost() {
    auto p = std::make_shared<std::promise<void>>();
    auto f = p->get_future();
    listener->shutdown([p] { p->set_value(); });
    f.wait_for(5s);
    server->disconnectAll();
    runtime.stop();
    fs::remove_all(dir);
  }
  std::string macNode() const { return listener->advert()->node; }
  tethra::IrohRoute route() {
    auto addr = listener->endpointAddr();
    EXPECT_TRUE(addr);
    auto s = addr->directAddresses.at(0);
    tethra::IrohRoute r;
    r.node = macNode();
    r.port = std::stoi(s.substr(s.rfind(':') + 1));
    r.auth = "hmac1";
    return r;
  }
};

// Runs the device's main context until `done` holds, at most 15 s.
bool runUntil(boost::asio::io_context& main, const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + 15s;
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    main.restart();
    main.run_for(10ms);
  }
  return done();
}

std::string viewerLog() {
  tethra::ViewerLog::flush();
  std::ifstream in(tethra::ViewerLog::filePath(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TunnelCandidateFixture : ::testing::Test {
  TunnelHost host;
  boost::asio::io_context main;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(main);
  std::array<uint8_t, 32> deviceSecret = corvane::Crypto::ed25519Generate().privateKey;
  std::shared_ptr<CountingDialer> dialer;
  std::shared_ptr<tethra::MirrorClient> client;

  void SetUp() override {
    ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "tunnel-candidate-viewer.log").c_str(), 0);
    dialer = std::make_shared<CountingDialer>(host.runtime.context(), deviceSecret,
                                              tethra::cli::TunnelDialerOptions{"127.0.0.1:0", ""});
    tethra::IrohDialer::setCurrent(dialer);
    host.trust->record(*dialer->clientId(), "device-1", std::string("Phone"));
    client = tethra::MirrorClient::make(main, tethra::ConnectionRole::main);
  }
  void TearDown() override {
    client->disconnect();
    main.restart();
    main.poll();
    client.reset();
    tethra::IrohDialer::setCurrent(nullptr);
    dialer.reset();
  }
  bool runUntil(const std::function<bool()>& done) { return tunnelcandidatetest::runUntil(main, done); }
  std::string clientLog() { return viewerLog(); }
};

TEST_F(TunnelCandidateFixture, TheTunnelWinsWhenTheAddressesAreUnreachable) {
  std::vector<tethra::IrohRoute> stored;
  client->onIrohRoute([&](const tethra::IrohRoute& r) { stored.push_back(r); });
  const corvane::e2e::RefusingPort refusing;
  client->connect("127.0.0.1", refusing.port(), host.token, host.identity.fingerprint, std::nullopt, std::nullopt,
                  host.route());
  ASSERT_TRUE(runUntil([&] { return client->isConnected() || !client->isConnecting(); }))
      << client->lastError().value_or("");
  EXPECT_TRUE(client->isConnected()) << client->lastError().value_or("");
  EXPECT_EQ(client->path(), tethra::MirrorPath::tunnelDirect);
  EXPECT_EQ(dialer->dials.load(), 1);
  EXPECT_EQ(client->hostName(), "Studio");
  {
    std::lock_guard l(host.lock);
    EXPECT_EQ(host.provenPeer, dialer->clientId());  // the device's key is the one the Mac recorded
  }
  EXPECT_NE(clientLog().find("[" + client->tag() + "] conectou via iroh · Wendrel Relay (direct)"), std::string::npos);
}

TEST_F(TunnelCandidateFixture, AMacThatCannotProveItselfIsDropped) {
  host.answerToken = "someone-else";
  std::vector<tethra::IrohRoute> stored;
  client->onIrohRoute([&](const tethra::IrohRoute& r) { stored.push_back(r); });
  const corvane::e2e::RefusingPort refusing;
  client->connect("127.0.0.1", refusing.port(), host.token, host.identity.fingerprint, std::nullopt, std::nullopt,
                  host.route());
  ASSERT_TRUE(runUntil([&] { return !client->isConnecting(); }));
  EXPECT_FALSE(client->isConnected());
  EXPECT_EQ(host.hellos.load(), 1);
  EXPECT_EQ(client->lastError(), "the Mac did not prove itself through the tunnel");
  EXPECT_TRUE(stored.empty());
  EXPECT_NE(clientLog().find("[" + client->tag() + "] iroh · auth_ok sem a prova do Mac · candidato derrubado, rota não gravada"),
            std::string::npos);
}

// The Mac reachable only through its relay: the device's tunnel starts on the
// relay, punches its way to the direct path, and its log follows.
TEST(TunnelThroughRelay, TheDeviceStartsOnTheRelayAndMovesToTheDirectPath) {
  relaytest::Relay relay;
  TunnelHost host(relay.url(), relay.ca.caFile);
  for (int i = 0; i < 500 && !host.listener->onRelay(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(host.listener->onRelay());
  ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "tunnel-relay-viewer.log").c_str(), 0);
  boost::asio::io_context main;
  auto guard = boost::asio::make_work_guard(main);
  auto dialer = std::make_shared<CountingDialer>(host.runtime.context(), corvane::Crypto::ed25519Generate().privateKey,
                                                 tethra::cli::TunnelDialerOptions{"127.0.0.1:0", relay.ca.caFile});
  tethra::IrohDialer::setCurrent(dialer);
  host.trust->record(*dialer->clientId(), "device-1", std::string("Phone"));
  auto client = tethra::MirrorClient::make(main, tethra::ConnectionRole::main);
  auto route = host.route();
  route.port = 0;  // no direct address: the relay is the only way in
  route.relay = relay.url();
  route.relays = {relay.url()};
  const corvane::e2e::RefusingPort refusing;
  client->connect("127.0.0.1", refusing.port(), host.token, host.identity.fingerprint, std::nullopt, std::nullopt,
                  route);
  ASSERT_TRUE(runUntil(main, [&] { return client->isConnected() || !client->isConnecting(); }));
  ASSERT_TRUE(client->isConnected()) << client->lastError().value_or("");
  EXPECT_GT(relay.server->stats().relayed, 0u);  // the handshake and the hello went through the relay
  ASSERT_TRUE(runUntil(main, [&] { return client->path() == tethra::MirrorPath::tunnelDirect; }));
  const auto log = viewerLog();
  const auto tag = "[" + client->tag() + "] ";
  const auto arrival = tag + "conectou via iroh · ";
  // The move is logged when it came after the arrival; else the arrival was direct already.
  if (log.find(arrival + "Wendrel Relay (via relay)") != std::string::npos)
    EXPECT_NE(log.find(tag + "caminho: Wendrel Relay (via relay) → Wendrel Relay (direct)"), std::string::npos)
        << log;
  else
    EXPECT_NE(log.find(arrival + "Wendrel Relay (direct)"), std::string::npos)
        << log;
  client->disconnect();
  main.restart();
  main.poll();
  client.reset();
  tethra::IrohDialer::setCurrent(nullptr);
  dialer.reset();
}

}  // namespace tunnelcandidatetest
