// A new device on loopback, end to end over TLS WebSocket: it finds the pairing
// id in the Mac's Bonjour record, pairs by the code the Mac shows with the
// certificate fingerprint pinned, says hello with the token it was granted and
// is authenticated; refusals of pairing and of hellos; two devices and the
// driver's seat. The engine runs in virtual time on the test thread; each
// device runs its blocking client on a thread of its own.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneCore/Pairing/VornPairingExchange.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "CorvaneEngine/Sessions/DeviceKeys.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "CorvaneEngine/Sessions/PairingDesk.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "TlsDevice.h"
#include "../../mac-daemon/Tests/CorvaneEngineTests/Server/FakeLink.h"
#include "../../mac-daemon/Tests/CorvaneEngineTests/Server/TestTls.h"

// Each file keeps its names to itself: the files here build together.
namespace pairing_e2e_unit {

using namespace corvane;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
namespace json = boost::json;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view accessToken = "0123456789abcdef0123";

using Device = corvane::e2e::TlsDevice;

json::object hello(std::string_view token, std::optional<std::string> deviceId = std::nullopt,
                   std::optional<std::string> clientId = std::nullopt) {
  json::object o{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"protocol", 4},
                 {"screenWidth", 1024}, {"screenHeight", 768}};
  if (deviceId) o["deviceId"] = *deviceId;
  if (clientId) o["clientId"] = *clientId;
  return o;
}

std::vector<uint8_t> bytesOf(const json::object& o, std::string_view key) {
  return Base64::decode(std::string_view(o.at(key).as_string())).value_or(std::vector<uint8_t>{});
}

class PairingE2E : public ::testing::Test {
 protected:
  asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<RecordingAdvertiser> advertiser = std::make_shared<RecordingAdvertiser>();
  TlsServerIdentity identity = testtls::makeIdentity();
  std::string fingerprint = testtls::fingerprintOfPem(identity.certificatePem);
  std::shared_ptr<Engine> engine;
  std::mutex m;
  std::vector<std::string> lines;
  int pairingsUsed = 0;

  void build(bool tls = true) {
    DaemonConfig config(std::string(accessToken), "127.0.0.1", 0, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10);
    Engine::ServerSetup setup;
    if (tls) setup.identity = identity;
    setup.advertiser = advertiser;
    std::string error;
    engine = Engine::make(ctx, std::move(config), std::move(setup), Engine::Collaborators{}, error);
    ASSERT_TRUE(engine) << error;
    engine->callbacks().onLog = [this](const std::string& line) {
      std::lock_guard l(m);
      lines.push_back(line);
    };
    engine->callbacks().onPairingUsed = [this] { ++pairingsUsed; };
    if (tls) engine->callbacks().tlsFingerprint = fingerprint;
    engine->start();
  }
  void TearDown() override {
    if (engine) engine->disconnect();
    driver->poll();
  }

