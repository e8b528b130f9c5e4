// Pairing on the engine: the window and the pairing id in the Bonjour record,
// pair requests and their pace, the handshake replies and when each link goes.
#include "CorvaneEngine/Sessions/PairingDesk.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "LinkChannel.h"

namespace corvane::test {
namespace {

const std::string kPairingFingerprint(64, 'c');

boost::json::object parsed(const std::string& json) { return boost::json::parse(json).as_object(); }

class PairingDeskTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<LinkChannel> channel = std::make_shared<LinkChannel>();
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>(ctx, testConfig(), HostTrials{}, channel);
  std::unique_ptr<PairingDesk> desk;
  std::vector<std::string> lines;
  std::vector<std::optional<std::string>> advertised;  // every pairing id the record was given
  std::vector<std::optional<std::string>> requested;   // names passed on by admitted pair requests
  int used = 0;
  VornPairingSecret secret{0x123456789abcULL};

  void SetUp() override { make(); }

  void make() {
    core->callbacks.onLog = [this](const std::string& l) { lines.push_back(l); };
    core->callbacks.onPairRequested = [this](const std::optional<std::string>& n) { requested.push_back(n); };
    core->callbacks.onPairingUsed = [this] { ++used; };
    PairingDesk::Services s;
    s.advertisePairing = [this](std::optional<std::string> id) { advertised.push_back(std::move(id)); };
    desk = std::make_unique<PairingDesk>(*core, std::move(s));
  }

  VornPairingGrant grant() const { return {"0123456789abcdef0123", {"192.168.1.2"}, 4820, kPairingFingerprint, "Estúdio"}; }

