// The tunnel candidate over the real transport: the host's tunnel listener and
// viewer server on loopback, a device dialer over a QUIC endpoint, and an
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

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace tunnelcandidatetest {

// A tunnel link over one QUIC stream, framed as the host frames it.
class QuicTunnelLink : public tethra::MirrorLink, public std::enable_shared_from_this<QuicTunnelLink> {
 public:
  QuicTunnelLink(boost::asio::io_context& ctx, std::shared_ptr<corvane::QuicEndpoint> endpoint, uint16_t port,
                 corvane::EndpointId expected)
      : ctx_(ctx), endpoint_(std::move(endpoint)), port_(port), expected_(expected), mailbox_(ctx, "tunnel") {}

  std::string label() const override { return "iroh"; }
  tethra::MirrorPath path() const override { return tethra::MirrorPath::tunnelDirect; }
  void resume() override {
    auto self = shared_from_this();
    endpoint_->connect("127.0.0.1", port_, expected_, "vorn/1",
                       [self](std::shared_ptr<corvane::TunnelConnection> c, std::string error) {
                         if (!c) return self->mailbox_.fail(tethra::LinkError{{}, "tunnel dial failed: " + error, tethra::TunnelDialFailure{false}});
                         self->connection_ = c;
                         c->openBiStream([self](std::shared_ptr<corvane::TunnelStream> s) {
                           if (!s) return self->mailbox_.fail(tethra::LinkError{{}, "no tunnel stream", {}});
                           std::vector<std::vector<uint8_t>> queued;
                           {
                             std::lock_guard l(self->lock_);
                             self->stream_ = s;
                             queued.swap(self->queued_);
                           }
                           for (auto& q : queued) self->write(std::move(q), {});
                           self->readNext();
                         });
                       });
  }
  void sendText(std::string text, tethra::LinkCompletion completion) override {
    write(corvane::IrohFrame::text(text).encoded(), std::move(completion));
  }
  void sendData(std::vector<uint8_t> data, tethra::LinkCompletion completion) override {
    write(corvane::IrohFrame(corvane::IrohFrameKind::binary, std::move(data)).encoded(), std::move(completion));
  }
  void receive(tethra::LinkReceiver receiver) override { mailbox_.receive(std::move(receiver)); }
  void sendPing(tethra::LinkCompletion completion) override { completion(std::nullopt); }
  void cancel() override {
    if (auto c = connection_) c->close(0, "bye");
    mailbox_.fail(tethra::LinkError{{}, "cancelled", {}});
  }

 private:
  void write(std::vector<uint8_t> bytes, tethra::LinkCompletion completion) {
    std::shared_ptr<corvane::TunnelStream> s;
    {
      std::lock_guard l(lock_);
      if (!stream_) {
        queued_.push_back(std::move(bytes));
        if (completion) completion(std::nullopt);
        return;
      }
      s = stream_;
    }
    corvane::TunnelBytes b;
    b.head = std::move(bytes);
    s->writeAll(std::move(b), [completion](bool ok) {
      if (completion) completion(ok ? std::nullopt : std::optional<tethra::LinkError>(tethra::LinkError{{}, "write failed", {}}));
    });
  }
  void readNext() {
    auto self = shared_from_this();
    stream_->read(1 << 20, [self](std::optional<std::vector<uint8_t>> chunk) {
      if (!chunk || chunk->empty()) return self->mailbox_.fail(tethra::LinkError{{}, "tunnel closed", {}});
      auto pushed = self->reader_.push(*chunk);
      if (!pushed.ok()) return self->mailbox_.fail(tethra::LinkError{{}, "bad tunnel frame", {}});
      for (auto& f : pushed.frames) {
        if (f.kind == corvane::IrohFrameKind::text)
          self->mailbox_.arrive(tethra::MirrorLinkMessage::ofText(std::string(f.payload.begin(), f.payload.end())));
        else if (f.kind == corvane::IrohFrameKind::binary)
          self->mailbox_.arrive(tethra::MirrorLinkMessage::ofData(std::move(f.payload)));
        else if (f.kind == corvane::IrohFrameKind::close)
          return self->mailbox_.fail(tethra::LinkError{{}, "tunnel closed", {}});
      }
      self->readNext();
    });
  }

  boost::asio::io_context& ctx_;
  std::shared_ptr<corvane::QuicEndpoint> endpoint_;
  uint16_t port_;
  corvane::EndpointId expected_;
  tethra::MirrorLinkMailbox mailbox_;
  std::mutex lock_;
  std::shared_ptr<corvane::TunnelConnection> connection_;
  std::shared_ptr<corvane::TunnelStream> stream_;
  std::vector<std::vector<uint8_t>> queued_;
  corvane::IrohFrameReader reader_{corvane::IrohFrame::messageLimit};
};

// The device's dialer over its own QUIC endpoint, named by its key.
class QuicDialer : public tethra::IrohDialing {
 public:
  QuicDialer(boost::asio::io_context& ctx, std::array<uint8_t, 32> secret) : ctx_(ctx), secret_(secret) {
    corvane::QuicEndpointOptions o;
    o.bindAddress = "127.0.0.1:0";
    o.secretKey = secret;
    std::string error;
    endpoint_ = corvane::QuicEndpoint::bind(ctx, o, error);
    EXPECT_TRUE(endpoint_) << error;
  }
  ~QuicDialer() override {
    if (endpoint_) endpoint_->close();
  }
  std::optional<std::string> clientId() const override { return corvane::EndpointId::ofSecret(secret_)->text(); }
  std::shared_ptr<tethra::MirrorLink> dial(const tethra::IrohRoute& route, const std::vector<std::string>&) override {
    ++dials;
    auto id = corvane::EndpointId::parse(route.node);
    if (!id) return nullptr;
    return std::make_shared<QuicTunnelLink>(ctx_, endpoint_, uint16_t(route.port), *id);
  }
  std::atomic<int> dials{0};

 private:
  boost::asio::io_context& ctx_;
  std::array<uint8_t, 32> secret_;
  std::shared_ptr<corvane::QuicEndpoint> endpoint_;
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

  TunnelHost() {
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
      auto* hello = std::get_if<corvane::client::Hello>(&m.value);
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
        corvane::IrohRelaySetting({"none"}, std::map<std::string, std::string>{}),
        [] { return std::vector<corvane::TunnelRelay>{}; }, corvane::IrohListenerServer::of(server), trust,
        "127.0.0.1", 0, [] { return std::optional<corvane::RescueRoute>(); }, [](const std::string&) {});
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

uint16_t closedPort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();  // closed again when `a` goes
}

struct TunnelCandidateFixture : ::testing::Test {
  TunnelHost host;
  boost::asio::io_context main;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(main);
  std::array<uint8_t, 32> deviceSecret = corvane::Crypto::ed25519Generate().privateKey;
  std::shared_ptr<QuicDialer> dialer;
  std::shared_ptr<tethra::MirrorClient> client;

  void SetUp() override {
    ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "tunnel-candidate-viewer.log").c_str(), 0);
    dialer = std::make_shared<QuicDialer>(host.runtime.context(), deviceSecret);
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
  bool runUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 15s;
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
      main.restart();
      main.run_for(10ms);
    }
    return done();
  }
  std::string clientLog() {
    tethra::ViewerLog::flush();
    std::ifstream in(tethra::ViewerLog::filePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(TunnelCandidateFixture, TheTunnelWinsWhenTheAddressesAreUnreachable) {
  std::vector<tethra::IrohRoute> stored;
  client->onIrohRoute([&](const tethra::IrohRoute& r) { stored.push_back(r); });
  client->connect("127.0.0.1", closedPort(), host.token, host.identity.fingerprint, std::nullopt, std::nullopt,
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
  client->connect("127.0.0.1", closedPort(), host.token, host.identity.fingerprint, std::nullopt, std::nullopt,
                  host.route());
  ASSERT_TRUE(runUntil([&] { return !client->isConnecting(); }));
  EXPECT_FALSE(client->isConnected());
  EXPECT_EQ(host.hellos.load(), 1);
  EXPECT_EQ(client->lastError(), "the Mac did not prove itself through the tunnel");
  EXPECT_TRUE(stored.empty());
  EXPECT_NE(clientLog().find("[" + client->tag() + "] iroh · auth_ok sem a prova do Mac · candidato derrubado, rota não gravada"),
            std::string::npos);
}

}  // namespace tunnelcandidatetest