  uint16_t port() { return engine->viewerServer()->port(); }
  bool logged(std::string_view piece) {
    std::lock_guard l(m);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& s) { return s.find(piece) != std::string::npos; });
  }

  // Runs `work` (a device's blocking steps) on its own thread while the engine
  // runs here, without moving virtual time.
  template <class F>
  auto drive(Device* device, F work) -> decltype(work()) {
    return corvane::e2e::driveDevice(device, [this] { driver->poll(); }, std::move(work));
  }
  std::unique_ptr<Device> connect() {
    return drive(nullptr, [this] { return std::make_unique<Device>(port()); });
  }

  VornPairingGrant grant() const {
    return VornPairingGrant{std::string(accessToken), {"127.0.0.1"}, 0, fingerprint, "Mac de teste"};
  }
  std::optional<std::string> advertisedPairId() const {
    auto current = advertiser->current();
    if (!current) return std::nullopt;
    auto it = current->txt.find("pid");
    if (it == current->txt.end()) return std::nullopt;
    return it->second;
  }

  // What a device does with the code it read: "pair_hello", check the Mac's
  // proof against the pinned fingerprint, "pair_proof". The last reply.
  std::optional<json::object> pairWithCode(Device& device, const std::string& pairId, const std::string& code,
                                           bool* macProved = nullptr) {
    return drive(&device, [&]() -> std::optional<json::object> {
      auto secret = VornPairingSecret::fromManualCode(code);
      if (!secret) return std::nullopt;
      PairHello h;
      h.id = pairId;
      auto nonce = Crypto::randomBytes(PairHello::nonceBytes);
      std::copy(nonce.begin(), nonce.end(), h.nonce.begin());
      device.send(VornPairingWire::hello(h));
      auto challenge = device.read();
      if (!challenge || challenge->at("type").as_string() != "pair_challenge") return challenge;
      const auto macNonce = bytesOf(*challenge, "nonce");
      const bool proved = secret->verifiesMac(bytesOf(*challenge, "proof"), h.nonce, macNonce, device.pinned);
      if (macProved) *macProved = proved;
      PairProof p;
      p.proof = secret->appProof(h.nonce, macNonce, device.pinned);
      device.send(VornPairingWire::proof(p));
      return device.read();
    });
  }
};

TEST_F(PairingE2E, ANewDevicePairsByTheCodeAndIsAuthenticatedWithTheGrantedToken) {
  build();
  engine->announce(MacAnnouncement{"Mac de teste", "Mac15,3", "1.0", std::nullopt});
  const auto secret = VornPairingSecret::random();
  auto g = grant();
  g.port = port();
  ASSERT_TRUE(engine->openPairing(secret, g));
  // The Bonjour record carries the window's pairing id next to the Mac's name.
  ASSERT_EQ(advertisedPairId(), secret.pairId());
  EXPECT_EQ(advertiser->current()->txt.at("name"), "Mac de teste");

  auto device = connect();
  EXPECT_EQ(device->pinned, fingerprint);
  bool macProved = false;
  auto ok = pairWithCode(*device, *advertisedPairId(), secret.manualCode(), &macProved);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(macProved);  // the Mac knew the code and serves the pinned certificate
  ASSERT_EQ(ok->at("type").as_string(), "pair_ok");
  EXPECT_EQ(ok->at("token").as_string(), accessToken);
  EXPECT_EQ(ok->at("fp").as_string(), device->pinned);
  EXPECT_EQ(ok->at("port").as_int64(), port());
  EXPECT_EQ(pairingsUsed, 1);
  // The used id leaves the record; the announcement stays.
  EXPECT_EQ(advertisedPairId(), std::nullopt);
  EXPECT_EQ(advertiser->current()->txt.at("name"), "Mac de teste");
  EXPECT_TRUE(logged("pareamento pelo código: aparelho pareado · janela fechada"));

  // The link closes once the device had time to read its grant.
  driver->runFor(PairingDesk::grantedLinger);
  EXPECT_EQ(drive(device.get(), [&] { return device->read(); }), std::nullopt);

  // The granted token opens the door.
  const std::string token(ok->at("token").as_string());
  auto paired = connect();
  auto answer = drive(paired.get(), [&] {
    paired->send(hello(token, "ipad-1"));
    return paired->readType("auth_ok");
  });
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->at("name").as_string().empty());
  const auto& caps = answer->at("capabilities").as_array();
  ASSERT_GE(caps.size(), 2u);
  EXPECT_EQ(engine->core().channel->authedIDs().size(), 1u);
  // After a grant the window is closed: the same code pairs no one else.
  auto late = connect();
  auto again = pairWithCode(*late, secret.pairId(), secret.manualCode());
  EXPECT_EQ(again, std::nullopt);  // outside the window: no reply, the link is dropped
}