  client::PairHello hello(const std::array<uint8_t, 16>& nonce, std::string id = {}) const {
    return client::PairHello{id.empty() ? secret.pairId() : id, std::vector<uint8_t>(nonce.begin(), nonce.end())};
  }
  // Sends "pair_hello" through the gate's route and returns the Mac's nonce from its challenge.
  std::optional<std::vector<uint8_t>> challenge(ViewerId id, const std::array<uint8_t, 16>& appNonce) {
    core->handler(ClientKind::pairHello)(id, ClientMessage{hello(appNonce)});
    auto sent = channel->sent();
    if (sent.empty() || sent.back().to != id) return std::nullopt;
    auto o = parsed(sent.back().json);
    if (o.at("type").as_string() != "pair_challenge") return std::nullopt;
    return Base64::decode(std::string_view(o.at("nonce").as_string()));
  }
  void proof(ViewerId id, const VornPairingSecret& with, const std::array<uint8_t, 16>& appNonce,
             const std::vector<uint8_t>& macNonce) {
    auto p = with.appProof(appNonce, macNonce, kPairingFingerprint);
    core->handler(ClientKind::pairProof)(id, ClientMessage{client::PairProof{std::vector<uint8_t>(p.begin(), p.end())}});
  }
  int disconnects(ViewerId id) const {
    int n = 0;
    for (const auto& c : channel->calls()) n += c == "disconnect " + std::to_string(id);
    return n;
  }
  std::vector<std::string> typesSentTo(ViewerId id) const {
    std::vector<std::string> out;
    for (const auto& s : channel->sent())
      if (s.to == id) out.push_back(std::string(parsed(s.json).at("type").as_string()));
    return out;
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST_F(PairingDeskTest, TheWindowCarriesItsPairingIdInTheRecordUntilClosed) {
  ASSERT_TRUE(desk->openPairing(secret, grant()));
  EXPECT_TRUE(desk->isOpen());
  EXPECT_EQ(advertised, (std::vector<std::optional<std::string>>{secret.pairId()}));
  EXPECT_TRUE(logged("pareamento pelo código: janela aberta por 120 s"));

  desk->closePairing();
  EXPECT_FALSE(desk->isOpen());
  EXPECT_EQ(advertised.back(), std::nullopt);
  EXPECT_TRUE(logged("pareamento pelo código: janela fechada"));

  // Closing again still clears the record but logs nothing.
  lines.clear();
  desk->closePairing();
  EXPECT_EQ(advertised.size(), 3u);
  EXPECT_EQ(advertised.back(), std::nullopt);
  EXPECT_TRUE(lines.empty());
}

// The desk opens the window it is asked to (whether this host may pair is its runner's call); a
// handshake with no window open is the exchange's to ignore, with its line.
TEST_F(PairingDeskTest, AWindowOpensWhenAskedAndAHandshakeWithoutOneIsIgnored) {
  core->handler(ClientKind::pairHello)(1, ClientMessage{hello({})});
  EXPECT_TRUE(logged("pareamento pelo código: mensagem fora da janela ou fora de ordem · conexão encerrada · "
                     "192.168.1.9:50001"));
  EXPECT_EQ(disconnects(1), 1);
  EXPECT_TRUE(desk->openPairing(secret, grant()));
  EXPECT_TRUE(desk->isOpen());
  EXPECT_TRUE(logged("pareamento pelo código: janela aberta por 120 s"));
  ASSERT_FALSE(advertised.empty());
  EXPECT_EQ(advertised.back(), secret.pairId());
}

TEST_F(PairingDeskTest, ACodeThatMatchesIsGrantedAndTheLinkClosesThreeSecondsLater) {
  ASSERT_TRUE(desk->openPairing(secret, grant()));
  const std::array<uint8_t, 16> appNonce{1, 2, 3};
  auto macNonce = challenge(1, appNonce);
  ASSERT_TRUE(macNonce);
  EXPECT_EQ(disconnects(1), 0);  // a challenge keeps the link for the proof
  EXPECT_TRUE(logged("pareamento pelo código: desafio enviado · 192.168.1.9:50001"));

  proof(1, secret, appNonce, *macNonce);
  ASSERT_EQ(typesSentTo(1), (std::vector<std::string>{"pair_challenge", "pair_ok"}));
  const auto ok = parsed(channel->sent().back().json);
  EXPECT_EQ(ok.at("token").as_string(), "0123456789abcdef0123");
  EXPECT_EQ(ok.at("fp").as_string(), kPairingFingerprint);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(advertised.back(), std::nullopt);
  EXPECT_FALSE(desk->isOpen());

  driver->runFor(PairingDesk::grantedLinger - std::chrono::milliseconds(1));
  EXPECT_EQ(disconnects(1), 0);
  driver->runFor(std::chrono::milliseconds(1));
  EXPECT_EQ(disconnects(1), 1);
  EXPECT_EQ(used, 1);
}

TEST_F(PairingDeskTest, TheDelayedDisconnectDoesNothingOnceTheDeskIsGone) {
  ASSERT_TRUE(desk->openPairing(secret, grant()));
  const std::array<uint8_t, 16> appNonce{9};
  auto macNonce = challenge(1, appNonce);
  ASSERT_TRUE(macNonce);
  proof(1, secret, appNonce, *macNonce);
  desk.reset();
  driver->runFor(std::chrono::seconds(10));
  EXPECT_EQ(disconnects(1), 0);
}

TEST_F(PairingDeskTest, RefusalsAndStrayMessagesDropTheLinkAtOnce) {
  ASSERT_TRUE(desk->openPairing(secret, grant()));
  const std::array<uint8_t, 16> appNonce{4};

  // A wrong code: "pair_refused" with "proof".
  auto macNonce = challenge(1, appNonce);
  ASSERT_TRUE(macNonce);
  proof(1, VornPairingSecret(secret.value + 1), appNonce, *macNonce);
  EXPECT_EQ(parsed(channel->sent().back().json).at("reason").as_string(), "proof");
  EXPECT_EQ(disconnects(1), 1);
  EXPECT_TRUE(logged("pareamento pelo código: recusado (proof) · conexão encerrada · 192.168.1.9:50001"));

  // A proof without a hello: no reply.
  const auto before = channel->sent().size();
  proof(2, secret, appNonce, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(channel->sent().size(), before);
  EXPECT_EQ(disconnects(2), 1);
  EXPECT_TRUE(logged("pareamento pelo código: mensagem fora da janela ou fora de ordem · conexão encerrada · "
                     "192.168.1.9:50002"));

  // An unknown pairing id.
  core->handler(ClientKind::pairHello)(3, ClientMessage{hello(appNonce, "00000000")});
  EXPECT_EQ(parsed(channel->sent().back().json).at("reason").as_string(), "unknown");
  EXPECT_EQ(disconnects(3), 1);

  // A link that went after its challenge leaves nothing behind: the same id
  // proving later is out of order.
  macNonce = challenge(4, appNonce);
  ASSERT_TRUE(macNonce);
  core->hooks.linkGone(4);
  const auto count = channel->sent().size();
  proof(4, secret, appNonce, *macNonce);
  EXPECT_EQ(channel->sent().size(), count);
  EXPECT_EQ(used, 0);
}

TEST_F(PairingDeskTest, OnlyNewHomeNetworkLinksMayPair) {
  ASSERT_TRUE(desk->openPairing(secret, grant()));
  channel->rec.authenticate(1);
  channel->rec.makeLocal(2);
  channel->place(3, {ViewerTransport::iroh, std::nullopt, std::string("peer")});
  for (ViewerId id : {1, 2}) {
    core->handler(ClientKind::pairHello)(id, ClientMessage{hello({})});
    EXPECT_EQ(disconnects(id), 0) << id;  // an accepted link is left alone, unanswered
  }
  core->handler(ClientKind::pairHello)(3, ClientMessage{hello({})});
  EXPECT_EQ(disconnects(3), 1);
  EXPECT_TRUE(channel->sent().empty());
  EXPECT_TRUE(logged("pareamento pelo código: recusado pelo Vorn Tunnel · só na rede local · conexão encerrada"));
  EXPECT_TRUE(desk->isOpen());
}

TEST_F(PairingDeskTest, PairRequestsArePacedAndNeverStayConnected) {
  channel->rec.authenticate(1);
  channel->place(2, {ViewerTransport::iroh, std::nullopt, std::string("peer")});
  auto request = [&](ViewerId id, std::optional<std::string> name) {
    core->handler(ClientKind::pairRequest)(id, ClientMessage{client::PairRequest{std::move(name)}});
  };
  request(1, "iPad");
  request(2, "iPad");
  EXPECT_TRUE(requested.empty());
  EXPECT_TRUE(logged("pedido de pareamento ignorado · só de aparelho novo na rede local · 192.168.1.9:50001"));

  request(3, std::nullopt);
  EXPECT_EQ(requested, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_TRUE(logged("pedido de pareamento de 'aparelho' · abrindo a janela do código · 192.168.1.9:50003"));

  driver->runFor(std::chrono::seconds(19));
  request(4, "iPhone");
  EXPECT_EQ(requested.size(), 1u);
  EXPECT_TRUE(logged("pedido de pareamento ignorado · outro há menos de 20 s · 192.168.1.9:50004"));

  driver->runFor(std::chrono::seconds(1));
  request(5, "iPhone");
  EXPECT_EQ(requested.back(), std::optional<std::string>("iPhone"));
  for (ViewerId id : {1, 2, 3, 4, 5}) EXPECT_EQ(disconnects(id), 1) << id;
  EXPECT_TRUE(channel->sent().empty());
}

}  // namespace
}  // namespace corvane::test