TEST_F(PairingE2E, WrongProofsExhaustTheWindowAndAnExpiredWindowRefuses) {
  build();
  const auto secret = VornPairingSecret::random();
  ASSERT_TRUE(engine->openPairing(secret, grant()));
  const auto wrongCode = VornPairingSecret(secret.value ^ 1).manualCode();

  // A wrong code is refused at its proof, and the link closes at once.
  for (int failure = 1; failure <= VornPairingWindow::maximumFailures; ++failure) {
    auto device = connect();
    auto reply = pairWithCode(*device, secret.pairId(), wrongCode);
    ASSERT_TRUE(reply) << "failure " << failure;
    EXPECT_EQ(reply->at("type").as_string(), "pair_refused");
    EXPECT_EQ(reply->at("reason").as_string(), "proof");
    EXPECT_EQ(drive(device.get(), [&] { return device->read(); }), std::nullopt);
  }
  EXPECT_TRUE(logged("pareamento pelo código: recusado (proof) · conexão encerrada"));

  // Five failures: even the right code is refused now.
  auto device = connect();
  auto reply = pairWithCode(*device, secret.pairId(), secret.manualCode());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("type").as_string(), "pair_refused");
  EXPECT_EQ(reply->at("reason").as_string(), "exhausted");
  EXPECT_EQ(pairingsUsed, 0);

  // A fresh window expires after its lifetime.
  const auto fresh = VornPairingSecret::random();
  ASSERT_TRUE(engine->openPairing(fresh, grant()));
  driver->runFor(VornPairingWindow::lifetime + std::chrono::seconds(1));
  auto late = connect();
  auto expired = pairWithCode(*late, fresh.pairId(), fresh.manualCode());
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->at("type").as_string(), "pair_refused");
  EXPECT_EQ(expired->at("reason").as_string(), "expired");

  // Closing the window takes the id out of the record.
  engine->closePairing();
  EXPECT_EQ(advertisedPairId(), std::nullopt);
}

TEST_F(PairingE2E, PairingIsRefusedOverTheTunnelAndIgnoredWithoutAWindow) {
  build();
  const auto secret = VornPairingSecret::random();
  ASSERT_TRUE(engine->openPairing(secret, grant()));
  auto tunnel = std::make_shared<corvane::testing::FakeLink>(ViewerTransport::iroh, "", std::string("peer-node"));
  engine->viewerServer()->accept(tunnel);
  PairHello h;
  h.id = secret.pairId();
  tunnel->deliver(json::serialize(VornPairingWire::hello(h)));
  driver->poll();
  EXPECT_TRUE(tunnel->takeSent().empty());  // no challenge, no refusal message
  EXPECT_EQ(tunnel->cancels.size(), 1u);
  EXPECT_TRUE(logged("recusado pelo Vorn Tunnel"));
  tunnel->events.closed();
  driver->poll();

  // A pair request over the tunnel is ignored and dropped the same way.
  auto asking = std::make_shared<corvane::testing::FakeLink>(ViewerTransport::iroh, "", std::string("peer-node"));
  engine->viewerServer()->accept(asking);
  asking->deliver(R"({"type":"pair_request","device":"iPhone"})");
  driver->poll();
  EXPECT_EQ(asking->cancels.size(), 1u);
  EXPECT_TRUE(logged("pedido de pareamento ignorado · só de aparelho novo na rede local"));
  asking->events.closed();
  driver->poll();
  engine->disconnect();
  driver->poll();

  // Over plain WebSocket, with no window open (whether a host without TLS may pair is its
  // runner's call), a handshake is the exchange's to ignore: no reply, its line.
  engine.reset();
  driver->poll();
  advertiser = std::make_shared<RecordingAdvertiser>();
  build(false);
  EXPECT_EQ(advertisedPairId(), std::nullopt);
  asio::io_context io;
  websocket::stream<tcp::socket> plain(io);
  drive(nullptr, [&] {
    plain.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()));
    plain.handshake("127.0.0.1", "/");
  });
  auto reply = drive(nullptr, [&]() -> std::optional<std::string> {
    plain.text(true);
    plain.write(asio::buffer(json::serialize(VornPairingWire::hello(h))));
    try {
      beast::flat_buffer buf;
      plain.read(buf);
      return beast::buffers_to_string(buf.data());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
  EXPECT_EQ(reply, std::nullopt);
  driver->poll();
  EXPECT_TRUE(logged("pareamento pelo código: mensagem fora da janela ou fora de ordem · conexão encerrada"));
}

TEST_F(PairingE2E, AWrongTokenIsRefusedAndTheLinkCloses) {
  build();
  auto device = connect();
  auto [error, after] = drive(device.get(), [&] {
    device->send(hello("not-the-token"));
    auto first = device->read();
    auto second = device->read();
    return std::pair{first, second};
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->at("type").as_string(), "error");
  EXPECT_EQ(error->at("message").as_string(), "token inválido");
  EXPECT_EQ(after, std::nullopt);
  EXPECT_TRUE(logged("token inválido · conexão encerrada"));

  // The address backs off: right away even the right token is turned away.
  auto retry = connect();
  auto refused = drive(retry.get(), [&] {
    retry->send(hello(accessToken));
    return retry->read();
  });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("type").as_string(), "error");

  // Once the back-off has passed, the right token is served.
  driver->runFor(std::chrono::seconds(2));
  auto later = connect();
  auto accepted = drive(later.get(), [&] {
    later->send(hello(accessToken));
    return later->readType("auth_ok");
  });
  EXPECT_TRUE(accepted);
}

TEST_F(PairingE2E, AnAccountlessViewerGetsExactlyItsThreeMessagesUntilTheAccountArrives) {
  build();
  engine->callbacks().requiresAccount = true;
  auto device = connect();
  auto got = drive(device.get(), [&] {
    device->send(hello(accessToken, "ipad-1", std::string(64, 'a')));
    std::vector<json::object> out;
    for (int i = 0; i < 3; ++i)
      if (auto m = device->read()) out.push_back(*m);
    return out;
  });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].at("type").as_string(), "auth_ok");
  EXPECT_FALSE(got[0].contains("capabilities"));  // none for an accountless viewer
  EXPECT_FALSE(got[0].contains("challenge"));
  EXPECT_EQ(got[1].at("type").as_string(), "error");
  EXPECT_EQ(got[1].at("message").as_string(), "account_required");
  EXPECT_EQ(got[2].at("type").as_string(), "rodazi_setup");
  EXPECT_EQ(got[2].at("account").as_bool(), false);

  // When the account arrives the device is sent off to come back, with nothing more.
  engine->component<SetupState>()->setSetup(true, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(logged("conta Wendrel chegou · 1 aparelho(s) reconectam com acesso"));
  EXPECT_EQ(drive(device.get(), [&] { return device->read(); }), std::nullopt);

  // Coming back, it passes the account gate.
  auto back = connect();
  auto answer = drive(back.get(), [&] {
    back->send(hello(accessToken, "ipad-1"));
    return back->read();
  });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->at("type").as_string(), "auth_ok");
  EXPECT_FALSE(answer->at("capabilities").as_array().empty());
}

TEST_F(PairingE2E, TheHelloChallengeIsSignedWithTheDeviceKey) {
  build();
  const auto key = Crypto::ed25519Generate();
  const std::string clientId = Hex::encode(key.publicKey);
  auto device = connect();
  auto [answer, lock] = drive(device.get(), [&] {
    device->send(hello(accessToken, "ipad-1", clientId));
    auto ok = device->readType("auth_ok");
    std::optional<json::object> state;
    if (ok && ok->contains("challenge")) {
      const auto message = DeviceKeyProof::message(device->pinned, std::string(ok->at("challenge").as_string()));
      const auto signature = Crypto::ed25519Sign(key.privateKey, message);
      device->send(json::object{{"type", "device_proof"}, {"signature", Hex::encode(*signature)}});
      state = device->readType("lock_state");
    }
    return std::pair{ok, state};
  });
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->contains("challenge"));
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->at("locked").as_bool(), false);
  // The snapshot that follows the hello carries a lock state too and may be
  // the one read, before the engine took the proof: the engine runs (without
  // moving virtual time) until it did.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!logged("iPad · chave do aparelho provada") && std::chrono::steady_clock::now() < until) {
    driver->poll();
    std::this_thread::yield();
  }
  EXPECT_TRUE(logged("iPad · chave do aparelho provada"));
  const auto keys = engine->provenKeys("ipad-1");
  EXPECT_EQ(keys, std::set<std::string>{clientId});
}

TEST_F(PairingE2E, OneDeviceDrivesTheOthersInputIsDroppedAndTakeoverPassesTheSeat) {
  build();
  // Stand-ins for the tab and input handlers: opening a tab takes the Mac by
  // the seat's rule; a tap that reaches its handler is noted.
  auto& core = engine->core();
  auto* seat = engine->component<DriverSeat>();
  ASSERT_NE(seat, nullptr);
  core.route(ClientKind::tabOpen, [&core, seat](ViewerId id, const ClientMessage& message) {
    const bool takeover = message.as<client::TabOpen>()->takeover;
    core.serial.enqueue([seat, id, takeover]() -> asio::awaitable<void> { co_await seat->takesTheMac(id, takeover, "aba"); });
  });
  std::vector<std::string> taps;
  core.route(ClientKind::tap, [&](ViewerId id, const ClientMessage&) { taps.push_back(core.deviceName(id)); });
  const json::object open{{"type", "tab"}, {"action", "open"}, {"windowId", 7}};
  json::object takeOver = open;
  takeOver["takeover"] = true;
  const json::object tap{{"type", "input"}, {"kind", "tap"}, {"x", 0.5}, {"y", 0.5}};
  auto named = [](std::string name, std::string id) {
    auto h = hello(accessToken, id);
    h["device"] = name;
    return h;
  };
  auto pumpUntil = [&](auto done) {
    for (int i = 0; i < 100000 && !done(); ++i) {
      driver->poll();
      std::this_thread::yield();
    }
    return done();
  };

  auto ipad = connect();
  auto iphone = connect();
  ASSERT_TRUE(drive(ipad.get(), [&] {
    ipad->send(named("iPad", "ipad-1"));
    return ipad->readType("auth_ok");
  }));
  ASSERT_TRUE(drive(iphone.get(), [&] {
    iphone->send(named("iPhone", "iphone-1"));
    return iphone->readType("auth_ok");
  }));

  // The iPad takes the free seat; its tap goes through.
  drive(ipad.get(), [&] {
    ipad->send(open);
    ipad->send(tap);
  });
  ASSERT_TRUE(pumpUntil([&] { return taps.size() == 1; }));
  EXPECT_EQ(taps, std::vector<std::string>{"iPad"});

  // The iPhone's tap is dropped; asking without takeover leaves the seat; with
  // takeover the seat passes and the iPad is told.
  auto taken = drive(ipad.get(), [&] {
    iphone->send(tap);
    iphone->send(open);
    iphone->send(takeOver);
    return ipad->readType("mac_taken");
  });
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->at("device").as_string(), "iPhone");
  EXPECT_EQ(taps, std::vector<std::string>{"iPad"});
  EXPECT_TRUE(logged("aba ignorado: iPhone não conduz o Mac"));

  // Now the iPhone drives and the iPad's input is the one dropped. A second
  // hello on the iPad's link answers after its tap, so the tap was handled.
  drive(ipad.get(), [&] {
    ipad->send(tap);
    ipad->send(named("iPad", "ipad-1"));
    return ipad->readType("auth_ok");
  });
  drive(iphone.get(), [&] { iphone->send(tap); });
  ASSERT_TRUE(pumpUntil([&] { return taps.size() == 2; }));
  EXPECT_EQ(taps, (std::vector<std::string>{"iPad", "iPhone"}));
  EXPECT_EQ(engine->conductorName(), "iPhone");
}

}  // namespace

}  // namespace pairing_e2e_unit
